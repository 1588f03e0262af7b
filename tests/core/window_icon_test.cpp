#include "core/config/window_icon.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

namespace pindle {
namespace {

uint32_t le(const std::vector<uint8_t>& d, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | d.at(at + static_cast<size_t>(i));
    return v;
}

// The 16 x 16 image of the icon file as top-down RGBA rows.
std::vector<uint8_t> ico_16px_rgba(const char* path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
    if (d.size() < 6 || le(d, 2, 2) != 1) return {};
    for (uint32_t i = 0; i < le(d, 4, 2); ++i) {
        const size_t entry = 6 + 16 * i;
        if (d.at(entry) != 16 || d.at(entry + 1) != 16) continue;
        const size_t image = le(d, entry + 12, 4);
        // A 32-bit bitmap stores bottom-up BGRA rows after its 40-byte header; its height
        // counts the AND mask too.
        EXPECT_EQ(le(d, image, 4), 40u);
        EXPECT_EQ(le(d, image + 8, 4), 32u);
        EXPECT_EQ(le(d, image + 14, 2), 32u);
        std::vector<uint8_t> rgba;
        for (size_t y = 16; y-- > 0;) {
            for (size_t x = 0; x < 16; ++x) {
                const size_t p = image + 40 + (y * 16 + x) * 4;
                rgba.insert(rgba.end(), {d.at(p + 2), d.at(p + 1), d.at(p), d.at(p + 3)});
            }
        }
        return rgba;
    }
    return {};
}

TEST(DefaultWindowIcon, IsThe16PixelImageOfTheIconFile) {
    const std::vector<uint8_t> expected = ico_16px_rgba(PINDLE_ICON_ICO);
    ASSERT_EQ(expected.size(), 1024u) << "no 16 x 16 image in " << PINDLE_ICON_ICO;

    const RgbaImage icon = default_window_icon();
    EXPECT_EQ(icon.width, 16u);
    EXPECT_EQ(icon.height, 16u);
    ASSERT_NE(icon.rgba, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(icon.rgba, icon.rgba + 1024), expected);
    // Constant data: every call hands out the same pixels, never a copy.
    EXPECT_EQ(default_window_icon().rgba, icon.rgba);
}

}  // namespace
}  // namespace pindle
