#include "core/voice/hotkey.h"

#include <array>

#include "core/services/global_shortcuts.h"
#include "core/services/keyboard_hook.h"

namespace pindle {

namespace {

// The UTF-8 forms of the characters with the Unicode White_Space property.
constexpr std::array<std::string_view, 25> kWhiteSpace{
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",                                  // U+0085
    "\xC2\xA0",                                  // U+00A0
    "\xE1\x9A\x80",                              // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
    "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89",
    "\xE2\x80\x8A",                              // U+2000 to U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",              // U+2028, U+2029
    "\xE2\x80\xAF",                              // U+202F
    "\xE2\x81\x9F",                              // U+205F
    "\xE3\x80\x80",                              // U+3000
};

// Length of the white space character that `text` starts (or ends) with, 0 for none. UTF-8
// is self-synchronising, so a match at the end is a whole character.
size_t leading_white_space(std::string_view text) {
    for (std::string_view ws : kWhiteSpace)
        if (text.starts_with(ws)) return ws.size();
    return 0;
}
size_t trailing_white_space(std::string_view text) {
    for (std::string_view ws : kWhiteSpace)
        if (text.ends_with(ws)) return ws.size();
    return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (size_t n = leading_white_space(text)) text.remove_prefix(n);
    while (size_t n = trailing_white_space(text)) text.remove_suffix(n);
    return text;
}

std::string normalize_hotkey(std::string_view text) {
    std::string out;
    for (char c : trim_white_space(text)) {
        if (c == ' ') continue;
        if (c == '-') c = '_';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out.push_back(c);
    }
    if (out == "ralt" || out == "rightalt" || out == "alt_right" || out == "right_alt")
        return std::string(RIGHT_ALT);
    return out;
}

HotkeyStore& init_current_hotkey() {
    static HotkeyStore store{std::string(RIGHT_ALT)};
    return store;
}

Result<std::string> current_hotkey(HotkeyStore& store) { return store.read(); }

Result<std::string> get_hotkey(HotkeyStore& store) { return current_hotkey(store); }

Result<std::string> set_hotkey(const AppHandle& app, std::string_view value, HotkeyStore& store) {
    std::string n = normalize_hotkey(value);
    if (n.empty()) return fail("hotkey cannot be empty");
    auto changing = store.lock_changes();
    auto cur = current_hotkey(store);
    if (!cur) return fail(cur.error());

    GlobalShortcuts* shortcuts = app->global_shortcuts();
    KeyboardHook* hook = app->platform().keyboard_hook;
    const bool had_shortcut = cur.value() != RIGHT_ALT;
    // The key is taken while the previous shortcut still works: if another program holds the
    // key, the previous hotkey stays as it was.
    if (n == RIGHT_ALT && hook) {
        if (Status taken = hook->take_right_alt(true); !taken) {
            if (had_shortcut) (void)hook->take_right_alt(false);
            return fail(taken.error());
        }
    }
    if (had_shortcut && shortcuts) (void)shortcuts->unregister_shortcut(cur.value());
    if (n != RIGHT_ALT) {
        Status registered = shortcuts ? shortcuts->register_shortcut(trim_white_space(value))
                                      : Status(fail("global shortcuts are not available"));
        if (!registered) {
            // The store keeps the previous hotkey, so its shortcut must keep working.
            if (had_shortcut && shortcuts) (void)shortcuts->register_shortcut(cur.value());
            return fail("failed to register hotkey: " + registered.error());
        }
    }
    if (auto s = store.replace(n); !s) return fail(s.error());
    if (n != RIGHT_ALT && hook) (void)hook->take_right_alt(false);
    return n;
}

bool test_hotkey_conflict(const AppHandle& app, std::string_view value) {
    if (normalize_hotkey(value) == RIGHT_ALT) return false;
    GlobalShortcuts* shortcuts = app->global_shortcuts();
    if (!shortcuts) return true;
    std::string_view text = trim_white_space(value);
    if (!shortcuts->register_shortcut(text)) return true;
    (void)shortcuts->unregister_shortcut(text);
    return false;
}

}  // namespace pindle
