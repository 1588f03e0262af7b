#pragma once

#include "core/result.h"

namespace pindle {

// Whether the platform plugin that Qt will pick, from the program's arguments (-platform,
// -display) and environment, has a display to show on, asked before Qt itself would abort
// without one. The error names what is missing. Only X11 and Wayland builds have this check.
// An X display that passed stays connected until end_display_check(), to be called once Qt
// has its own connection.
#ifdef PINDLE_X11_SHELL
Status check_display(int argc, char** argv);
void end_display_check();
#else
inline Status check_display(int, char**) { return Ok{}; }
inline void end_display_check() {}
#endif

}  // namespace pindle
