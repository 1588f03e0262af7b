#pragma once

#include <string>

#include "core/app/app_handle.h"
#include "core/result.h"

namespace pindle {

// Builds the tray icon with its menu and keeps the voice_cancel item.
Status build_tray(const AppHandle& app);
void on_tray_menu_event(const AppHandle& app, const std::string& id);
// Enables or disables the voice_cancel item; callable from any thread.
void set_voice_cancel_enabled(bool enabled);

}  // namespace pindle
