#pragma once

#include <vector>

#include "core/services/global_shortcuts.h"

namespace pindle {

// Global shortcuts as RegisterHotKey on a hidden message window of the thread that constructs
// it (the main thread); that thread's message loop delivers the pressed events. Windows
// reports no releases.
class WinHotkeyGrabber final : public ShortcutGrabber {
public:
    WinHotkeyGrabber();
    ~WinHotkeyGrabber() override;

    Status grab(const Shortcut& shortcut) override;
    Status ungrab(const Shortcut& shortcut) override;
    void set_listener(ShortcutHandler listener) override;

    // The window's WM_HOTKEY, by registration id.
    void on_hotkey(int id);

private:
    struct Registration {
        Shortcut shortcut;
        int id;
    };

    void* m_window = nullptr;
    int m_next_id = 1;
    std::vector<Registration> m_registrations;
    ShortcutHandler m_listener;
};

}  // namespace pindle
