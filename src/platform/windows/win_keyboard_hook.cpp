#include "platform/windows/win_keyboard_hook.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace pindle {

namespace {

// Windows gives the procedure no context, so the installed one lives here.
std::atomic<HookProc> g_proc{nullptr};
std::atomic<HHOOK> g_hook{nullptr};

LRESULT CALLBACK low_level_keyboard_proc(int n_code, WPARAM wparam, LPARAM lparam) {
    HookProc proc = g_proc.load();
    if (proc) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        KeyboardEvent event;
        if (info) event = {static_cast<uint32_t>(info->vkCode), static_cast<uint32_t>(info->flags)};
        if (proc(n_code, static_cast<uintptr_t>(wparam), info ? &event : nullptr) ==
            HookAction::swallow)
            return 1;
    }
    return CallNextHookEx(g_hook.load(), n_code, wparam, lparam);
}

}  // namespace

Result<void*> WinKeyboardHook::install(HookProc proc) {
    if (g_hook.load()) return fail("keyboard hook is installed already");
    g_proc.store(proc);
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, low_level_keyboard_proc, nullptr, 0);
    if (!hook) {
        const DWORD error = GetLastError();
        g_proc.store(nullptr);
        return fail("failed to install keyboard hook: error " + std::to_string(error));
    }
    g_hook.store(hook);
    return static_cast<void*>(hook);
}

}  // namespace pindle
