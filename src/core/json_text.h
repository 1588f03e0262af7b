#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pindle {

// JSON values keep their keys in the order written: records are written in field order.
using Json = nlohmann::ordered_json;

// What a JSON reader found, written the usual way of such readers in their error texts:
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_json_value(const Json& value);

}  // namespace pindle
