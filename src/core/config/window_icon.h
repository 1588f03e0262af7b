#pragma once

#include "core/app/app_handle.h"

namespace pindle {

// The 16 x 16 default window icon, also the tray's image: the pixels of the 16 x 16 image of
// the executable's icon, as constant data. The source file is generated from icons/icon.ico
// at build time.
RgbaImage default_window_icon();

}  // namespace pindle
