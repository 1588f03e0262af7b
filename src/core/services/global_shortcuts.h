#pragma once

// The global-shortcut service: desktop-wide shortcuts given as text.

#include <functional>
#include <string_view>

#include "core/result.h"
#include "core/voice/shortcut.h"

namespace pindle {

using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Both read the text with parse_shortcut; a failure carries the service's own text.
    virtual Status register_shortcut(std::string_view text) = 0;
    virtual Status unregister_shortcut(std::string_view text) = 0;
    // Called for the registered shortcuts; pressed events come on the main thread.
    virtual void set_handler(ShortcutHandler handler) = 0;
};

// The native half of the service, one per OS: grabs one parsed shortcut for the desktop.
class ShortcutGrabber {
public:
    virtual ~ShortcutGrabber() = default;
    // Fails with shortcut_taken_error when another program holds the shortcut.
    virtual Status grab(const Shortcut& shortcut) = 0;
    virtual Status ungrab(const Shortcut& shortcut) = 0;
    // Where the grabber reports the grabbed shortcuts' key events.
    virtual void set_listener(ShortcutHandler listener) = 0;
};

}  // namespace pindle
