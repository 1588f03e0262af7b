#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config/embedded_files.h"

namespace pindle {

// The front end compiled into the executable at build time.
const EmbeddedFileTable& embedded_assets();

// A file's plain bytes by exact served path; nothing when missing or damaged. Decompresses
// on every call into a new buffer.
std::optional<std::string> get_embedded_file(const EmbeddedFileTable& table, std::string_view path);

}  // namespace pindle
