#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pindle {

struct EmbeddedFile {
    std::string_view path;               // served path, e.g. "/index.html"
    std::span<const uint8_t> contents;   // one Brotli stream
    uint32_t path_hash;                  // embedded_path_hash(path), made at build time
};

struct ScriptHash {
    enum class Kind { script, style };
    std::string_view source;  // "'sha256-...'"
    Kind kind;
};

// The front end's build output, compressed at build time; constant data.
struct EmbeddedFileTable {
    std::span<const EmbeddedFile> files;
    std::span<const ScriptHash> script_hashes;
    // Hashes of inline scripts per page: the pages have none.
};

// FNV-1a over the path's bytes; the build step uses the same function.
constexpr uint32_t embedded_path_hash(std::string_view path) {
    uint32_t h = 2166136261u;
    for (char c : path) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}

// The entry whose served path equals `path` exactly, or null.
const EmbeddedFile* find_embedded_file(const EmbeddedFileTable& table, std::string_view path);

// Reads one file's plain bytes by served path; nothing when missing or damaged.
using FileSource = std::function<std::optional<std::string>(std::string_view path)>;

struct ServedFile {
    std::string path;  // the served path that answered
    std::string bytes;
    std::string content_type;
};

// Turns a request path of the own origin into the file that answers it, with the fallbacks.
Result<ServedFile> resolve_page_path(const FileSource& get, std::string_view request_path);

std::string content_type_for(std::string_view served_path);

// Percent-decodes; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_utf8(std::string_view text);

}  // namespace pindle
