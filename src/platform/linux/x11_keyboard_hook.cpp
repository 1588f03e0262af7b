#include "platform/linux/x11_keyboard_hook.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include <xcb/xcb.h>
#include <xcb/xinput.h>
// xkb.h names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace pindle {

namespace {

constexpr uint32_t KEY_MASK = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS |
                              XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE |
                              XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;

// A take waits no longer for the hook's thread, should its connection be stuck.
constexpr auto TAKE_ANSWER_BOUND = std::chrono::seconds(3);

constexpr const char* HELD = "another program holds the right Alt key";
constexpr const char* LOST = "the keyboard hook lost its X connection";

// Request sequence numbers (and counts of asks) wrap; `a` came before `b`.
bool before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

// The keycode whose XKB key name is RALT, or 0.
uint8_t right_alt_of(xcb_connection_t* conn) {
    auto* use = xcb_xkb_use_extension_reply(conn, xcb_xkb_use_extension(conn, 1, 0), nullptr);
    const bool xkb = use && use->supported;
    std::free(use);
    if (!xkb) return 0;
    auto* names = xcb_xkb_get_names_reply(
        conn, xcb_xkb_get_names(conn, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_NAME_DETAIL_KEY_NAMES),
        nullptr);
    if (!names) return 0;
    uint8_t found = 0;
    xcb_xkb_get_names_value_list_t list{};
    xcb_xkb_get_names_value_list_unpack(xcb_xkb_get_names_value_list(names), names->nTypes,
                                        names->indicators, names->virtualMods, names->groupNames,
                                        names->nKeys, names->nKeyAliases, names->nRadioGroups,
                                        names->which, &list);
    for (int i = 0; list.keyNames && i < names->nKeys && !found; ++i)
        if (std::memcmp(list.keyNames[i].name, "RALT", 4) == 0)
            found = static_cast<uint8_t>(names->firstKey + i);
    std::free(names);
    return found;
}

}  // namespace

X11KeyboardHook::X11KeyboardHook(const char* display) { m_conn = xcb_connect(display, nullptr); }

X11KeyboardHook::~X11KeyboardHook() {
    if (m_thread.joinable()) {
        m_stop = true;
        wake();
        m_thread.join();
    }
    if (m_wake >= 0) close(m_wake);
    xcb_disconnect(m_conn);
}

Result<void*> X11KeyboardHook::install(HookProc proc) {
    if (m_proc) return fail("keyboard hook is installed already");
    auto started = start(proc);
    std::lock_guard lock(m_answer_mutex);
    m_install = started ? std::string() : started.error();
    return started;
}

Result<void*> X11KeyboardHook::start(HookProc proc) {
    if (xcb_connection_has_error(m_conn)) return fail("cannot connect to the X display");
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_conn, &xcb_input_id);
    if (!ext || !ext->present) return fail("the X server has no XInput extension");
    m_xi_opcode = ext->major_opcode;
    auto* version = xcb_input_xi_query_version_reply(
        m_conn, xcb_input_xi_query_version(m_conn, 2, 2), nullptr);
    const bool xi2 = version && (version->major_version > 2 ||
                                 (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!xi2) return fail("the X server has no XInput 2.1");

    m_right_alt = right_alt_of(m_conn);
    if (!m_right_alt) return fail("the keymap has no right Alt key");

    auto* devices = xcb_input_xi_query_device_reply(
        m_conn, xcb_input_xi_query_device(m_conn, XCB_INPUT_DEVICE_ALL), nullptr);
    if (devices) {
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem;
             xcb_input_xi_device_info_next(&it)) {
            std::string_view name(xcb_input_xi_device_info_name(it.data),
                                  static_cast<size_t>(xcb_input_xi_device_info_name_length(it.data)));
            if (name.find("XTEST") != std::string_view::npos)
                m_xtest_devices.push_back(it.data->deviceid);
            if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD && !m_keyboard)
                m_keyboard = it.data->deviceid;
        }
        std::free(devices);
    }
    if (!m_keyboard) return fail("the X server has no keyboard");

    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;

    // Nothing is asked of the server before the thread runs, so a failure here leaves no grab
    // on a connection that nobody would read.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return fail("cannot start the keyboard hook's thread");
    m_wake = wake;
    m_proc = proc;
    try {
        m_thread = std::thread([this] { serve(); });
    } catch (const std::system_error&) {
        m_proc = nullptr;
        m_wake = -1;
        close(wake);
        return fail("cannot start the keyboard hook's thread");
    }
    return static_cast<void*>(this);
}

Status X11KeyboardHook::take_right_alt(bool take) {
    uint32_t asked = 0;
    bool running = false;
    {
        std::lock_guard lock(m_answer_mutex);
        m_take = take;
        asked = ++m_asked;
        // Failed as a refusal fails, so that the previous hotkey stays: the key could never work.
        if (take && m_install && !m_install->empty())
            return fail("the right Alt key cannot be used: " + *m_install);
        running = m_install.has_value();
    }
    wake();
    // Before installation the thread takes the key once it runs.
    if (!take || !running) return Ok{};
    std::unique_lock lock(m_answer_mutex);
    m_answer_cv.wait_for(lock, TAKE_ANSWER_BOUND,
                         [&] { return m_ended || !before(m_answered, asked); });
    if (before(m_answered, asked)) return fail(m_ended ? LOST : "the keyboard hook does not answer");
    if (m_answer == Answer::lost) return fail(LOST);
    if (m_answer == Answer::refused) return fail(HELD);
    return Ok{};
}

void X11KeyboardHook::answer(uint32_t asked, Answer what) {
    {
        std::lock_guard lock(m_answer_mutex);
        m_answered = asked;
        m_answer = what;
    }
    m_answer_cv.notify_all();
}

void X11KeyboardHook::wake() {
    const uint64_t one = 1;
    if (const int fd = m_wake; fd >= 0 && write(fd, &one, sizeof one) < 0) {
        // The counter is full: the thread is woken already.
    }
}

// Raw events reach us whoever holds the keyboard; those that come while we hold it arrive
// through the grab's own mask.
void X11KeyboardHook::select_raw(uint32_t mask) {
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } raw{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, mask};
    xcb_input_xi_select_events(m_conn, m_root, 1, &raw.head);
}

void X11KeyboardHook::serve() {
    // A request written after the server has gone would raise SIGPIPE, which ends the whole
    // process; blocked on this thread, the write fails and the connection reports its error.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int fd = xcb_get_file_descriptor(m_conn);
    while (!m_stop && !xcb_connection_has_error(m_conn)) {
        // The events first, then the grab as last asked: a change asked for during a hold is
        // followed once the events have ended it. A grab waits for its reply, so the events
        // queued meanwhile are served before waiting again.
        do {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
                auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
                if ((event->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == m_xi_opcode) {
                    if (ge->event_type == XCB_INPUT_KEY_PRESS) on_key(event, true);
                    else if (ge->event_type == XCB_INPUT_KEY_RELEASE) on_key(event, false);
                    else if (ge->event_type == XCB_INPUT_RAW_KEY_PRESS) on_raw_key(event, true);
                    else if (ge->event_type == XCB_INPUT_RAW_KEY_RELEASE) on_raw_key(event, false);
                }
                std::free(event);
            }
        } while (follow_take());
        xcb_flush(m_conn);
        pollfd p[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents) {
            uint64_t count = 0;
            if (read(m_wake, &count, sizeof count) < 0) {
                // Nothing was pending.
            }
        }
    }
    m_key = Key::free;
    {
        std::lock_guard lock(m_answer_mutex);
        m_ended = true;
    }
    m_answer_cv.notify_all();
}

// Grabs the key or lets go of it as last asked, and answers; true when there was a new ask to
// follow. A hold under way keeps the grab until the key's release has ended it.
bool X11KeyboardHook::follow_take() {
    uint32_t asked = 0;
    bool take = false;
    {
        std::lock_guard lock(m_answer_mutex);
        asked = m_asked;
        take = m_take;
        if (asked == m_answered) return false;  // this thread alone writes it
    }
    // During a hold of ours only a take can be followed: the key is ours already, so the take
    // is answered at once (it changes nothing). A let-go would drop the grab under the held
    // press, whose release would then reach the window alone; it waits for that release.
    if (m_holding && !(take && m_key == Key::ours)) return false;
    if (take && m_key != Key::ours) m_key = grab_right_alt();
    else if (!take && m_key != Key::free) let_go_of_right_alt();
    // The events served before this read the socket: a server that has gone is known by now.
    if (xcb_connection_has_error(m_conn)) answer(asked, Answer::lost);
    else answer(asked, take && m_key != Key::ours ? Answer::refused : Answer::taken);
    return true;
}

// The key's state after a grab tried from nobody's or another client's: unchanged when the
// connection has broken.
X11KeyboardHook::Key X11KeyboardHook::grab_right_alt() {
    const bool watching = m_key == Key::watched;
    // Raw releases from before the grab on, so that none after it is missed.
    if (!watching) select_raw(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE);

    if (bound_elsewhere()) return watch(watching);
    const uint32_t any_modifier = XCB_INPUT_MODIFIER_MASK_ANY;
    xcb_generic_error_t* error = nullptr;
    auto* grab = xcb_input_xi_passive_grab_device_reply(
        m_conn,
        xcb_input_xi_passive_grab_device(m_conn, XCB_CURRENT_TIME, m_root, XCB_NONE, m_right_alt,
                                         m_keyboard, 1, 1, XCB_INPUT_GRAB_TYPE_KEYCODE,
                                         XCB_INPUT_GRAB_MODE_22_SYNC, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                         0, &KEY_MASK, &any_modifier),
        &error);
    // No reply and no error: the connection has broken (the take answers so).
    if (!grab && !error) return m_key;
    // Refused when another client holds the key: it then stays theirs, and we watch it. The
    // reply lists the modifier combinations whose grab failed; ours is the only one, so a
    // refusal leaves no grab of ours behind and there is nothing to ungrab.
    const bool refused = !grab || grab->num_modifiers > 0 || error;
    std::free(grab);
    std::free(error);
    if (refused) return watch(watching);
    if (watching) select_raw(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE);
    return Key::ours;
}

// The server refuses a grab only for another client's grab of the same kind: a key binding
// (a core grab, as window managers and hotkey tools make) would lose the key to our XInput2
// grab unnoticed. A core grab of our own, let go of at once, asks whether there is one.
bool X11KeyboardHook::bound_elsewhere() {
    xcb_generic_error_t* error = xcb_request_check(
        m_conn, xcb_grab_key_checked(m_conn, 1, m_root, XCB_MOD_MASK_ANY, m_right_alt, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC));
    if (!error) {
        xcb_ungrab_key(m_conn, m_right_alt, m_root, XCB_MOD_MASK_ANY);
        return false;
    }
    std::free(error);
    return true;
}

// Refused: the key stays the other client's, and its raw presses are watched to try again.
X11KeyboardHook::Key X11KeyboardHook::watch(bool watching) {
    if (!watching) select_raw(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE);
    return Key::watched;
}

void X11KeyboardHook::let_go_of_right_alt() {
    const uint32_t any_modifier = XCB_INPUT_MODIFIER_MASK_ANY;
    xcb_input_xi_passive_ungrab_device(m_conn, m_root, m_right_alt, m_keyboard, 1,
                                       XCB_INPUT_GRAB_TYPE_KEYCODE, &any_modifier);
    select_raw(0);
    m_key = Key::free;
    // A grab of ours taken again after a slipped release would end with the next event.
    if (m_grabbed && m_active) xcb_input_xi_ungrab_device(m_conn, XCB_CURRENT_TIME, m_keyboard);
    m_grabbed = m_active = false;
    m_allow = 0;
}

bool X11KeyboardHook::injected(uint16_t source) const {
    return std::find(m_xtest_devices.begin(), m_xtest_devices.end(), source) !=
           m_xtest_devices.end();
}

HookAction X11KeyboardHook::decide(uint32_t keycode, uint16_t source, bool press) {
    KeyboardEvent translated{keycode == m_right_alt ? VK_RMENU_CODE : 0,
                             LLKHF_EXTENDED_FLAG | (injected(source) ? LLKHF_INJECTED_FLAG : 0)};
    // A grabbed event freezes the keyboard until it is answered, so every path answers: a
    // failing procedure counts as passing the event on.
    try {
        return m_proc(0, press ? MSG_SYSKEYDOWN : MSG_SYSKEYUP, &translated);
    } catch (...) {
        return HookAction::pass_on;
    }
}

// Hands us the keyboard's next event, frozen until answered.
void X11KeyboardHook::keep_frozen() {
    xcb_input_xi_allow_events(m_conn, XCB_CURRENT_TIME, m_keyboard,
                              XCB_INPUT_EVENT_MODE_SYNC_DEVICE, 0, XCB_NONE);
}

// Ends the grab and delivers the frozen event as if there had been none.
void X11KeyboardHook::replay() {
    xcb_input_xi_allow_events(m_conn, XCB_CURRENT_TIME, m_keyboard,
                              XCB_INPUT_EVENT_MODE_REPLAY_DEVICE, 0, XCB_NONE);
    m_grabbed = false;
    m_active = false;
}

// Takes the keyboard again after a replay, frozen from its next event on.
void X11KeyboardHook::regrab() {
    auto cookie = xcb_input_xi_grab_device(m_conn, m_root, XCB_CURRENT_TIME, XCB_NONE, m_keyboard,
                                           XCB_INPUT_GRAB_MODE_22_SYNC,
                                           XCB_INPUT_GRAB_MODE_22_ASYNC, 0, 1, &KEY_MASK);
    m_regrab = cookie.sequence;
    m_allow = xcb_input_xi_allow_events(m_conn, XCB_CURRENT_TIME, m_keyboard,
                                        XCB_INPUT_EVENT_MODE_SYNC_DEVICE, 0, XCB_NONE)
                  .sequence;
    auto* reply = xcb_input_xi_grab_device_reply(m_conn, cookie, nullptr);
    m_grabbed = m_active = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(reply);
}

// Key events reach us only through our grabs, each one frozen until answered (but a passive
// grab's closing release). The replay before a new grab plays the events queued behind the
// frozen one: a right-Alt press among them starts the passive grab again, and the keyboard's
// release after the new grab has then answered that press already, as swallowed.
void X11KeyboardHook::on_key(const void* event, bool press) {
    const auto* key = static_cast<const xcb_input_key_press_event_t*>(event);
    const bool answered = m_allow && before(key->full_sequence, m_allow);
    const HookAction action = decide(key->detail, key->sourceid, press);
    if (!m_grabbed) {
        // A passive grab's press: the grab holds the keyboard until the key's release.
        m_grabbed = true;
        m_active = false;
    }
    if (!m_holding) {
        if (press && action == HookAction::swallow) {
            m_holding = true;
            m_released = false;
            m_hold_source = key->sourceid;
            if (!answered) keep_frozen();
        } else if (!answered) {
            replay();
        }
        // An answered press that should have passed on is gone; the grab that took it ends
        // with the next event, replayed.
        return;
    }
    if (answered) return;  // a repeat of the held key, swallowed already
    const bool held_key = key->detail == m_right_alt && key->sourceid == m_hold_source;
    if (held_key && !press) {
        // A passive grab ends with the release, unfrozen; a grab of ours holds it frozen.
        if (m_active && action == HookAction::pass_on) replay();
        else if (m_active) xcb_input_xi_ungrab_device(m_conn, XCB_CURRENT_TIME, m_keyboard);
        m_grabbed = m_active = m_holding = false;
        return;
    }
    if (action == HookAction::swallow) {
        keep_frozen();
        return;
    }
    // Any other key goes to its window as the real event; then the keyboard is ours again
    // until the held key's release. If that release waits behind this key already, the replay
    // hands it on to the window too.
    replay();
    if (!m_released) {
        regrab();
        return;
    }
    decide(m_right_alt, m_hold_source, false);
    m_holding = false;
}

void X11KeyboardHook::on_raw_key(const void* event, bool press) {
    const auto* raw = static_cast<const xcb_input_raw_key_press_event_t*>(event);
    if (raw->detail != m_right_alt) return;
    if (m_key != Key::ours) {
        // The key is another client's (or no longer wanted): its events are none of the
        // procedure's business. Once they have let go, a grab tried at one of them is ours.
        if (m_take && m_key == Key::watched) m_key = grab_right_alt();
        return;
    }
    if (press) return;  // watched before the key was ours
    if (m_holding) {
        if (raw->sourceid != m_hold_source) return;
        // Made while our grab held the keyboard: the release itself comes through the grab,
        // after any events queued before it.
        if (m_grabbed && !(m_active && before(raw->full_sequence, m_regrab))) {
            m_released = true;
            return;
        }
    }
    // A release that went past us: the procedure still hears of it, though it cannot be
    // swallowed any more. A grab of ours that is left ends with the next event, replayed.
    decide(raw->detail, raw->sourceid, false);
    m_holding = false;
}

}  // namespace pindle
