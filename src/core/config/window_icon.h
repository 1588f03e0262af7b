#pragma once

#include "core/app/app_handle.h"

namespace pindle {

// The 16 x 16 default window icon: the same pixels as the icon resource's 16 x 16 image.
RgbaImage default_window_icon();

}  // namespace pindle
