#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pindle {

// Modifier bits of a desktop-wide shortcut.
enum Modifier : uint8_t {
    MODIFIER_SHIFT = 1,
    MODIFIER_CONTROL = 2,
    MODIFIER_ALT = 4,
    MODIFIER_SUPER = 8,
};

// The keys a shortcut can name, by their W3C UI Events code values.
enum class KeyCode : uint8_t {
    KeyA, KeyB, KeyC, KeyD, KeyE, KeyF, KeyG, KeyH, KeyI, KeyJ, KeyK, KeyL, KeyM,
    KeyN, KeyO, KeyP, KeyQ, KeyR, KeyS, KeyT, KeyU, KeyV, KeyW, KeyX, KeyY, KeyZ,
    Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24,
    Space, Enter, Tab, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
    ArrowUp, ArrowDown, ArrowLeft, ArrowRight,
    Minus, Equal, Comma, Period, Slash, Backslash, Semicolon, Quote, Backquote,
    BracketLeft, BracketRight,
    Numpad0, Numpad1, Numpad2, Numpad3, Numpad4, Numpad5, Numpad6, Numpad7, Numpad8, Numpad9,
    NumpadAdd, NumpadSubtract, NumpadMultiply, NumpadDivide, NumpadDecimal, NumpadEnter,
    PrintScreen, ScrollLock, Pause,
};
inline constexpr int KEY_CODE_COUNT = static_cast<int>(KeyCode::Pause) + 1;

struct Shortcut {
    uint8_t modifiers = 0;  // Modifier bits
    KeyCode key = KeyCode::KeyA;
    bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { pressed, released };

// The global-shortcut service's reading of a shortcut text: "+"-separated parts, blanks around
// them ignored, case ignored; modifiers (shift, ctrl/control, alt/option, super/meta/win/cmd/
// command, cmdorctrl) then exactly one key, named by its code value ("KeyA", "Digit1", "F9",
// "Space") or its plain name ("a", "1", "esc", "up", "-", "pgup").
Result<Shortcut> parse_shortcut(std::string_view text);

// The service's text form: modifiers in the order shift, control, alt, super, each followed
// by "+", then the key's code value, e.g. "shift+control+KeyA".
std::string shortcut_text_form(const Shortcut& shortcut);

std::string_view key_code_name(KeyCode key);

// The service's refusals, worded once for every platform.
std::string shortcut_already_registered_error(const Shortcut& shortcut);
std::string shortcut_taken_error(const Shortcut& shortcut);

}  // namespace pindle
