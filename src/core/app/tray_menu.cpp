#include "core/app/tray_menu.h"

namespace pindle {

// Placeholder until the tray menu lands: no tray yet.
Status build_tray(const AppHandle&) { return Ok{}; }
void on_tray_menu_event(const AppHandle&, const std::string&) {}
void set_voice_cancel_enabled(bool) {}

}  // namespace pindle
