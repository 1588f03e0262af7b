#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pindle {

// JSON values keep their keys in the order written: records are written in field order.
using Json = nlohmann::ordered_json;

// What a JSON reader found, written the usual way of such readers in their error texts:
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_json_value(const Json& value);

// How large a JSON text from an untrusted writer may be before it is parsed: the parser, and
// every copy and dump of what it builds, recurse once per level of nesting.
struct JsonBounds {
    size_t max_bytes = 0;
    size_t max_depth = 0;
};

// Checks the size and the nesting depth of a JSON text in one pass, without recursion and
// without checking anything else; the text that passes may still be malformed. False when the
// text is past either bound.
bool within_json_bounds(std::string_view text, JsonBounds bounds);

}  // namespace pindle
