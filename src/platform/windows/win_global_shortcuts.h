#pragma once

#include <vector>

#include "core/services/global_shortcuts.h"

namespace pindle {

// Global shortcuts as RegisterHotKey on a hidden message window of the thread that constructs
// it (the main thread); that thread's message loop delivers the pressed events. Windows
// reports no releases. A held shortcut is one press: registered with MOD_NOREPEAT, and, as
// wine ignores that flag, a WM_HOTKEY whose key has not been up since the last one is dropped.
class WinHotkeyGrabber final : public ShortcutGrabber {
public:
    WinHotkeyGrabber();
    ~WinHotkeyGrabber() override;

    Status grab(const Shortcut& shortcut) override;
    Status ungrab(const Shortcut& shortcut) override;
    void set_listener(ShortcutHandler listener) override;

    // The window's WM_HOTKEY, by registration id.
    void on_hotkey(int id);
    // The window's timer while a fired key is held: notes the keys that have come up.
    void on_release_check();

private:
    struct Registration {
        Shortcut shortcut;
        int id;
        unsigned vk;
        bool held = false;  // fired, and its key not seen up since
        int up_polls = 0;   // polls in a row that found the held key up
    };

    void* m_window = nullptr;
    int m_next_id = 1;
    std::vector<Registration> m_registrations;
    ShortcutHandler m_listener;
};

}  // namespace pindle
