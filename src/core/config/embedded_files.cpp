#include "core/config/embedded_files.h"

namespace pindle {

const EmbeddedFile* find_embedded_file(const EmbeddedFileTable& table, std::string_view path) {
    const uint32_t hash = embedded_path_hash(path);
    for (const EmbeddedFile& file : table.files)
        if (file.path_hash == hash && file.path == path) return &file;
    return nullptr;
}

std::string to_valid_utf8(std::string_view s) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<uint8_t>(s[i]);
        size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        bool valid = len > 0 && i + len <= s.size();
        for (size_t k = 1; valid && k < len; ++k)
            valid = (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80;
        if (valid && len > 1) {
            uint32_t cp = b & (0x7F >> len);
            for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
            const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= min[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (valid) {
            out.append(s.substr(i, len));
            i += len;
            continue;
        }
        // One replacement for the longest prefix of a sequence that could still be valid.
        out += kReplacement;
        size_t skip = 1;
        if (len > 1) {
            while (skip < len && i + skip < s.size() &&
                   (static_cast<uint8_t>(s[i + skip]) & 0xC0) == 0x80)
                ++skip;
        }
        i += skip;
    }
    return out;
}

std::string percent_decode_utf8(std::string_view text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex(text[i + 1]);
            const int lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += text[i];
    }
    return to_valid_utf8(bytes);
}

std::string content_type_for(std::string_view path) {
    auto ends = [&](std::string_view suffix) {
        return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
    };
    if (ends(".html")) return "text/html";
    if (ends(".js") || ends(".mjs")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".ico")) return "image/x-icon";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

Result<ServedFile> resolve_page_path(const FileSource& get, std::string_view request_path) {
    std::string_view raw = request_path.substr(0, request_path.find_first_of("?#"));
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode_utf8(raw);
    if (path.empty()) path = "index.html";
    else path.erase(0, 1);
    for (char& c : path)
        if (c == '\\') c = '/';
    const std::string served = "/" + path;
    for (const std::string& candidate :
         {served, served + ".html", served + "/index.html", std::string("/index.html")}) {
        if (auto bytes = get(candidate)) {
            return ServedFile{candidate, std::move(*bytes), content_type_for(candidate)};
        }
    }
    return fail("asset not found: " + path);
}

}  // namespace pindle
