#include "core/charset.h"

#include "core/utf_text.h"

namespace pindle {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// UTF-16, read the same on every platform (Windows has no code page for it): "utf-16" takes a
// leading byte order mark for the order and drops it, and is little-endian without one;
// "utf-16le" and "utf-16be" keep a leading mark as U+FEFF, as iconv does. A unit that does not
// pair and an odd last byte each become U+FFFD. nullopt when the charset is no UTF-16.
std::optional<std::string> decode_utf16(const std::string& bytes, std::string_view charset) {
    bool big_endian = false;
    std::size_t start = 0;
    if (charset == "utf-16be" || charset == "utf16be") {
        big_endian = true;
    } else if (charset == "utf-16" || charset == "utf16") {
        const std::string_view mark = std::string_view(bytes).substr(0, 2);
        big_endian = mark == "\xfe\xff";
        if (big_endian || mark == "\xff\xfe") start = 2;
    } else if (charset != "utf-16le" && charset != "utf16le") {
        return std::nullopt;
    }
    std::u16string units;
    units.reserve((bytes.size() - start) / 2);
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        units += static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
    }
    std::string text = utf16_to_valid_utf8(units);
    if ((bytes.size() - start) % 2 != 0) text += "\xef\xbf\xbd";
    return text;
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
        if (auto text = decode_utf16(bytes, charset)) return *text;
        if (auto text = decode(bytes, charset)) return to_valid_utf8(*text);
    }
    return to_valid_utf8(bytes);
}

}  // namespace pindle
