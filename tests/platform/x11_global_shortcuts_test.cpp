#include "platform/linux/x11_global_shortcuts.h"

#include <poll.h>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "child_process.h"
#include "core/voice/hotkey.h"
#include "core/voice/shortcut_registry.h"
#include "support/fake_app.h"

namespace pindle {
namespace {

using ::testing::ElementsAre;
using testing::XServer;

// A private Xvfb; keys are pressed in it with xdotool (XTEST).
class X11Shortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
        auto owned = std::make_unique<X11ShortcutGrabber>(server.display().c_str());
        grabber = owned.get();
        registry = std::make_unique<ShortcutRegistry>(std::move(owned));
        registry->set_handler([this](const Shortcut& s, ShortcutState state) {
            seen.push_back(shortcut_text_form(s) +
                           (state == ShortcutState::pressed ? " down" : " up"));
        });
    }

    // `keys` for xdotool key; with `raw`, a shell line run on the display.
    void press(const std::string& keys, bool raw = false) {
        const std::string line = raw ? keys : "xdotool key " + keys;
        ASSERT_EQ(testing::run_command("DISPLAY=" + server.display() + " sh -c '" + line + "'"), 0);
    }

    // Services the connection as the main loop would, until `last` has been seen.
    void pump_until(const std::string& last) {
        for (int rounds = 0; rounds < 200; ++rounds) {
            grabber->dispatch();
            if (!seen.empty() && seen.back() == last) return;
            pollfd p{grabber->fd(), POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;  // a safety bound only
        }
        FAIL() << "never saw " << last;
    }

    XServer server{"Xvfb"};
    X11ShortcutGrabber* grabber = nullptr;
    std::unique_ptr<ShortcutRegistry> registry;
    std::vector<std::string> seen;
};

TEST_F(X11Shortcuts, RegisteredFiresWithAnyLockStateUntilUnregistered) {
    ASSERT_TRUE(registry->register_shortcut("Ctrl+Shift+A"));
    ASSERT_TRUE(registry->register_shortcut("F8"));  // a marker that closes each round
    press("ctrl+shift+a F8");
    pump_until("F8 up");
    EXPECT_THAT(seen, ElementsAre("shift+control+KeyA down", "shift+control+KeyA up", "F8 down",
                                  "F8 up"));

    // CapsLock and NumLock on: the same shortcut.
    seen.clear();
    press("Caps_Lock Num_Lock ctrl+shift+a Caps_Lock Num_Lock F8");
    pump_until("F8 up");
    EXPECT_THAT(seen, ElementsAre("shift+control+KeyA down", "shift+control+KeyA up", "F8 down",
                                  "F8 up"));

    // Other modifiers are another shortcut.
    seen.clear();
    press("ctrl+a ctrl+shift+alt+a F8");
    pump_until("F8 up");
    EXPECT_THAT(seen, ElementsAre("F8 down", "F8 up"));

    ASSERT_TRUE(registry->unregister_shortcut("ctrl+shift+a"));
    seen.clear();
    press("ctrl+shift+a F8");
    pump_until("F8 up");
    EXPECT_THAT(seen, ElementsAre("F8 down", "F8 up"));
}

TEST_F(X11Shortcuts, HeldShortcutIsOnePressThroughTheServersAutoRepeat) {
    ASSERT_TRUE(registry->register_shortcut("Ctrl+Shift+A"));
    ASSERT_TRUE(registry->register_shortcut("F8"));
    // 1.5 s is three times the server's repeat delay: some 30 repeats of A.
    press("xdotool keydown ctrl+shift+a sleep 1.5 keyup a keyup shift+ctrl key F8", true);
    pump_until("F8 up");
    EXPECT_THAT(seen, ElementsAre("shift+control+KeyA down", "shift+control+KeyA up", "F8 down",
                                  "F8 up"));
}

TEST_F(X11Shortcuts, AnotherClientsGrabIsAConflict) {
    X11ShortcutGrabber other(server.display().c_str());
    ASSERT_TRUE(other.grab(parse_shortcut("ctrl+alt+t").value()));

    EXPECT_EQ(registry->register_shortcut("Ctrl+Alt+T").error(),
              "shortcut control+alt+KeyT is taken by another program");

    auto app = testing::FakeApp::make();
    app->shortcuts = registry.get();
    HotkeyStore store{"right_alt"};
    ASSERT_EQ(set_hotkey(app, "F9", store).value(), "f9");
    EXPECT_TRUE(test_hotkey_conflict(app, "ctrl+alt+t"));
    EXPECT_TRUE(test_hotkey_conflict(app, "F9"));  // ours already
    EXPECT_FALSE(test_hotkey_conflict(app, "ctrl+alt+y"));
    EXPECT_FALSE(test_hotkey_conflict(app, "ctrl+alt+y"));  // and nothing left behind

    // A refused change keeps the previous hotkey working.
    EXPECT_EQ(set_hotkey(app, "Ctrl+Alt+T", store).error(),
              "failed to register hotkey: shortcut control+alt+KeyT is taken by another program");
    EXPECT_EQ(get_hotkey(store).value(), "f9");
    press("F9");
    pump_until("F9 up");
    EXPECT_THAT(seen, ElementsAre("F9 down", "F9 up"));

    // Once the other client lets go, the shortcut can be had.
    ASSERT_TRUE(other.ungrab(parse_shortcut("ctrl+alt+t").value()));
    EXPECT_FALSE(test_hotkey_conflict(app, "ctrl+alt+t"));
}

TEST(X11ShortcutsWithoutServer, ReportsTheDisplay) {
    X11ShortcutGrabber grabber(":999");
    EXPECT_EQ(grabber.fd(), -1);
    EXPECT_EQ(grabber.grab(parse_shortcut("f9").value()).error(), "cannot connect to the X display");
}

}  // namespace
}  // namespace pindle
