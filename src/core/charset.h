#pragma once

// Text bodies of HTTP responses: the charset that the content type names, and the body's
// bytes as UTF-8 by it. Both HTTP clients decode the same way; only the decoder of a named
// charset is the operating system's, but for UTF-16, which is read here on every platform.

#include <optional>
#include <string>
#include <string_view>

namespace pindle {

// The charset parameter of a content type, lower-cased and unquoted; empty when there is none.
std::string content_type_charset(std::string_view content_type);

// Decodes bytes of a charset other than UTF-8 into UTF-8, every byte that does not decode
// replaced by U+FFFD; nullopt when the charset is unknown.
using CharsetDecoder = std::optional<std::string> (*)(const std::string& bytes,
                                                      const std::string& charset);

// The body as UTF-8 text: decoded by the charset of the content type (UTF-8 when it names none
// or one that `decode` does not know), every part that does not decode replaced by U+FFFD.
// "utf-16" drops a leading byte order mark and takes its order (little-endian without one);
// "utf-16le" and "utf-16be" keep a leading mark as U+FEFF.
std::string decode_body_text(const std::string& bytes, std::string_view content_type,
                             CharsetDecoder decode);

}  // namespace pindle
