#include "core/app/setup.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/services/keyboard_hook.h"
#include "support/fake_app.h"

namespace pindle {
namespace {

using testing::FakeApp;

// A keyboard hook that logs its installation into the application's calls, so the order of
// all three steps shows in one list.
class LoggingHook : public KeyboardHook {
public:
    LoggingHook(FakeApp& app, bool fails) : m_app(app), m_fails(fails) {}
    Result<void*> install(HookProc) override {
        m_app.calls.push_back("install_hook");
        if (m_fails) return fail("hook refused");
        return static_cast<void*>(this);
    }

private:
    FakeApp& m_app;
    bool m_fails;
};

// The three steps as the fake saw them, in order, without the indicator's finishing touches.
std::vector<std::string> steps(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out), [](const std::string& c) {
        return c == "build_window indicator" || c == "build_tray" || c == "install_hook";
    });
    return out;
}

enum class Hook { works, fails, absent };

// Runs in its own executable: the hook keeps the first application handle of the process.
TEST(SetupApp, OrderAndFailureRules) {
    struct Case {
        const char* label;
        const char* failing;  // fake operation that fails with `error`, or "" for none
        Hook hook;
        std::string error;  // "" when setup_app succeeds
        std::vector<std::string> steps;
        bool indicator_made;
        bool tray_built;
    };
    const std::vector<std::string> all = {"build_window indicator", "build_tray", "install_hook"};
    const Case cases[] = {
        {"all succeed", "", Hook::works, "", all, true, true},
        {"indicator fails", "build_window", Hook::works, "no indicator",
         {"build_window indicator"}, false, false},
        {"tray fails", "build_tray", Hook::works, "no tray",
         {"build_window indicator", "build_tray"}, true, false},
        {"hook fails", "", Hook::fails, "", all, true, true},
        {"no hook on this platform", "", Hook::absent, "",
         {"build_window indicator", "build_tray"}, true, true},
    };
    for (const Case& c : cases) {
        auto app = FakeApp::make();
        if (*c.failing) app->failures[c.failing] = c.error;
        LoggingHook hook(*app, c.hook == Hook::fails);
        if (c.hook != Hook::absent) app->services.keyboard_hook = &hook;

        Status status = setup_app(app);

        EXPECT_EQ(status.ok(), c.error.empty()) << c.label;
        EXPECT_EQ(status.error(), c.error) << c.label;
        EXPECT_EQ(steps(app->calls), c.steps) << c.label;
        EXPECT_EQ(app->has_window("indicator"), c.indicator_made) << c.label;
        EXPECT_EQ(app->tray.has_value(), c.tray_built) << c.label;
    }
}

}  // namespace
}  // namespace pindle
