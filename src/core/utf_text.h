#pragma once

// UTF-8 and UTF-16 text. The conversions are strict: surrogates, overlong forms and cut
// sequences are refused, never replaced, so that a stored key comes back byte for byte or not
// at all. to_valid_utf8 is the lenient reading of text from outside.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pindle {

// Reads the code point that starts at byte `pos` and moves `pos` past it; nullopt when the
// bytes there are not valid UTF-8.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t code_point);

std::optional<std::u16string> utf8_to_utf16(std::string_view text);
std::optional<std::string> utf16_to_utf8(std::u16string_view text);
// The lenient reading: a lone surrogate becomes U+FFFD.
std::string utf16_to_valid_utf8(std::u16string_view text);

bool is_utf8(std::string_view text);

// How many UTF-16 code units the UTF-8 text takes, or nullopt when it is not valid UTF-8.
std::optional<std::size_t> utf16_length(std::string_view text);

// One step through bytes that should be UTF-8: a whole character, or the longest start of one
// that cannot be completed (what one U+FFFD stands for).
struct Utf8Step {
    std::size_t length = 0;
    bool valid = false;
};

// The step at byte i (i < text.size()).
Utf8Step next_utf8(std::string_view text, std::size_t i);

// The text with every ill-formed part replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The text with ASCII letters lower-cased; every other byte as it is.
std::string lower_ascii(std::string_view text);

// Overwrites a buffer that held a secret before it is released.
void wipe(std::string& text);
void wipe(std::u16string& text);

}  // namespace pindle
