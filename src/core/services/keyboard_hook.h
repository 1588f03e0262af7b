#pragma once

// The operating system's low-level keyboard hook: one procedure that sees every key event of
// the desktop and decides, per event, to pass it on or to swallow it.

#include <cstdint>

#include "core/result.h"

namespace pindle {

// The fields of one low-level key event, in the Windows terms that the hook decides on
// (KBDLLHOOKSTRUCT); other platforms translate into them.
struct KeyboardEvent {
    uint32_t vk_code = 0;
    uint32_t flags = 0;
};

inline constexpr uint32_t VK_MENU_CODE = 0x12;
inline constexpr uint32_t VK_LMENU_CODE = 0xA4;
inline constexpr uint32_t VK_RMENU_CODE = 0xA5;
inline constexpr uint32_t LLKHF_EXTENDED_FLAG = 0x01;
inline constexpr uint32_t LLKHF_INJECTED_FLAG = 0x10;
inline constexpr uintptr_t MSG_KEYDOWN = 0x0100;
inline constexpr uintptr_t MSG_KEYUP = 0x0101;
inline constexpr uintptr_t MSG_SYSKEYDOWN = 0x0104;
inline constexpr uintptr_t MSG_SYSKEYUP = 0x0105;

enum class HookAction { pass_on, swallow };

// n_code and message as the hook receives them; event is null when the system gave none.
using HookProc = HookAction (*)(int n_code, uintptr_t message, const KeyboardEvent* event);

class KeyboardHook {
public:
    virtual ~KeyboardHook() = default;
    // Installs `proc` for the whole desktop, once; called on the main thread. Windows calls
    // `proc` on the installing thread, whose loop services the hook; X11 serves it on a thread
    // of the hook's own, so `proc` must be safe on any thread. Returns the hook's handle.
    virtual Result<void*> install(HookProc proc) = 0;
    // Whether the hook takes the right Alt key from the desktop (the hotkey is right Alt) or
    // leaves it an ordinary key that reaches other programs untouched. Any thread may call it,
    // before or after `install`, but not while holding the hotkey store's lock: the procedure
    // takes that lock on the hook's thread, which a take waits for. A take answers once the
    // key is taken, or with an error when another program holds it (the hook then keeps
    // trying until it is told to let go) or when the hook cannot take it at all (its
    // installation failed, or it lost its connection to the desktop). Letting go does not wait, nor does a take before
    // `install`. A hook that takes no key from other programs to see the events (Windows) has
    // nothing to do.
    virtual Status take_right_alt(bool take) {
        (void)take;
        return Ok{};
    }
};

}  // namespace pindle
