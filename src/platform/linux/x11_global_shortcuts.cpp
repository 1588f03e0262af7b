/*
 * Grabs global shortcuts on the X root window over xcb and reports their presses and releases to
 * one listener. A shortcut's key becomes a keysym, then the first keycode the keyboard map gives
 * for it, and its modifiers become core modifier bits. grab makes one passive grab for each
 * CapsLock/NumLock combination, so the shortcut fires whatever lock is on, and undoes the partial
 * set when the server refuses. dispatch runs when the connection's descriptor is readable; it
 * matches presses against m_grabs and keeps held keys in m_down, so auto-repeat is dropped and
 * each release pairs with its press.
 */
#include "platform/linux/x11_global_shortcuts.h"

#include <algorithm>
#include <cstdlib>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace pindle {

namespace {

// The ranges are tested in order, so this holds only while letters, digits and F1 to F24 each lie
// contiguous in KeyCode, in that order; KeyC, two past KeyA, gives XK_a + 2, the keysym of c.
uint32_t keysym_of(KeyCode key) {
    const int k = static_cast<int>(key);
    if (key <= KeyCode::KeyZ) return XK_a + static_cast<uint32_t>(k - static_cast<int>(KeyCode::KeyA));
    if (key <= KeyCode::Digit9)
        return XK_0 + static_cast<uint32_t>(k - static_cast<int>(KeyCode::Digit0));
    if (key <= KeyCode::F24) return XK_F1 + static_cast<uint32_t>(k - static_cast<int>(KeyCode::F1));
    // Both ends are checked because the numpad digits come after the ranges above.
    if (key >= KeyCode::Numpad0 && key <= KeyCode::Numpad9)
        return XK_KP_0 + static_cast<uint32_t>(k - static_cast<int>(KeyCode::Numpad0));
    switch (key) {
        case KeyCode::Space: return XK_space;
        case KeyCode::Enter: return XK_Return;
        case KeyCode::Tab: return XK_Tab;
        case KeyCode::Escape: return XK_Escape;
        case KeyCode::Backspace: return XK_BackSpace;
        case KeyCode::Delete: return XK_Delete;
        case KeyCode::Insert: return XK_Insert;
        case KeyCode::Home: return XK_Home;
        case KeyCode::End: return XK_End;
        case KeyCode::PageUp: return XK_Prior;
        case KeyCode::PageDown: return XK_Next;
        case KeyCode::ArrowUp: return XK_Up;
        case KeyCode::ArrowDown: return XK_Down;
        case KeyCode::ArrowLeft: return XK_Left;
        case KeyCode::ArrowRight: return XK_Right;
        case KeyCode::Minus: return XK_minus;
        case KeyCode::Equal: return XK_equal;
        case KeyCode::Comma: return XK_comma;
        case KeyCode::Period: return XK_period;
        case KeyCode::Slash: return XK_slash;
        case KeyCode::Backslash: return XK_backslash;
        case KeyCode::Semicolon: return XK_semicolon;
        case KeyCode::Quote: return XK_apostrophe;
        case KeyCode::Backquote: return XK_grave;
        case KeyCode::BracketLeft: return XK_bracketleft;
        case KeyCode::BracketRight: return XK_bracketright;
        case KeyCode::NumpadAdd: return XK_KP_Add;
        case KeyCode::NumpadSubtract: return XK_KP_Subtract;
        case KeyCode::NumpadMultiply: return XK_KP_Multiply;
        case KeyCode::NumpadDivide: return XK_KP_Divide;
        case KeyCode::NumpadDecimal: return XK_KP_Decimal;
        case KeyCode::NumpadEnter: return XK_KP_Enter;
        case KeyCode::PrintScreen: return XK_Print;
        case KeyCode::ScrollLock: return XK_Scroll_Lock;
        case KeyCode::Pause: return XK_Pause;
        // A key with no keysym here gets 0, which native reports as no key on this keyboard.
        default: return 0;
    }
}

// Alt is taken as Mod1 and Super as Mod4; Ctrl+Shift gives 0x04 | 0x01 = 0x05.
uint16_t modifier_mask(uint8_t modifiers) {
    uint16_t mask = 0;
    if (modifiers & MODIFIER_SHIFT) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MODIFIER_CONTROL) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MODIFIER_ALT) mask |= XCB_MOD_MASK_1;
    if (modifiers & MODIFIER_SUPER) mask |= XCB_MOD_MASK_4;
    return mask;
}

}  // namespace

X11ShortcutGrabber::X11ShortcutGrabber(const char* display) {
    m_conn = xcb_connect(display, nullptr);
    // On a failed connection the constructor stops here; native then fails and fd gives -1.
    if (xcb_connection_has_error(m_conn)) return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    m_symbols = xcb_key_symbols_alloc(m_conn);

    // The server's auto-repeat then sends only presses while a key is held, no release between
    // them, so the real release is known.
    auto* xkb = xcb_xkb_use_extension_reply(m_conn, xcb_xkb_use_extension(m_conn, 1, 0), nullptr);
    if (xkb && xkb->supported) {
        const uint32_t detectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        std::free(xcb_xkb_per_client_flags_reply(
            m_conn,
            xcb_xkb_per_client_flags(m_conn, XCB_XKB_ID_USE_CORE_KBD, detectable, detectable, 0, 0, 0),
            nullptr));
    }
    std::free(xkb);

    // Grabs match the modifier state exactly, so each is also made with NumLock on.
    xcb_keycode_t* num_lock = xcb_key_symbols_get_keycode(m_symbols, XK_Num_Lock);
    auto* map = xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr);
    if (map && num_lock) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
        for (int mod = 0; mod < 8; ++mod)
            for (int i = 0; i < map->keycodes_per_modifier; ++i)
                for (xcb_keycode_t* k = num_lock; *k != XCB_NO_SYMBOL; ++k)
                    if (codes[mod * map->keycodes_per_modifier + i] == *k)
                        m_num_lock = static_cast<uint16_t>(1u << mod);
    }
    std::free(map);
    std::free(num_lock);
}

X11ShortcutGrabber::~X11ShortcutGrabber() {
    if (m_symbols) xcb_key_symbols_free(m_symbols);
    xcb_disconnect(m_conn);
}

// With NumLock at 0x10 this gives {0, 0x02, 0x10, 0x12}; without a NumLock modifier, only none and
// CapsLock.
std::vector<uint16_t> X11ShortcutGrabber::lock_variants() const {
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (m_num_lock) {
        variants.push_back(m_num_lock);
        variants.push_back(static_cast<uint16_t>(m_num_lock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

Result<X11ShortcutGrabber::Grab> X11ShortcutGrabber::native(const Shortcut& shortcut) {
    if (xcb_connection_has_error(m_conn)) return fail("cannot connect to the X display");
    const uint32_t keysym = keysym_of(shortcut.key);
    xcb_keycode_t* codes = keysym ? xcb_key_symbols_get_keycode(m_symbols, keysym) : nullptr;
    // When several keys give the keysym, only the first keycode is grabbed.
    const xcb_keycode_t keycode = codes ? codes[0] : XCB_NO_SYMBOL;
    std::free(codes);
    if (keycode == XCB_NO_SYMBOL)
        return fail("no key for " + std::string(key_code_name(shortcut.key)) + " on this keyboard");
    return Grab{shortcut, keycode, modifier_mask(shortcut.modifiers)};
}

// Ctrl+Shift+F5 (0x05) with NumLock at 0x10 makes grabs at 0x05, 0x07, 0x15 and 0x17. The shortcut
// is recorded only after every variant succeeded.
Status X11ShortcutGrabber::grab(const Shortcut& shortcut) {
    auto g = native(shortcut);
    if (!g) return fail(g.error());
    std::vector<uint16_t> done;
    for (uint16_t lock : lock_variants()) {
        const uint16_t mods = static_cast<uint16_t>(g.value().modifiers | lock);
        // Checked one by one: a refusal must be known here, not as a later error event.
        xcb_generic_error_t* error = xcb_request_check(
            m_conn, xcb_grab_key_checked(m_conn, 0, m_root, mods, g.value().keycode,
                                         XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            const uint8_t code = error->error_code;
            std::free(error);
            // Releases the variants already grabbed, so a refusal leaves no partial grab; the
            // flush sends these unchecked requests at once.
            for (uint16_t m : done) xcb_ungrab_key(m_conn, g.value().keycode, m_root, m);
            xcb_flush(m_conn);
            // XCB_ACCESS means another client already holds this key and modifier combination.
            if (code == XCB_ACCESS) return fail(shortcut_taken_error(shortcut));
            return fail("cannot grab " + shortcut_text_form(shortcut) + ": X error " +
                        std::to_string(code));
        }
        done.push_back(mods);
    }
    m_grabs.push_back(g.value());
    return Ok{};
}

// Each ungrab is checked and its error dropped, so no error event comes later; the entry leaves
// m_grabs whatever the server answered.
Status X11ShortcutGrabber::ungrab(const Shortcut& shortcut) {
    auto it = std::find_if(m_grabs.begin(), m_grabs.end(),
                           [&](const Grab& g) { return g.shortcut == shortcut; });
    if (it == m_grabs.end()) return fail("shortcut " + shortcut_text_form(shortcut) + " is not grabbed");
    for (uint16_t lock : lock_variants()) {
        xcb_generic_error_t* error = xcb_request_check(
            m_conn, xcb_ungrab_key_checked(m_conn, it->keycode, m_root,
                                           static_cast<uint16_t>(it->modifiers | lock)));
        std::free(error);
    }
    m_grabs.erase(it);
    return Ok{};
}

void X11ShortcutGrabber::set_listener(ShortcutHandler listener) { m_listener = std::move(listener); }

int X11ShortcutGrabber::fd() const {
    return xcb_connection_has_error(m_conn) ? -1 : xcb_get_file_descriptor(m_conn);
}

void X11ShortcutGrabber::dispatch() {
    // Drains xcb's queue too: events read during a checked request wait there, and the next
    // readable moment (at the latest the key's release) delivers them.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
        // The top bit only marks events sent by another client, so it is masked off before
        // comparing types.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            const uint16_t locks = static_cast<uint16_t>(XCB_MOD_MASK_LOCK | m_num_lock);
            // The lock bits are taken off so the state compares with the grab's base mask, and &
            // 0xff drops the pointer button bits; Ctrl with NumLock on, state 0x14, gives 0x04.
            const uint16_t mods = static_cast<uint16_t>(key->state & ~locks & 0xff);
            // A press of a key still down is the server's auto-repeat: one press, one event.
            const bool repeat = std::any_of(m_down.begin(), m_down.end(),
                                            [&](const Grab& g) { return g.keycode == key->detail; });
            for (const Grab& g : m_grabs) {
                // The first grab that matches wins, and only that one goes to m_down.
                if (!repeat && g.keycode == key->detail && g.modifiers == mods) {
                    m_down.push_back(g);
                    if (m_listener) m_listener(g.shortcut, ShortcutState::pressed);
                    break;
                }
            }
        } else if (type == XCB_KEY_RELEASE) {
            // The grab lasts until the key's release, whatever modifiers were let go first.
            auto* key = reinterpret_cast<xcb_key_release_event_t*>(event);
            // The release is matched by keycode alone, since the modifiers may already have been
            // let go.
            auto it = std::find_if(m_down.begin(), m_down.end(),
                                   [&](const Grab& g) { return g.keycode == key->detail; });
            if (it != m_down.end()) {
                const Shortcut shortcut = it->shortcut;
                m_down.erase(it);
                if (m_listener) m_listener(shortcut, ShortcutState::released);
            }
        }
        // Every event from xcb_poll_for_event is freed here, handled or not.
        std::free(event);
    }
}

}  // namespace pindle
