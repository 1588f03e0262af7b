/*
 * Looks up and serves the compressed front-end files. resolve_page_path strips and percent-decodes
 * a request path, tries several served paths through a caller-supplied FileSource, and labels the
 * first hit with content_type_for.
 */
#include "core/config/embedded_files.h"

#include "core/utf_text.h"

namespace pindle {

const EmbeddedFile* find_embedded_file(const EmbeddedFileTable& table, std::string_view path) {
    // The hash is compared first as a cheap filter, and the string compare after it keeps apart
    // two paths with the same hash; the scan is linear and the first match wins.
    const uint32_t hash = embedded_path_hash(path);
    for (const EmbeddedFile& file : table.files)
        if (file.path_hash == hash && file.path == path) return &file;
    return nullptr;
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
        // A '%' needs two following characters that are both hex digits; otherwise it is copied as
        // is, so "%41%zz" becomes "A%zz".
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
    // Query and fragment are dropped and one trailing slash removed, so "/about/?x=1" becomes
    // "about" once the leading character is erased. It is then tried as "/about", "/about.html",
    // "/about/index.html" and finally "/index.html"; an empty or "/" request becomes
    // "/index.html".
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
