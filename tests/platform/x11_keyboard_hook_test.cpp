#include "platform/linux/x11_keyboard_hook.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child_process.h"
#include "core/voice/hotkey.h"
#include "core/voice/keyboard_hook.h"
#include "core/voice/voice_toggle.h"
#include "support/fake_app.h"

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
    explicit TestWindow(const std::string& display) {
        m_conn = xcb_connect(display.c_str(), nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data;
        m_window = xcb_generate_id(m_conn);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                              XCB_EVENT_MASK_STRUCTURE_NOTIFY;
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
    }
    ~TestWindow() { xcb_disconnect(m_conn); }

    // Reads key events until the release of B, the closing key, has arrived.
    void read_until_closed() {
        for (;;) {
            pollfd p{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) {
                const uint8_t type = e->response_type & 0x7f;
                auto* key = reinterpret_cast<xcb_key_press_event_t*>(e);
                const bool closed = type == XCB_KEY_RELEASE && key->detail == KEYCODE_B;
                if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
                    seen.push_back(std::to_string(key->detail) + (type == XCB_KEY_PRESS ? " down" : " up"));
                std::free(e);
                if (closed) {
                    seen.pop_back();
                    seen.pop_back();
                    return;
                }
            }
            if (poll(&p, 1, 10000) <= 0) break;  // a safety bound only
        }
        ADD_FAILURE() << "the closing key never reached the window";
    }

    std::vector<std::string> seen;

private:
    xcb_connection_t* m_conn;
    xcb_window_t m_window;
};

// Counts the toggles the hook starts; the hook calls it from its own thread.
class CountingApp : public testing::FakeApp {
public:
    void spawn(std::function<void()>) override { ++toggles; }
    std::atomic<int> toggles{0};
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

// The hook in a Xephyr shown on a private Xvfb: keys sent to the Xephyr window arrive from its
// virtual keyboard (real input); xdotool on the Xephyr display itself injects them (XTEST).
class X11Hook : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host = new XServer("Xvfb");
        nested = new XServer("Xephyr", host->display());
        app = std::make_shared<CountingApp>();
        HOOK_APP_HANDLE.set_once(app);
        hook = new X11KeyboardHook(nested->display().c_str());
        auto handle = hook->install(&right_alt_hook_proc);
        if (!handle) std::fprintf(stderr, "install: %s\n", handle.error().c_str());
        installed = handle.ok();
    }
    static void TearDownTestSuite() {
        delete hook;
        delete nested;
        delete host;
    }
    void SetUp() override {
        ASSERT_FALSE(nested->display().empty()) << "Xephyr did not start";
        ASSERT_TRUE(installed);
        app->toggles = 0;
        RECORDING_ACTIVE = 0;
    }
    void TearDown() override { ASSERT_TRUE(CURRENT_HOTKEY.replace("right_alt")); }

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
    // The toggles started, once those on their way have come.
    int toggles_after(int at_least) {
        for (int i = 0; i < 200 && app->toggles < at_least; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return app->toggles;
    }

    static inline XServer* host = nullptr;
    static inline XServer* nested = nullptr;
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

TEST_F(X11Hook, KeysTypedWhileRightAltIsHeldReachTheWindow) {
    struct Case {
        const char* keys;
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases{
        {"keydown 108 key a keyup 108", {"38 down", "38 up"}},
        {"keydown 108 key a key a key Return keyup 108",
         {"38 down", "38 up", "38 down", "38 up", "36 down", "36 up"}},
        // A key pressed before right Alt and let go while it is held.
        {"keydown a keydown 108 keyup a keyup 108", {"38 down", "38 up"}},
        // Right Alt let go while another key is still down.
        {"keydown 108 keydown a keyup 108 keyup a", {"38 down", "38 up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        app->toggles = 0;
        TestWindow window(nested->display());
        real_keys(c.keys);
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

TEST_F(X11Hook, WithAnotherHotkeyRightAltIsAnOrdinaryKey) {
    ASSERT_TRUE(CURRENT_HOTKEY.replace("f9"));
    TestWindow window(nested->display());
    real_keys("key 108 keydown 108 key a keyup 108");
    window.read_until_closed();
    EXPECT_THAT(window.seen,
                ElementsAre("108 down", "108 up", "108 down", "38 down", "38 up", "108 up"));
    EXPECT_EQ(toggles_after(0), 0);
}

TEST_F(X11Hook, AReleaseWithoutASwallowedPressTogglesOnlyWhileRecording) {
    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording ? "recording" : "idle");
        app->toggles = 0;
        RECORDING_ACTIVE = recording;
        ASSERT_TRUE(CURRENT_HOTKEY.replace("f9"));
        TestWindow window(nested->display());
        real_keys("keydown 108", false);  // passed on: another hotkey
        ASSERT_TRUE(CURRENT_HOTKEY.replace("right_alt"));
        real_keys("keyup 108");
        window.read_until_closed();
        // X has no grab of a release: the window has it, as it had the press.
        EXPECT_THAT(window.seen, ElementsAre("108 down", "108 up"));
        EXPECT_EQ(toggles_after(recording ? 1 : 0), recording ? 1 : 0);
    }
}

TEST(X11HookWithoutServer, InstallFails) {
    X11KeyboardHook hook(":999");
    EXPECT_EQ(hook.install(&right_alt_hook_proc).error(), "cannot connect to the X display");
}

}  // namespace
}  // namespace pindle
