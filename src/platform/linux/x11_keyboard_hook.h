#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/services/keyboard_hook.h"

struct xcb_connection_t;

namespace pindle {

// The right-Alt hook on X, on a connection and a thread of its own, so that the keyboard never
// waits behind the main thread.
//
// A synchronous XInput2 passive grab of the right-Alt key (the key the keymap names RALT) on
// the root window hands each press to the procedure. A swallowed press keeps the keyboard
// grabbed, frozen between events, so that the release is swallowed too; any other key that
// comes meanwhile is replayed to its window as the very event the device made (which ends the
// grab) and the grab is taken again. A passed-on press is replayed at once. Should the release
// slip through between a replay and the new grab, the raw release event (XInput2 raw events
// reach every listener) still ends the hold. Events from an XTEST device count as injected.
// The grab is held only while the hook is told to take the key; otherwise the connection
// asks the server for nothing and right Alt reaches the focused window untouched.
//
// Another client's grab of the key refuses ours, a key binding (a core grab) as well as
// another XInput2 grab; a grab that another client makes after ours is not noticed, and takes
// the key from us (the newest passive grab wins). While the refused key is still wanted, the
// hook selects raw key events (presses and releases of every key) on every master device,
// which reach every client whatever grabs exist, and at each right-Alt one tries the grab
// again (one round trip to the server). Until the grab holds, the key's events are the other
// client's (or the focused window's) and never reach the procedure. So after the other client
// lets go, the first right-Alt press still reaches the focused window: its raw event is what
// makes the hook try, and the grab comes too late for that press. The next press is ours.
class X11KeyboardHook final : public KeyboardHook {
public:
    explicit X11KeyboardHook(const char* display = nullptr);
    ~X11KeyboardHook() override;
    X11KeyboardHook(const X11KeyboardHook&) = delete;
    X11KeyboardHook& operator=(const X11KeyboardHook&) = delete;

    // Starts the hook's thread; the procedure is called there. Takes nothing from the desktop
    // itself: a failure leaves every key as it was, and is remembered for the takes after it.
    Result<void*> install(HookProc proc) override;
    // The hook's thread grabs or lets go of the key on its own connection; a hold under way
    // ends first. A take waits for the grab's answer, for a few seconds at most. After a
    // failed installation a take fails with its error, and once the connection has broken it
    // fails with that; neither is told as the key being held.
    Status take_right_alt(bool take) override;
    // Whether the grab of the key is held now.
    bool holds_right_alt() const { return m_key == Key::ours; }

    // The right-Alt keycode found in the keymap; 0 before installation.
    uint8_t right_alt_keycode() const { return m_right_alt; }

private:
    enum class Answer { taken, refused, lost };
    // Whose the key is: nobody's grab (not wanted), ours, or another client's while we want it
    // (then its raw presses are selected too, to try again).
    enum class Key : uint8_t { free, ours, watched };

    Result<void*> start(HookProc proc);
    void serve();
    bool follow_take();
    Key grab_right_alt();
    bool bound_elsewhere();
    Key watch(bool watching);
    void let_go_of_right_alt();
    void select_raw(uint32_t mask);
    void answer(uint32_t asked, Answer what);
    void wake();
    void on_key(const void* event, bool press);
    void on_raw_key(const void* event, bool press);
    HookAction decide(uint32_t keycode, uint16_t source, bool press);
    void keep_frozen();
    void replay();
    void regrab();
    bool injected(uint16_t source) const;

    xcb_connection_t* m_conn = nullptr;
    uint8_t m_xi_opcode = 0;
    uint16_t m_keyboard = 0;
    uint32_t m_root = 0;
    uint8_t m_right_alt = 0;
    std::vector<uint16_t> m_xtest_devices;
    HookProc m_proc = nullptr;

    // The hold of a swallowed press, touched by the hook's thread only.
    bool m_holding = false;
    bool m_grabbed = false;       // a grab of ours carries the keyboard
    bool m_active = false;        // that grab was taken again (not the passive one)
    bool m_released = false;      // the held key's raw release has come, its event not yet
    uint16_t m_hold_source = 0;   // the device that pressed the held key
    uint32_t m_regrab = 0;        // request sequences of the latest grab taken again and of
    uint32_t m_allow = 0;         // the release of the keyboard after it; 0: none

    // Asked from any thread, both set and read together under m_answer_mutex; the hook's
    // thread follows when woken.
    std::atomic<bool> m_take{false};
    std::atomic<uint32_t> m_asked{0};  // counts the calls of take_right_alt
    std::atomic<Key> m_key{Key::free};  // set by the hook's thread only
    std::atomic<bool> m_stop{false};

    // What the hook's thread answered, for the takes that wait.
    std::mutex m_answer_mutex;
    std::condition_variable m_answer_cv;
    uint32_t m_answered = 0;  // the latest count followed; written by the hook's thread only
    Answer m_answer = Answer::taken;
    bool m_ended = false;     // the thread has ended (its connection broke, or it was stopped)
    // How the latest installation went: none yet, "" when the thread runs, else its failure.
    std::optional<std::string> m_install;

    std::atomic<int> m_wake{-1};  // eventfd that wakes the thread
    std::thread m_thread;
};

}  // namespace pindle
