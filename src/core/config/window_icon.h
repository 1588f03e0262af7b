#pragma once

#include "core/app/app_handle.h"

namespace pindle {

// The application's default window icon: 16 x 16 raw RGBA bytes that live for the whole run.
RgbaImage default_window_icon();

}  // namespace pindle
