#include "platform/windows/win_global_shortcuts.h"

#include <windows.h>

#include <algorithm>

namespace pindle {

namespace {

constexpr wchar_t kWindowClass[] = L"PindleVoiceHotkeys";
constexpr UINT_PTR kReleaseTimer = 1;
constexpr UINT kReleasePollMs = 15;

UINT virtual_key(KeyCode key) {
    const int k = static_cast<int>(key);
    if (key <= KeyCode::KeyZ) return 'A' + static_cast<UINT>(k - static_cast<int>(KeyCode::KeyA));
    if (key <= KeyCode::Digit9) return '0' + static_cast<UINT>(k - static_cast<int>(KeyCode::Digit0));
    if (key <= KeyCode::F24) return VK_F1 + static_cast<UINT>(k - static_cast<int>(KeyCode::F1));
    if (key >= KeyCode::Numpad0 && key <= KeyCode::Numpad9)
        return VK_NUMPAD0 + static_cast<UINT>(k - static_cast<int>(KeyCode::Numpad0));
    switch (key) {
        case KeyCode::Space: return VK_SPACE;
        case KeyCode::Enter: return VK_RETURN;
        case KeyCode::NumpadEnter: return VK_RETURN;
        case KeyCode::Tab: return VK_TAB;
        case KeyCode::Escape: return VK_ESCAPE;
        case KeyCode::Backspace: return VK_BACK;
        case KeyCode::Delete: return VK_DELETE;
        case KeyCode::Insert: return VK_INSERT;
        case KeyCode::Home: return VK_HOME;
        case KeyCode::End: return VK_END;
        case KeyCode::PageUp: return VK_PRIOR;
        case KeyCode::PageDown: return VK_NEXT;
        case KeyCode::ArrowUp: return VK_UP;
        case KeyCode::ArrowDown: return VK_DOWN;
        case KeyCode::ArrowLeft: return VK_LEFT;
        case KeyCode::ArrowRight: return VK_RIGHT;
        case KeyCode::Minus: return VK_OEM_MINUS;
        case KeyCode::Equal: return VK_OEM_PLUS;
        case KeyCode::Comma: return VK_OEM_COMMA;
        case KeyCode::Period: return VK_OEM_PERIOD;
        case KeyCode::Slash: return VK_OEM_2;
        case KeyCode::Backslash: return VK_OEM_5;
        case KeyCode::Semicolon: return VK_OEM_1;
        case KeyCode::Quote: return VK_OEM_7;
        case KeyCode::Backquote: return VK_OEM_3;
        case KeyCode::BracketLeft: return VK_OEM_4;
        case KeyCode::BracketRight: return VK_OEM_6;
        case KeyCode::NumpadAdd: return VK_ADD;
        case KeyCode::NumpadSubtract: return VK_SUBTRACT;
        case KeyCode::NumpadMultiply: return VK_MULTIPLY;
        case KeyCode::NumpadDivide: return VK_DIVIDE;
        case KeyCode::NumpadDecimal: return VK_DECIMAL;
        case KeyCode::PrintScreen: return VK_SNAPSHOT;
        case KeyCode::ScrollLock: return VK_SCROLL;
        case KeyCode::Pause: return VK_PAUSE;
        default: return 0;
    }
}

UINT modifier_flags(uint8_t modifiers) {
    UINT flags = 0;
    if (modifiers & MODIFIER_SHIFT) flags |= MOD_SHIFT;
    if (modifiers & MODIFIER_CONTROL) flags |= MOD_CONTROL;
    if (modifiers & MODIFIER_ALT) flags |= MOD_ALT;
    if (modifiers & MODIFIER_SUPER) flags |= MOD_WIN;
    return flags;
}

LRESULT CALLBACK hotkey_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_HOTKEY) {
        auto* grabber = reinterpret_cast<WinHotkeyGrabber*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (grabber) grabber->on_hotkey(static_cast<int>(wparam));
        return 0;
    }
    if (message == WM_TIMER && wparam == kReleaseTimer) {
        auto* grabber = reinterpret_cast<WinHotkeyGrabber*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (grabber) grabber->on_release_check();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

WinHotkeyGrabber::WinHotkeyGrabber() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = hotkey_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);  // fails harmlessly when a second instance registers it again
    HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_window = window;
}

WinHotkeyGrabber::~WinHotkeyGrabber() {
    for (const Registration& r : m_registrations) UnregisterHotKey(static_cast<HWND>(m_window), r.id);
    if (m_window) DestroyWindow(static_cast<HWND>(m_window));
}

Status WinHotkeyGrabber::grab(const Shortcut& shortcut) {
    if (!m_window) return fail("cannot create the shortcut window");
    const UINT vk = virtual_key(shortcut.key);
    if (!vk) return fail("no key for " + std::string(key_code_name(shortcut.key)));
    const int id = m_next_id++;
    if (!RegisterHotKey(static_cast<HWND>(m_window), id,
                        modifier_flags(shortcut.modifiers) | MOD_NOREPEAT, vk)) {
        const DWORD error = GetLastError();
        if (error == ERROR_HOTKEY_ALREADY_REGISTERED) return fail(shortcut_taken_error(shortcut));
        return fail("cannot register " + shortcut_text_form(shortcut) + ": error " +
                    std::to_string(error));
    }
    m_registrations.push_back({shortcut, id, vk});
    return Ok{};
}

Status WinHotkeyGrabber::ungrab(const Shortcut& shortcut) {
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [&](const Registration& r) { return r.shortcut == shortcut; });
    if (it == m_registrations.end())
        return fail("shortcut " + shortcut_text_form(shortcut) + " is not registered");
    const BOOL done = UnregisterHotKey(static_cast<HWND>(m_window), it->id);
    const DWORD error = GetLastError();
    m_registrations.erase(it);
    if (!done) return fail("cannot unregister " + shortcut_text_form(shortcut) + ": error " +
                           std::to_string(error));
    return Ok{};
}

void WinHotkeyGrabber::set_listener(ShortcutHandler listener) { m_listener = std::move(listener); }

void WinHotkeyGrabber::on_hotkey(int id) {
    auto it = std::find_if(m_registrations.begin(), m_registrations.end(),
                           [&](const Registration& r) { return r.id == id; });
    if (it == m_registrations.end() || it->held) return;  // a repeat of a key still held
    it->held = true;
    it->up_polls = 0;
    SetTimer(static_cast<HWND>(m_window), kReleaseTimer, kReleasePollMs, nullptr);
    const Shortcut shortcut = it->shortcut;  // the listener may change the registrations
    if (m_listener) m_listener(shortcut, ShortcutState::pressed);
}

void WinHotkeyGrabber::on_release_check() {
    bool any_held = false;
    for (Registration& r : m_registrations) {
        if (!r.held) continue;
        // Up at two polls in a row: under X an auto-repeat comes as a release and a press at
        // one instant, which one poll may fall between.
        const bool up = !(GetAsyncKeyState(static_cast<int>(r.vk)) & 0x8000);
        r.up_polls = up ? r.up_polls + 1 : 0;
        if (r.up_polls >= 2) r.held = false;
        any_held = any_held || r.held;
    }
    if (!any_held) KillTimer(static_cast<HWND>(m_window), kReleaseTimer);
}

}  // namespace pindle
