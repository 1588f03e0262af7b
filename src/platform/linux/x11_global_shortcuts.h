#pragma once

#include <memory>
#include <vector>

#include "core/services/global_shortcuts.h"

struct xcb_connection_t;
struct _XCBKeySymbols;

namespace pindle {

// Global shortcuts as key grabs on the root window of an X display, on a connection of their
// own, with XKB's detectable auto-repeat: a held shortcut is one press and one release. The
// main thread services it: call dispatch() whenever fd() is readable.
class X11ShortcutGrabber final : public ShortcutGrabber {
public:
    // `display` null: $DISPLAY.
    explicit X11ShortcutGrabber(const char* display = nullptr);
    ~X11ShortcutGrabber() override;

    Status grab(const Shortcut& shortcut) override;
    Status ungrab(const Shortcut& shortcut) override;
    void set_listener(ShortcutHandler listener) override;

    int fd() const;
    // Delivers the key events of the grabbed shortcuts that have arrived.
    void dispatch();

private:
    struct Grab {
        Shortcut shortcut;
        uint8_t keycode;
        uint16_t modifiers;
    };
    Result<Grab> native(const Shortcut& shortcut);
    std::vector<uint16_t> lock_variants() const;

    xcb_connection_t* m_conn = nullptr;
    _XCBKeySymbols* m_symbols = nullptr;
    uint32_t m_root = 0;
    uint16_t m_num_lock = 0;
    std::vector<Grab> m_grabs;
    std::vector<Grab> m_down;  // pressed, awaiting their real release
    ShortcutHandler m_listener;
};

}  // namespace pindle
