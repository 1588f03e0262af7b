#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pindle {

// What a JSON reader found, written the usual way of such readers in their error texts:
// null, boolean `true`, integer `5`, floating point `1.5`, string "x", sequence, map.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace pindle
