/*
 * Parses shortcut text such as "Ctrl+Shift+A" into modifier bits and one key code, and prints a
 * Shortcut back in one canonical form. parse_shortcut splits the text on '+' and matches each
 * part, in any case, against the modifier names and then find_key. shortcut_text_form fixes the
 * modifier order and uses the key's code name, so two spellings of one shortcut give the same
 * text, which is what callers compare.
 */
#include "core/voice/shortcut.h"

#include <array>
#include <utility>

#include "core/utf_text.h"

namespace pindle {

namespace {

// A name's index is used as its KeyCode value both ways, in find_key and key_code_name, so the
// order here must follow KeyCode.
constexpr std::array<std::string_view, KEY_CODE_COUNT> kCodeNames{
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK",
    "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV",
    "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit0", "Digit1", "Digit2", "Digit3", "Digit4", "Digit5", "Digit6", "Digit7", "Digit8",
    "Digit9",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "Space", "Enter", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End", "PageUp",
    "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
    "Minus", "Equal", "Comma", "Period", "Slash", "Backslash", "Semicolon", "Quote", "Backquote",
    "BracketLeft", "BracketRight",
    "Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4", "Numpad5", "Numpad6", "Numpad7",
    "Numpad8", "Numpad9",
    "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide", "NumpadDecimal",
    "NumpadEnter", "PrintScreen", "ScrollLock", "Pause",
};

// Plain names besides the code values, lower case. "_" names the minus key as "-" does,
// because the stored hotkey text has every "-" turned into "_".
constexpr std::pair<std::string_view, KeyCode> kAliases[] = {
    {"return", KeyCode::Enter},       {"esc", KeyCode::Escape},
    {"del", KeyCode::Delete},         {"ins", KeyCode::Insert},
    {"pgup", KeyCode::PageUp},        {"pgdown", KeyCode::PageDown},
    {"up", KeyCode::ArrowUp},         {"down", KeyCode::ArrowDown},
    {"left", KeyCode::ArrowLeft},     {"right", KeyCode::ArrowRight},
    {"-", KeyCode::Minus},            {"_", KeyCode::Minus},
    {"=", KeyCode::Equal},            {",", KeyCode::Comma},
    {".", KeyCode::Period},           {"/", KeyCode::Slash},
    {"\\", KeyCode::Backslash},       {";", KeyCode::Semicolon},
    {"'", KeyCode::Quote},            {"`", KeyCode::Backquote},
    {"[", KeyCode::BracketLeft},      {"]", KeyCode::BracketRight},
    {"printscreen", KeyCode::PrintScreen}, {"scrolllock", KeyCode::ScrollLock},
};

// Any number of modifiers may be given; their bits are ORed, so a repeated one is harmless, and
// cmdorctrl always means Control here.
constexpr std::pair<std::string_view, uint8_t> kModifierNames[] = {
    {"shift", MODIFIER_SHIFT},   {"ctrl", MODIFIER_CONTROL},    {"control", MODIFIER_CONTROL},
    {"alt", MODIFIER_ALT},       {"option", MODIFIER_ALT},      {"super", MODIFIER_SUPER},
    {"meta", MODIFIER_SUPER},    {"win", MODIFIER_SUPER},       {"cmd", MODIFIER_SUPER},
    {"command", MODIFIER_SUPER}, {"cmdorctrl", MODIFIER_CONTROL}, {"commandorcontrol", MODIFIER_CONTROL},
};

// Only U+0020 is trimmed around a part; any other white space stays and makes the part an unknown
// key.
std::string_view trim_blanks(std::string_view part) {
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    return part;
}

// Code names match in any case ("keya", "KEYA"), then the aliases, then a lone letter or digit.
bool find_key(const std::string& lower, KeyCode& key) {
    for (int i = 0; i < KEY_CODE_COUNT; ++i) {
        if (lower_ascii(kCodeNames[i]) == lower) {
            key = static_cast<KeyCode>(i);
            return true;
        }
    }
    for (const auto& [alias, code] : kAliases) {
        if (alias == lower) {
            key = code;
            return true;
        }
    }
    // A single letter or digit names its key.
    if (lower.size() == 1 && lower[0] >= 'a' && lower[0] <= 'z') {
        // Example: "c" gives KeyA + 2, which is KeyC; "7" gives Digit0 + 7.
        key = static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (lower[0] - 'a'));
        return true;
    }
    if (lower.size() == 1 && lower[0] >= '0' && lower[0] <= '9') {
        key = static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + (lower[0] - '0'));
        return true;
    }
    return false;
}

}  // namespace

// key must be below KEY_CODE_COUNT.
std::string_view key_code_name(KeyCode key) { return kCodeNames[static_cast<size_t>(key)]; }

Result<Shortcut> parse_shortcut(std::string_view text) {
    auto invalid = [&](std::string_view why) {
        // The error quotes the whole text, not only the part that failed.
        return fail("invalid shortcut \"" + std::string(text) + "\": " + std::string(why));
    };
    Shortcut shortcut;
    bool have_key = false;
    std::string_view rest = text;
    while (true) {
        size_t plus = rest.find('+');
        std::string_view part = trim_blanks(rest.substr(0, plus));
        // An empty text, a doubled '+' or a '+' at either end gives an empty part, so the '+' key
        // itself cannot be named.
        if (part.empty()) return invalid("empty part");
        // The key must be the last part: anything after it, even a modifier, fails here.
        if (have_key) return invalid("more than one key");
        std::string lower = lower_ascii(part);
        bool is_modifier = false;
        for (const auto& [name, bit] : kModifierNames) {
            if (name == lower) {
                shortcut.modifiers |= bit;
                is_modifier = true;
                break;
            }
        }
        if (!is_modifier) {
            if (!find_key(lower, shortcut.key))
                return invalid("unknown key \"" + std::string(part) + "\"");
            have_key = true;
        }
        // On the last part find gave npos, and substr took the whole rest.
        if (plus == std::string_view::npos) break;
        rest.remove_prefix(plus + 1);
    }
    if (!have_key) return invalid("no key");
    return shortcut;
}

std::string shortcut_text_form(const Shortcut& shortcut) {
    std::string out;
    // Example: "Ctrl+Shift+a" and "shift+control+KeyA" both print "shift+control+KeyA".
    if (shortcut.modifiers & MODIFIER_SHIFT) out += "shift+";
    if (shortcut.modifiers & MODIFIER_CONTROL) out += "control+";
    if (shortcut.modifiers & MODIFIER_ALT) out += "alt+";
    if (shortcut.modifiers & MODIFIER_SUPER) out += "super+";
    out += key_code_name(shortcut.key);
    return out;
}

std::string shortcut_already_registered_error(const Shortcut& shortcut) {
    // Both error texts use the canonical form, so one shortcut is named alike whatever spelling
    // was parsed.
    return "shortcut " + shortcut_text_form(shortcut) + " is already registered";
}

std::string shortcut_taken_error(const Shortcut& shortcut) {
    return "shortcut " + shortcut_text_form(shortcut) + " is taken by another program";
}

}  // namespace pindle
