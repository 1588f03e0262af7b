/*
 * Helpers for JSON text: naming a parsed value's kind for error messages, and a cheap pre-parse
 * check of size and nesting depth.
 */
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
        // dump() quotes and escapes the string.
        return "string " + value.dump();
    case Type::array:
        return "sequence";
    case Type::object:
        return "map";
    default:
        // Binary and discarded values fall here.
        return "value";
    }
}

bool within_json_bounds(std::string_view text, JsonBounds bounds) {
    if (text.size() > bounds.max_bytes) return false;
    size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside strings are skipped, and an escaped quote does not end the string.
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
        case '"':
            in_string = true;
            break;
        case '[':
        case '{':
            // Depth is the current nesting, so with max_depth 2, "[[1]]" passes and "[[[1]]]"
            // fails at the third bracket.
            if (++depth > bounds.max_depth) return false;
            break;
        case ']':
        case '}':
            // Unmatched closers are ignored rather than driving depth below zero.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

}  // namespace pindle
