#pragma once

class QWidget;

namespace pindle {

// A translucent window shows its transparent pixels black while no compositing manager runs
// on its X screen. Then the window is cut (its X Shape bounding region) to the pixels that
// its content paints, and the cut follows each new frame; while a compositor runs, the window
// keeps its whole rectangle. It follows the compositor starting and stopping. Nothing happens
// on XWayland (the Wayland compositor composites every window), on another platform plugin,
// on an X server without the Shape and XFixes extensions, or in a build without X11.
#ifdef PINDLE_X11_SHELL
void cut_to_painted_pixels(QWidget& window);
#else
inline void cut_to_painted_pixels(QWidget&) {}
#endif

}  // namespace pindle
