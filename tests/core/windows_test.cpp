/*
 * Tests the indicator and settings window helpers, starting with the pure geometry and JSON. It
 * then runs the window steps against a fake application whose calls list records each shell
 * operation in order and whose failures map makes a named operation fail. The cases fix which
 * steps stop at the first error, which fail quietly, and which monitor places the indicator.
 */
#include "core/voice/windows.h"

#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace pindle {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;

TEST(IndicatorPosition, BottomCentreOfTheWorkArea) {
    struct Case {
        WorkArea area;
        double scale;
        Point expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The 190 × 120 window is scaled and rounded, then x = left + (width − w) / 2 and y = top +
    // height − h. For the 1.25 row w = 238 and h = 150, so x = (1920 − 238) / 2 = 841 and y = 1032
    // − 150 = 882. The 1e300 row gives w = h = 2147483647, so x = (1920 − 2147483647) / 2,
    // truncated, and y = 1080 − 2147483647.
    const Case cases[] = {
        {{0, 0, 1920, 1040}, 1.0, {865, 920}},
        {{0, 0, 1920, 1032}, 1.25, {841, 882}},    // w 237.5 -> 238
        {{0, 0, 1920, 1080}, 1.5, {817, 900}},     // w 285, 1635 / 2 truncates
        {{1920, 0, 1920, 1080}, 1.5, {2737, 900}},  // a second screen keeps its origin
        {{0, 0, 3840, 2100}, 1.75, {1753, 1890}},  // w 332.5 -> 333, 3507 / 2 truncates
        {{-1920, 0, 1920, 1040}, 1.0, {-1055, 920}},
        {{0, 0, 180, 1040}, 1.0, {-5, 920}},       // (180 - 190) / 2 truncates toward zero
        {{100, 50, 1000, 700}, nan, {600, 750}},   // NaN sizes become 0
        {{0, 0, 1920, 1080}, 1e300, {-1073740863, -2147482567}},  // saturated sizes, wrapping sums
    };
    for (const Case& c : cases) {
        EXPECT_EQ(indicator_position(c.area, c.scale), c.expected)
            << c.area.left << "," << c.area.width << " @" << c.scale;
    }
}

TEST(IndicatorStatusJson, KeysInOrder) {
    EXPECT_EQ(serialize_indicator_status({"recording", "录音中"}),
              R"({"phase":"recording","message":"录音中"})");
    // The quote and the newline come out escaped, and phase precedes message.
    EXPECT_EQ(serialize_indicator_status({"a\"b", "\n"}), R"({"phase":"a\"b","message":"\n"})");
}

TEST(SettingsWindow, ShowUnminimiseFocusStopAtFirstFailure) {
    auto app = FakeApp::make();
    EXPECT_EQ(show_settings_window(app).error(), "settings window is missing");
    EXPECT_EQ(request_setup(app, "x").error(), "settings window is missing");
    // Without a settings window request_setup fails before emitting anything.
    EXPECT_TRUE(app->events.empty());

    app->windows = {"settings"};
    ASSERT_TRUE(show_settings_window(app));
    EXPECT_THAT(app->calls, ElementsAre("show settings", "unminimize settings", "focus settings"));

    app->calls.clear();
    app->failures["show"] = "cannot show";
    EXPECT_EQ(request_setup(app, "请先填写 ASR API Key").error(), "cannot show");
    // A failed show skips unminimize, focus and the emit.
    EXPECT_THAT(app->calls, ElementsAre("show settings"));
    EXPECT_TRUE(app->events.empty());

    app->failures.clear();
    ASSERT_TRUE(request_setup(app, "没有可用麦克风"));
    ASSERT_EQ(app->events.size(), 1u);
    EXPECT_EQ(app->events[0].name, "setup-required");
    EXPECT_EQ(app->events[0].payload, "没有可用麦克风");

    app->failures["emit"] = "emit failed";
    // With the window in place, an emit failure is what request_setup returns.
    EXPECT_EQ(request_setup(app, "m").error(), "emit failed");
}

TEST(IndicatorWindow, CreatedOnceHiddenAndClickThrough) {
    auto app = FakeApp::make();
    app->primary = std::optional<Monitor>{Monitor{{0, 0, 1920, 1040}, 1.0}};
    ASSERT_TRUE(create_indicator_window(app));
    ASSERT_TRUE(create_indicator_window(app));
    // The second call builds nothing, so exactly one spec is recorded.
    ASSERT_EQ(app->built.size(), 1u);
    const WindowSpec& spec = app->built[0];
    EXPECT_EQ(spec.page, "index.html?window=indicator");
    EXPECT_EQ(spec.width, 190);
    EXPECT_EQ(spec.height, 120);
    EXPECT_FALSE(spec.visible || spec.decorations || spec.focusable || spec.resizable || spec.shadow);
    EXPECT_TRUE(spec.transparent && spec.always_on_top && spec.skip_taskbar);
    EXPECT_THAT(app->calls, ElementsAre("build_window indicator", "window_background indicator",
                                        "webview_background indicator", "ignore_cursor indicator on",
                                        "move indicator 865,920"));
}

TEST(IndicatorWindow, LaterStepsFailQuietly) {
    auto app = FakeApp::make();
    app->failures = {{"window_background", "no"}, {"ignore_cursor", "no"}, {"move", "no"}};
    ASSERT_TRUE(create_indicator_window(app));
    // A failed window background skips the webview background step, yet creation goes on and still
    // succeeds.
    EXPECT_THAT(app->calls, ElementsAre("build_window indicator", "window_background indicator",
                                        "ignore_cursor indicator on"));  // no monitor: no move

    auto broken = FakeApp::make();
    broken->failures["build_window"] = "cannot build";
    // Only a failed build is reported to the caller.
    EXPECT_EQ(create_indicator_window(broken).error(), "cannot build");
}

TEST(IndicatorWindow, MonitorChoiceAndFallbacks) {
    const Monitor a{{0, 0, 1920, 1040}, 1.0};
    const Monitor b{{-1920, 0, 1920, 1040}, 1.0};
    auto app = FakeApp::make();
    EXPECT_EQ(position_indicator(app).error(), "indicator window is missing");
    app->windows = {"indicator"};
    // The window is checked before the monitors, so each missing piece has its own error.
    EXPECT_EQ(position_indicator(app).error(), "no monitor available for indicator");

    app->monitors = std::vector<Monitor>{b, a};
    ASSERT_TRUE(position_indicator(app));
    // With no current or primary monitor, the first monitor of the list is taken.
    EXPECT_EQ(app->calls.back(), "move indicator -1055,920");

    app->primary = fail("primary failed");  // ignored: falls through to the list
    ASSERT_TRUE(position_indicator(app));
    EXPECT_EQ(app->calls.back(), "move indicator -1055,920");

    app->primary = std::optional<Monitor>{a};
    ASSERT_TRUE(position_indicator(app));
    // A primary monitor is preferred to the list.
    EXPECT_EQ(app->calls.back(), "move indicator 865,920");

    app->current = std::optional<Monitor>{b};
    ASSERT_TRUE(position_indicator(app));
    // The current monitor is preferred to the primary.
    EXPECT_EQ(app->calls.back(), "move indicator -1055,920");

    // The monitor's own scale sizes the window: 285 x 180 physical pixels at 1.5.
    app->current = std::optional<Monitor>{Monitor{{0, 0, 1920, 1080}, 1.5}};
    ASSERT_TRUE(position_indicator(app));
    EXPECT_EQ(app->calls.back(), "move indicator 817,900");

    app->calls.clear();
    app->current = fail("current failed");  // no fallback then
    EXPECT_EQ(position_indicator(app).error(), "current failed");
    EXPECT_TRUE(app->calls.empty());
}

TEST(IndicatorStatusEvents, EmitsThenPlacesAndShows) {
    auto app = FakeApp::make();
    set_indicator_status(app, "recording", "录音中");
    ASSERT_EQ(app->events.size(), 1u);
    EXPECT_EQ(app->events[0].payload.dump(), R"({"phase":"recording","message":"录音中"})");
    // With no indicator window the status is emitted but nothing is moved or shown.
    EXPECT_THAT(app->calls, ElementsAre("emit indicator-status"));

    app->windows = {"indicator"};
    app->calls.clear();
    app->failures = {{"emit", "x"}};  // no monitor either: shown all the same
    set_indicator_status(app, "copied", "已复制");
    // The emit failure is dropped and the indicator is still shown.
    EXPECT_THAT(app->calls, ElementsAre("emit indicator-status", "show indicator"));
    hide_indicator(app);
    EXPECT_EQ(app->calls.back(), "hide indicator");
}

}  // namespace
}  // namespace pindle
