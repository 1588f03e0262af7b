#include "core/config/window_icon.h"

#include <array>
#include <cstddef>

namespace pindle {

namespace {

constexpr uint32_t SIDE = 16;

// A plain opaque square until the drawn icon replaces these pixels.
constexpr std::array<uint8_t, SIDE * SIDE * 4> make_pixels() {
    std::array<uint8_t, SIDE * SIDE * 4> pixels{};
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 0x2f;
        pixels[i + 1] = 0x6f;
        pixels[i + 2] = 0xeb;
        pixels[i + 3] = 0xff;
    }
    return pixels;
}

constexpr std::array<uint8_t, SIDE * SIDE * 4> PIXELS = make_pixels();

}  // namespace

RgbaImage default_window_icon() { return RgbaImage{PIXELS.data(), SIDE, SIDE}; }

}  // namespace pindle
