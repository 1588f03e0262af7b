#pragma once

#include <cstdint>

class QWidget;

namespace pindle {

// What an X11 window needs beyond Qt's own calls. Each takes effect now when the window has
// its native window, and again each time it is shown (after Qt has made the native window
// and before it is mapped). Nothing happens on another platform plugin or in a build
// without X11.

// Keeps the window's name empty as the window manager reads it (_NET_WM_NAME and WM_NAME):
// Qt names a window without a title after the application.
#ifdef PINDLE_X11_SHELL
void keep_native_title_empty(QWidget& window);

// Places the window's top-left corner on the screen pixel (x, y). At a fractional device
// pixel ratio Qt reaches only the pixels that a whole logical pixel maps to.
void place_native_window(QWidget& window, int32_t x, int32_t y);
#else
inline void keep_native_title_empty(QWidget&) {}
inline void place_native_window(QWidget&, int32_t, int32_t) {}
#endif

}  // namespace pindle
