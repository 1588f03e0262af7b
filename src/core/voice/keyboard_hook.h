#pragma once

#include <string>

#include "core/app/app_handle.h"
#include "core/result.h"

namespace pindle {

enum class ShortcutState { pressed, released };

// Installs the right-Alt hook once, for the rest of the run.
Status install_right_alt_hook(const AppHandle& app);
// The global-shortcut service's handler; `shortcut` is the fired shortcut's text form.
void on_global_shortcut(const AppHandle& app, const std::string& shortcut, ShortcutState state);

}  // namespace pindle
