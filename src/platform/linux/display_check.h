#pragma once

#include <string>

#include "core/result.h"

namespace pindle {

// Whether Qt will find a display to show on, from the program's arguments (-platform,
// -display) and environment, asked before Qt itself would abort without one. The error names
// what is missing. On success, the platform plugin to ask Qt for: "xcb" when the user named
// none and an X display answers (also XWayland in a Wayland session, where only X11 lets the
// indicator be placed and kept above), empty to leave Qt's own choice. Only X11 and Wayland
// builds have this check. An X display that passed stays connected until end_display_check(),
// to be called once Qt has its own connection.
#ifdef PINDLE_X11_SHELL
Result<std::string> check_display(int argc, char** argv);
void end_display_check();
#else
inline Result<std::string> check_display(int, char**) { return std::string(); }
inline void end_display_check() {}
#endif

}  // namespace pindle
