#pragma once

#include <vector>

#include "core/services/keyboard_hook.h"

struct xcb_connection_t;

namespace pindle {

// The right-Alt hook on X: a synchronous XInput2 passive grab of the physical right-Alt key
// (keycode 108) on the root window, on a connection of its own. Each grabbed event goes to
// the procedure; a swallowed one is consumed (async), a passed-on one replayed to the focus.
// Events from an XTEST device count as injected. The main thread services it: call dispatch()
// whenever fd() is readable.
class X11KeyboardHook final : public KeyboardHook {
public:
    static constexpr uint32_t RIGHT_ALT_KEYCODE = 108;

    explicit X11KeyboardHook(const char* display = nullptr);
    ~X11KeyboardHook() override;

    Result<void*> install(HookProc proc) override;

    int fd() const;
    void dispatch();

private:
    xcb_connection_t* m_conn = nullptr;
    uint8_t m_xi_opcode = 0;
    std::vector<uint16_t> m_xtest_devices;
    HookProc m_proc = nullptr;
};

}  // namespace pindle
