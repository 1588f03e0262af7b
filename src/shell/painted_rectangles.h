#pragma once

#include <vector>

#include <xcb/xproto.h>

class QImage;

namespace pindle {

// The pixels of a frame at least half opaque, as rectangles in its pixels: each row's runs,
// with the rows below that have the same runs joined to them (the window's X shape).
std::vector<xcb_rectangle_t> painted_rectangles(const QImage& frame);

}  // namespace pindle
