#include "core/voice/keyboard_hook.h"

#include "core/voice/hotkey.h"
#include "core/voice/voice_toggle.h"

namespace pindle {

std::atomic<bool> RIGHT_ALT_DOWN{false};
std::atomic<void*> KEYBOARD_HOOK{nullptr};
HookAppHandle HOOK_APP_HANDLE;

void HookAppHandle::set_once(const AppHandle& app) {
    if (m_taken.test_and_set(std::memory_order_acq_rel)) return;
    m_app = app;
    m_ready.store(true, std::memory_order_release);
}

const AppHandle* HookAppHandle::get() const {
    return m_ready.load(std::memory_order_acquire) ? &m_app : nullptr;
}

void HookAppHandle::clear() {
    (void)m_taken.test_and_set(std::memory_order_acq_rel);
    m_ready.store(false, std::memory_order_release);
    m_app.reset();
}

void install_right_alt_hook(const AppHandle& app) {
    HOOK_APP_HANDLE.set_once(app);
    KeyboardHook* hook = app->platform().keyboard_hook;
    if (!hook) return;
    auto handle = hook->install(&right_alt_hook_proc);
    // On failure the right Alt key stays an ordinary key; the tray still toggles.
    if (!handle) return;
    KEYBOARD_HOOK.store(handle.value());
    // The key is taken only while it is the hotkey; the hotkey commands tell the hook later.
    // Should another program hold it, the hook takes it once they let go; until then the key
    // does nothing here, as without a hook.
    auto changing = CURRENT_HOTKEY.lock_changes();
    if (auto hotkey = CURRENT_HOTKEY.read()) (void)hook->take_right_alt(hotkey.value() == RIGHT_ALT);
}

HookAction right_alt_hook_proc(int n_code, uintptr_t message, const KeyboardEvent* event) {
    if (n_code < 0 || !event) return HookAction::pass_on;
    const bool right_alt = event->vk_code == VK_RMENU_CODE ||
                           (event->vk_code == VK_MENU_CODE && (event->flags & LLKHF_EXTENDED_FLAG));
    if (!right_alt) return HookAction::pass_on;

    // Events made by software never trigger.
    if (event->flags & LLKHF_INJECTED_FLAG) return HookAction::pass_on;
    const bool release = message == MSG_KEYUP || message == MSG_SYSKEYUP;
    auto hotkey = current_hotkey();
    if (!hotkey || hotkey.value() != RIGHT_ALT) {
        // A press held when the hotkey changed ends here, or a release under right Alt later
        // would toggle for it.
        if (release) RIGHT_ALT_DOWN.store(false);
        return HookAction::pass_on;
    }

    if (message == MSG_KEYDOWN || message == MSG_SYSKEYDOWN) {
        RIGHT_ALT_DOWN.store(true);
        return HookAction::swallow;
    }
    if (release) {
        const bool was_down = RIGHT_ALT_DOWN.exchange(false);
        if (was_down || RECORDING_ACTIVE.load()) {
            if (const AppHandle* app = HOOK_APP_HANDLE.get()) spawn_voice_toggle(*app);
        }
        return HookAction::swallow;
    }
    return HookAction::pass_on;
}

void on_global_shortcut(const AppHandle& app, const Shortcut& shortcut, ShortcutState state) {
    if (state != ShortcutState::pressed) return;
    handle_shortcut_pressed(app, shortcut_text_form(shortcut));
}

void handle_shortcut_pressed(const AppHandle& app, const std::string& fired) {
    auto cur = current_hotkey();
    if (!cur) return;
    auto shortcut = parse_shortcut(cur.value());
    if (!shortcut) return;  // "right_alt" and other texts that name no shortcut
    if (shortcut_text_form(shortcut.value()) == fired) spawn_voice_toggle(app);
}

}  // namespace pindle
