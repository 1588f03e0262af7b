#include "platform/linux/x11_keyboard_hook.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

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

// A focused window on the nested display that records the keycodes it receives.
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

    int fd() const { return xcb_get_file_descriptor(m_conn); }
    // Reads what has arrived; true once the release of A has.
    bool read() {
        bool done = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) {
            const uint8_t type = e->response_type & 0x7f;
            if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                auto* key = reinterpret_cast<xcb_key_press_event_t*>(e);
                seen.push_back(std::to_string(key->detail) + (type == XCB_KEY_PRESS ? " down" : " up"));
                if (type == XCB_KEY_RELEASE && key->detail == KEYCODE_A) done = true;
            }
            std::free(e);
        }
        return done;
    }

    std::vector<std::string> seen;

private:
    xcb_connection_t* m_conn;
    xcb_window_t m_window;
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
        app = testing::FakeApp::make();
        app->run_spawned_inline = false;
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
        app->spawned.clear();
        RECORDING_ACTIVE = 0;
    }
    void TearDown() override { ASSERT_TRUE(CURRENT_HOTKEY.replace("right_alt")); }

    void real_keys(const std::string& keys) {
        const std::string id = output_of("DISPLAY=" + host->display() +
                                         " xdotool search --name 'Xephyr' | head -n1");
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(testing::run_command("DISPLAY=" + host->display() + " xdotool key --window " +
                                       id + " " + keys),
                  0);
    }
    void injected_keys(const std::string& keys) {
        ASSERT_EQ(testing::run_command("DISPLAY=" + nested->display() + " xdotool key " + keys), 0);
    }
    // Services the hook as the main loop would until the window has had the closing A.
    void pump(TestWindow& window) {
        for (int rounds = 0; rounds < 200; ++rounds) {
            hook->dispatch();
            if (window.read()) return;
            pollfd p[2] = {{hook->fd(), POLLIN, 0}, {window.fd(), POLLIN, 0}};
            if (poll(p, 2, 10000) <= 0) break;  // a safety bound only
        }
        FAIL() << "the closing key never reached the window";
    }

    static inline XServer* host = nullptr;
    static inline XServer* nested = nullptr;
    static inline std::shared_ptr<testing::FakeApp> app;
    static inline X11KeyboardHook* hook = nullptr;
    static inline bool installed = false;
};

TEST_F(X11Hook, RealRightAltIsSwallowedAndTogglesOnce) {
    TestWindow window(nested->display());
    real_keys("108 a");
    pump(window);
    EXPECT_THAT(window.seen, ElementsAre("38 down", "38 up"));
    EXPECT_EQ(app->spawned.size(), 1u);
    EXPECT_FALSE(RIGHT_ALT_DOWN.load());
}

TEST_F(X11Hook, InjectedRightAltReachesTheWindowAndTogglesNothing) {
    TestWindow window(nested->display());
    injected_keys("108 a");
    pump(window);
    EXPECT_THAT(window.seen, ElementsAre("108 down", "108 up", "38 down", "38 up"));
    EXPECT_TRUE(app->spawned.empty());
}

TEST_F(X11Hook, WithAnotherHotkeyRightAltIsAnOrdinaryKey) {
    ASSERT_TRUE(CURRENT_HOTKEY.replace("f9"));
    TestWindow window(nested->display());
    real_keys("108 a");
    pump(window);
    EXPECT_THAT(window.seen, ElementsAre("108 down", "108 up", "38 down", "38 up"));
    EXPECT_TRUE(app->spawned.empty());
}

TEST(X11HookWithoutServer, InstallFails) {
    X11KeyboardHook hook(":999");
    EXPECT_EQ(hook.install(&right_alt_hook_proc).error(), "cannot connect to the X display");
}

}  // namespace
}  // namespace pindle
