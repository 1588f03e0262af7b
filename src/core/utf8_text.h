#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pindle {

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

void append_utf8(std::string& out, char32_t code_point);

}  // namespace pindle
