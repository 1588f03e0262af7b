#include "core/json_text.h"

namespace pindle {

std::string describe_json_value(const Json& value) {
    using Type = Json::value_t;
    switch (value.type()) {
    case Type::null:
        return "null";
    case Type::boolean:
        return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Type::number_integer:
    case Type::number_unsigned:
        return "integer `" + value.dump() + "`";
    case Type::number_float:
        return "floating point `" + value.dump() + "`";
    case Type::string:
        return "string " + value.dump();
    case Type::array:
        return "sequence";
    case Type::object:
        return "map";
    default:
        return "value";
    }
}

}  // namespace pindle
