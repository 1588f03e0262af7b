#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/app/app_handle.h"
#include "core/result.h"
#include "core/voice/shortcut.h"
#include "core/services/keyboard_hook.h"

namespace pindle {

// Set while the hook holds a swallowed right-Alt press.
extern std::atomic<bool> RIGHT_ALT_DOWN;
// The installed hook's handle; null until installation succeeds.
extern std::atomic<void*> KEYBOARD_HOOK;

// A clone of the application handle for the hook procedure, set once.
class HookAppHandle {
public:
    // Keeps the first handle; later ones are dropped.
    void set_once(const AppHandle& app);
    // Null until set, and after clear.
    const AppHandle* get() const;
    // Drops the handle for good, once the hook is stopped and nothing reads it any more.
    void clear();

private:
    std::atomic<bool> m_ready{false};
    std::atomic_flag m_taken = ATOMIC_FLAG_INIT;
    AppHandle m_app;
};
extern HookAppHandle HOOK_APP_HANDLE;

// Installs the right-Alt hook once, for the rest of the run; a failure is dropped.
void install_right_alt_hook(const AppHandle& app);
// The hook's decision on one event: reads two fields for any key but right Alt and passes it
// on without a lock or an allocation.
HookAction right_alt_hook_proc(int n_code, uintptr_t message, const KeyboardEvent* event);

// The global-shortcut service's handler.
void on_global_shortcut(const AppHandle& app, const Shortcut& shortcut, ShortcutState state);
// `fired` is the text form of the shortcut that fired.
void handle_shortcut_pressed(const AppHandle& app, const std::string& fired);

}  // namespace pindle
