#pragma once

#include "core/services/keyboard_hook.h"

namespace pindle {

// SetWindowsHookExW(WH_KEYBOARD_LL) on the installing thread, whose message loop services it;
// every event the procedure does not swallow goes on with CallNextHookEx.
class WinKeyboardHook final : public KeyboardHook {
public:
    Result<void*> install(HookProc proc) override;
};

}  // namespace pindle
