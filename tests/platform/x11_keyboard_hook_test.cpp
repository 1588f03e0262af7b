#include "platform/linux/x11_keyboard_hook.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child_process.h"
#include "core/services/global_shortcuts.h"
#include "core/voice/hotkey.h"
#include "core/voice/keyboard_hook.h"
#include "core/voice/voice_toggle.h"
#include "support/fake_app.h"
#include "support/thread_start_failure.h"

namespace pindle {
namespace {

using ::testing::ElementsAre;
using testing::XServer;

constexpr uint8_t KEYCODE_A = 38;
constexpr uint8_t KEYCODE_B = 56;  // closes each round

// A focused window of another client on the nested display that records the key events it
// receives.
class TestWindow {
public:
    // `focus_changes`: the focus leaving and coming back are recorded too.
    explicit TestWindow(const std::string& display, bool focus_changes = false) {
        m_conn = xcb_connect(display.c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_window = xcb_generate_id(m_conn);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                              XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                              (focus_changes ? XCB_EVENT_MASK_FOCUS_CHANGE : 0);
        xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 200, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          &mask);
        xcb_map_window(m_conn, m_window);
        xcb_flush(m_conn);
        while (xcb_generic_event_t* e = xcb_wait_for_event(m_conn)) {
            const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
            std::free(e);
            if (mapped) break;
        }
        xcb_set_input_focus(m_conn, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
        // The focus events of taking the focus came before the reply.
        while (xcb_generic_event_t* e = xcb_poll_for_queued_event(m_conn)) std::free(e);
    }
    ~TestWindow() { xcb_disconnect(m_conn); }

    // Reads key events until the release of B, the closing key, has arrived.
    void read_until_closed() {
        if (!read_until("56 up")) {
            ADD_FAILURE() << "the closing key never reached the window";
            return;
        }
        seen.pop_back();
        seen.pop_back();
    }
    // Reads key events until `entry` is the last one seen; false after 10 s without events.
    bool read_until(const std::string& entry) {
        for (;;) {
            pollfd p{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) {
                const uint8_t type = e->response_type & 0x7f;
                auto* key = reinterpret_cast<xcb_key_press_event_t*>(e);
                if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
                    seen.push_back(std::to_string(key->detail) + (type == XCB_KEY_PRESS ? " down" : " up"));
                else if (type == XCB_FOCUS_OUT || type == XCB_FOCUS_IN)
                    seen.push_back(type == XCB_FOCUS_OUT ? "focus out" : "focus in");
                std::free(e);
                if (!seen.empty() && seen.back() == entry) return true;
            }
            if (poll(&p, 1, 10000) <= 0) return false;  // a safety bound only
        }
    }

    std::vector<std::string> seen;

private:
    xcb_connection_t* m_conn;
    xcb_window_t m_window;
};

// Counts the toggles the hook starts; the hook calls it from its own thread.
class CountingApp : public testing::FakeApp {
public:
    using FakeApp::spawn;
    void spawn(std::function<void()>, std::function<void(const std::string&)>) override { ++toggles; }
    std::atomic<int> toggles{0};
};

// Registers every shortcut, so that the hotkey commands can change the hotkey.
class AcceptingShortcuts : public GlobalShortcuts {
public:
    Status register_shortcut(std::string_view) override { return Ok{}; }
    Status unregister_shortcut(std::string_view) override { return Ok{}; }
    void set_handler(ShortcutHandler) override {}
};

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Polls `done` for up to 5 s.
template <class F>
bool eventually(F&& done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

// A Xephyr shown on a private Xvfb: keys sent to the Xephyr window arrive from its virtual
// keyboard (real input); xdotool on the Xephyr display itself injects them (XTEST).
class NestedDisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host = new XServer("Xvfb");
        nested = new XServer("Xephyr", host->display());
    }
    static void TearDownTestSuite() {
        delete nested;
        delete host;
    }
    void SetUp() override { ASSERT_FALSE(nested->display().empty()) << "Xephyr did not start"; }

    // xdotool commands, chained, each sent to the Xephyr window on the host display, then B
    // unless `close` is false; `options` go to every key command.
    void real_keys(const std::string& commands, bool close = true, const std::string& options = "") {
        const std::string id = output_of("DISPLAY=" + host->display() +
                                         " xdotool search --name 'Xephyr' | head -n1");
        ASSERT_FALSE(id.empty());
        std::string line = "DISPLAY=" + host->display() + " xdotool";
        std::string word;
        for (char c : commands + (close ? " key b " : " ")) {
            if (c != ' ') {
                word += c;
                continue;
            }
            if (word.empty()) continue;
            line += " " + word;
            if (word == "key" || word == "keydown" || word == "keyup") line += " --window " + id + options;
            word.clear();
        }
        ASSERT_EQ(testing::run_command(line), 0);
    }
    void injected_keys(const std::string& keys) {
        ASSERT_EQ(testing::run_command("DISPLAY=" + nested->display() + " xdotool key " + keys + " b"), 0);
    }

    static inline XServer* host = nullptr;
    static inline XServer* nested = nullptr;
};

// The hook installed as the setup step installs it, with the hotkey changed by its command.
class X11Hook : public NestedDisplay {
protected:
    static void SetUpTestSuite() {
        NestedDisplay::SetUpTestSuite();
        app = std::make_shared<CountingApp>();
        app->shortcuts = &shortcuts;
        hook = new X11KeyboardHook(nested->display().c_str());
        app->services.keyboard_hook = hook;
        install_right_alt_hook(app);
        installed = KEYBOARD_HOOK.load() == hook;
    }
    static void TearDownTestSuite() {
        delete hook;
        NestedDisplay::TearDownTestSuite();
    }
    void SetUp() override {
        NestedDisplay::SetUp();
        ASSERT_TRUE(installed);
        // Taken before the installation (and the hotkey command of the test before) ended.
        ASSERT_TRUE(hook->holds_right_alt());
        app->toggles = 0;
        RECORDING_ACTIVE = 0;
    }
    void TearDown() override { set_hotkey_and_wait("right_alt"); }

    // The hotkey command, then the hook's grab as it follows: the command answers once the
    // key is taken, but does not wait for the hook to let go of it.
    static void set_hotkey_and_wait(const char* value) {
        ASSERT_TRUE(set_hotkey(app, value));
        if (normalize_hotkey(value) == RIGHT_ALT) ASSERT_TRUE(hook->holds_right_alt());
        else ASSERT_TRUE(eventually([] { return !hook->holds_right_alt(); }));
    }
    // The toggles started, once those on their way have come.
    int toggles_after(int at_least) {
        for (int i = 0; i < 200 && app->toggles < at_least; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return app->toggles;
    }

    static inline AcceptingShortcuts shortcuts;
    static inline std::shared_ptr<CountingApp> app;
    static inline X11KeyboardHook* hook = nullptr;
    static inline bool installed = false;
};

TEST_F(X11Hook, FindsRightAltInTheKeymap) { EXPECT_EQ(hook->right_alt_keycode(), 108); }

TEST_F(X11Hook, RealRightAltIsSwallowedAndTogglesOncePerPress) {
    TestWindow window(nested->display());
    real_keys("key 108 key a key 108");
    window.read_until_closed();
    EXPECT_THAT(window.seen, ElementsAre("38 down", "38 up"));
    EXPECT_EQ(toggles_after(2), 2);
    EXPECT_FALSE(RIGHT_ALT_DOWN.load());
}

// Right Alt is let go only once the window has the last key typed while it was held: a release
// made while a typed key still waits for the hook's answer is played on with that key, before
// the keyboard is grabbed again, and reaches the window (the test below allows for it).
TEST_F(X11Hook, KeysTypedWhileRightAltIsHeldReachTheWindow) {
    struct Case {
        const char* keys;
        const char* typed;  // the window's last event before right Alt is let go
        const char* rest;
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases{
        {"keydown 108 key a", "38 up", "keyup 108", {"38 down", "38 up"}},
        {"keydown 108 key a key a key Return", "36 up", "keyup 108",
         {"38 down", "38 up", "38 down", "38 up", "36 down", "36 up"}},
        // A key pressed before right Alt and let go while it is held.
        {"keydown a keydown 108 keyup a", "38 up", "keyup 108", {"38 down", "38 up"}},
        // Right Alt let go while another key is still down.
        {"keydown 108 keydown a", "38 down", "keyup 108 keyup a", {"38 down", "38 up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        app->toggles = 0;
        TestWindow window(nested->display());
        real_keys(c.keys, false);
        ASSERT_TRUE(window.read_until(c.typed)) << "the typed keys never reached the window";
        real_keys(c.rest);
        window.read_until_closed();
        EXPECT_EQ(window.seen, c.seen);
        EXPECT_EQ(toggles_after(1), 1);
        EXPECT_FALSE(RIGHT_ALT_DOWN.load());
    }
}

// Without a pause between the keys, events queue up behind the one the hook is answering.
TEST_F(X11Hook, KeysAtFullSpeedAreAllDeliveredAndEachPressTogglesOnce) {
    constexpr int rounds = 40;
    std::string keys;
    for (int i = 0; i < rounds; ++i) keys += " keydown 108 keydown a keyup 108 keyup a";
    TestWindow window(nested->display());
    real_keys(keys, true, " --delay 0");
    window.read_until_closed();
    std::vector<std::string> typed;
    for (const std::string& e : window.seen) {
        // A release can slip past between a replay and the new grab; a press never.
        EXPECT_NE(e, "108 down");
        if (e != "108 up") typed.push_back(e);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < rounds; ++i) expected.insert(expected.end(), {"38 down", "38 up"});
    EXPECT_EQ(typed, expected);
    EXPECT_EQ(toggles_after(rounds), rounds);
    EXPECT_FALSE(RIGHT_ALT_DOWN.load());
}

TEST_F(X11Hook, InjectedRightAltReachesTheWindowAndTogglesNothing) {
    TestWindow window(nested->display());
    injected_keys("108 a");
    window.read_until_closed();
    EXPECT_THAT(window.seen, ElementsAre("108 down", "108 up", "38 down", "38 up"));
    EXPECT_EQ(toggles_after(0), 0);
}

TEST_F(X11Hook, WithAnotherHotkeyRightAltIsAnOrdinaryKeyAndTheFocusStays) {
    set_hotkey_and_wait("F9");
    {
        TestWindow window(nested->display(), true);
        real_keys("key 108 keydown 108 key a keyup 108");
        window.read_until_closed();
        // No grab: the window keeps the focus throughout.
        EXPECT_THAT(window.seen,
                    ElementsAre("108 down", "108 up", "108 down", "38 down", "38 up", "108 up"));
        EXPECT_EQ(toggles_after(0), 0);
    }
    set_hotkey_and_wait("right_alt");
    TestWindow window(nested->display());
    real_keys("key 108 key a");
    window.read_until_closed();
    EXPECT_THAT(window.seen, ElementsAre("38 down", "38 up"));
    EXPECT_EQ(toggles_after(1), 1);
}

TEST_F(X11Hook, AHotkeyChangedWhileRightAltIsHeldIsFollowedOnceItIsLetGo) {
    real_keys("keydown 108", false);
    ASSERT_TRUE(eventually([] { return RIGHT_ALT_DOWN.load(); }));
    ASSERT_TRUE(set_hotkey(app, "F9"));
    real_keys("keyup 108", false);
    // No other event comes after the release: the grab goes all the same.
    ASSERT_TRUE(eventually([] { return !hook->holds_right_alt(); }));
    TestWindow window(nested->display(), true);
    real_keys("key 108");
    window.read_until_closed();
    EXPECT_THAT(window.seen, ElementsAre("108 down", "108 up"));
    // The release came under the new hotkey and was passed on, as every right-Alt event since.
    EXPECT_EQ(toggles_after(0), 0);

    // The hold ended with that release: back at right Alt, a lone release toggles nothing.
    real_keys("keydown 108", false);
    set_hotkey_and_wait("right_alt");
    real_keys("keyup 108");
    EXPECT_EQ(toggles_after(0), 0);
}

TEST_F(X11Hook, AReleaseWithoutASwallowedPressTogglesOnlyWhileRecording) {
    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "idle");
        app->toggles = 0;
        RECORDING_ACTIVE = recording;
        set_hotkey_and_wait("F9");
        TestWindow window(nested->display());
        real_keys("keydown 108", false);  // passed on: another hotkey
        set_hotkey_and_wait("right_alt");
        real_keys("keyup 108");
        window.read_until_closed();
        // X has no grab of a release: the window has it, as it had the press.
        EXPECT_THAT(window.seen, ElementsAre("108 down", "108 up"));
        EXPECT_EQ(toggles_after(recording ? 1 : 0), recording ? 1 : 0);
    }
}

// Hooks of the test's own, on a display that no other hook grabs.
class X11HookInstall : public NestedDisplay {
protected:
    // A client that stays, so that the server does not reset when the last hook has gone.
    void SetUp() override {
        NestedDisplay::SetUp();
        m_stay = xcb_connect(nested->display().c_str(), nullptr);
    }
    void TearDown() override { xcb_disconnect(m_stay); }

    // Taps right Alt until a tap no longer reaches the window: a hook that watched the key
    // takes it at one of the taps once its holder has let go.
    void tap_until_swallowed() {
        for (int taps = 1;; ++taps) {
            ASSERT_LE(taps, 3) << "right Alt still reaches the window";
            TestWindow window(nested->display());
            real_keys("key 108");
            window.read_until_closed();
            if (window.seen.empty()) return;
        }
    }

private:
    xcb_connection_t* m_stay = nullptr;
};

TEST_F(X11HookInstall, AFailureLeavesRightAltAnOrdinaryKeyUntilAnInstallSucceeds) {
    struct Way {
        const char* what;
        std::function<void()> fail, mend;
    };
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    std::optional<testing::NoThreadsFromHere> no_threads;
    const Way ways[] = {
        {"no descriptor left",
         [&] {
             // The lowest free descriptor is past the limit.
             const int lowest = dup(0);
             close(lowest);
             rlimit none = files;
             none.rlim_cur = static_cast<rlim_t>(lowest);
             setrlimit(RLIMIT_NOFILE, &none);
         },
         [&] { setrlimit(RLIMIT_NOFILE, &files); }},
        {"no thread left", [&] { no_threads.emplace(); }, [&] { no_threads.reset(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        X11KeyboardHook hook(nested->display().c_str());
        ASSERT_TRUE(hook.take_right_alt(true));  // not installed yet: answered at once
        way.fail();
        auto failed = hook.install(&right_alt_hook_proc);
        way.mend();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), "cannot start the keyboard hook's thread");
        {
            // Had a grab been left behind, the press would freeze the keyboard for good.
            TestWindow window(nested->display());
            real_keys("key 108 key a");
            window.read_until_closed();
            EXPECT_THAT(window.seen, ElementsAre("108 down", "108 up", "38 down", "38 up"));
            EXPECT_FALSE(hook.holds_right_alt());
        }
        ASSERT_TRUE(hook.install(&right_alt_hook_proc));
        ASSERT_TRUE(eventually([&] { return hook.holds_right_alt(); }));
        TestWindow window(nested->display());
        real_keys("key 108 key a");
        window.read_until_closed();
        EXPECT_THAT(window.seen, ElementsAre("38 down", "38 up"));
    }
}

// Counts the events that each of two hooks hands to its procedure.
std::atomic<int> g_events[2];
template <int Hook>
HookAction counting_proc(int, uintptr_t, const KeyboardEvent*) {
    ++g_events[Hook];
    return HookAction::swallow;
}

TEST_F(X11HookInstall, ASecondHookIsRefusedRightAltAndTakesItOverOnceTheFirstIsGone) {
    const char* display = nested->display().c_str();
    const std::string held = "another program holds the right Alt key";
    g_events[0] = g_events[1] = 0;
    auto first = std::make_unique<X11KeyboardHook>(display);
    X11KeyboardHook second(display);
    ASSERT_TRUE(first->install(&counting_proc<0>));
    ASSERT_TRUE(first->take_right_alt(true));
    ASSERT_TRUE(second.install(&counting_proc<1>));
    EXPECT_EQ(second.take_right_alt(true).error(), held);
    EXPECT_FALSE(second.holds_right_alt());
    {
        TestWindow window(display);
        real_keys("key 108 key a");
        window.read_until_closed();
        EXPECT_THAT(window.seen, ElementsAre("38 down", "38 up"));
    }
    EXPECT_TRUE(eventually([] { return g_events[0] == 2; }));
    // Asked again, still refused; its thread has seen the tap's raw events by the answer, and
    // passed none of them to the procedure.
    EXPECT_EQ(second.take_right_alt(true).error(), held);
    EXPECT_EQ(g_events[1], 0);

    first.reset();
    tap_until_swallowed();
    EXPECT_TRUE(second.holds_right_alt());
    EXPECT_TRUE(eventually([] { return g_events[1] >= 2; }));
}

// A window manager's or hotkey tool's binding of right Alt is a core grab, which an XInput2
// grab does not collide with: it counts as held all the same, and is left its key.
TEST_F(X11HookInstall, AKeyBindingOfAnotherProgramHoldsRightAltUntilItIsGone) {
    const char* display = nested->display().c_str();
    xcb_connection_t* other = xcb_connect(display, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    ASSERT_EQ(xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_ANY, 108,
                                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)),
              nullptr);
    g_events[1] = 0;
    X11KeyboardHook hook(display);
    ASSERT_TRUE(hook.install(&counting_proc<1>));
    EXPECT_EQ(hook.take_right_alt(true).error(), "another program holds the right Alt key");
    {
        TestWindow window(display);
        real_keys("key 108 key a");
        window.read_until_closed();
        EXPECT_THAT(window.seen, ElementsAre("38 down", "38 up"));  // right Alt went to the binding
    }
    EXPECT_EQ(g_events[1], 0);
    EXPECT_FALSE(hook.holds_right_alt());

    xcb_disconnect(other);
    tap_until_swallowed();
    EXPECT_TRUE(hook.holds_right_alt());
}

// Right Alt can never work through a hook that failed to install: set as the hotkey, it is
// refused with why, and the previous hotkey stays.
TEST(X11HookWithoutServer, AFailedInstallationFailsEveryTakeAndThePreviousHotkeyStays) {
    const std::string no_display = "cannot connect to the X display";
    X11KeyboardHook hook(":999");
    EXPECT_EQ(hook.install(&right_alt_hook_proc).error(), no_display);
    EXPECT_EQ(hook.take_right_alt(true).error(), "the right Alt key cannot be used: " + no_display);

    auto app = std::make_shared<CountingApp>();
    AcceptingShortcuts shortcuts;
    app->shortcuts = &shortcuts;
    app->services.keyboard_hook = &hook;
    HotkeyStore store{"f9"};
    EXPECT_EQ(set_hotkey(app, "right_alt", store).error(),
              "the right Alt key cannot be used: " + no_display);
    EXPECT_EQ(store.read().value(), "f9");
}

// Whether the hook held the key or had let go of it, a take once the server has gone says so,
// never that another program holds the key.
TEST(X11HookWithoutServer, ATakeOnceTheServerHasGoneSaysTheConnectionIsLost) {
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "let go");
        auto server = std::make_unique<XServer>("Xvfb");
        ASSERT_FALSE(server->display().empty());
        X11KeyboardHook hook(server->display().c_str());
        ASSERT_TRUE(hook.install(&counting_proc<0>));
        ASSERT_TRUE(hook.take_right_alt(true));
        if (!held) {
            ASSERT_TRUE(hook.take_right_alt(false));
        }
        server.reset();
        EXPECT_EQ(hook.take_right_alt(true).error(), "the keyboard hook lost its X connection");
        EXPECT_FALSE(hook.holds_right_alt());
    }
}

}  // namespace
}  // namespace pindle
