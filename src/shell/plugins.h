#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/voice/keyboard_hook.h"
#include "core/voice/shortcut.h"
#include "shell/shell.h"

namespace pindle {

// Launch at sign-in. Registered only: nothing in the program turns it on, off or asks it.
std::unique_ptr<Plugin> autostart_plugin();
// Clipboard manager. Registered only: the pages copy through the web view's own clipboard.
std::unique_ptr<Plugin> clipboard_plugin();
// Desktop-wide shortcuts; fired shortcuts go to the handler.
using GlobalShortcutCallback = std::function<void(const AppHandle&, const Shortcut&, ShortcutState)>;
std::unique_ptr<Plugin> global_shortcut_plugin(GlobalShortcutCallback handler);
// Opens http, https, mailto and tel addresses in the system's handler (see QtApp::open_external).
std::unique_ptr<Plugin> link_opener_plugin();

}  // namespace pindle
