#include "core/config/window_icon.h"

namespace pindle {

namespace {
// Placeholder pixels until the icon set lands: a dark square.
struct Pixels {
    uint8_t rgba[16 * 16 * 4];
    constexpr Pixels() : rgba() {
        for (int i = 0; i < 16 * 16; ++i) {
            rgba[i * 4 + 0] = 0x30;
            rgba[i * 4 + 1] = 0x34;
            rgba[i * 4 + 2] = 0x3b;
            rgba[i * 4 + 3] = 0xff;
        }
    }
};
constexpr Pixels kPixels;
}  // namespace

RgbaImage default_window_icon() { return {kPixels.rgba, 16, 16}; }

}  // namespace pindle
