#include "core/charset.h"

#include "core/utf_text.h"

namespace pindle {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string content_type_charset(std::string_view content_type) {
    size_t semicolon = content_type.find(';');
    while (semicolon != std::string_view::npos) {
        content_type.remove_prefix(semicolon + 1);
        semicolon = content_type.find(';');
        std::string_view param = trim(content_type.substr(0, semicolon));
        const size_t eq = param.find('=');
        if (eq == std::string_view::npos || lower_ascii(trim(param.substr(0, eq))) != "charset") continue;
        std::string_view value = trim(param.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return lower_ascii(value);
    }
    return {};
}

std::string decode_body_text(const std::string& bytes, std::string_view content_type,
                             CharsetDecoder decode) {
    const std::string charset = content_type_charset(content_type);
    if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
        if (auto text = decode(bytes, charset)) return to_valid_utf8(*text);
    }
    return to_valid_utf8(bytes);
}

}  // namespace pindle
