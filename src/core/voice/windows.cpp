/*
 * Builds, places and updates the program's windows through the app handle: the hidden indicator is
 * created once, then each status change emits the phase to the pages, moves the indicator to the
 * bottom centre of its monitor and shows it. The settings window is only shown and focused, for
 * setup requests. Placement converts the indicator's logical size to physical pixels with
 * saturating, wrapping 32-bit arithmetic, so odd monitor values give a position rather than
 * undefined behaviour.
 */
#include "core/voice/windows.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace pindle {

namespace {

// Logical size, multiplied by each monitor's scale factor when placing.
constexpr double INDICATOR_WIDTH = 190;
constexpr double INDICATOR_HEIGHT = 120;

// Rounds halves away from zero and saturates to 32 bits; NaN becomes 0.
int32_t scaled_length(double logical, double scale) {
    double v = std::round(logical * scale);
    // A NaN or infinite scale factor, such as infinity times a logical size, can give NaN here.
    if (std::isnan(v)) return 0;
    // Compared in double because the 32-bit limits are exactly representable there, and casting an
    // out-of-range double would be undefined.
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Signed 32-bit arithmetic that wraps like the machine's, without undefined behaviour.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

}  // namespace

std::string serialize_indicator_status(const IndicatorStatus& status) {
    Json j;
    j["phase"] = status.phase;
    j["message"] = status.message;
    return j.dump();
}

WindowSpec indicator_window_spec() {
    WindowSpec spec;
    spec.label = std::string(INDICATOR_WINDOW);
    spec.page = "index.html?window=indicator";
    spec.title = "";
    spec.width = INDICATOR_WIDTH;
    spec.height = INDICATOR_HEIGHT;
    spec.visible = false;
    spec.resizable = false;
    spec.decorations = false;
    spec.transparent = true;
    spec.always_on_top = true;
    spec.skip_taskbar = true;
    spec.shadow = false;
    spec.focusable = false;
    return spec;
}

Status show_settings_window(const AppHandle& app) {
    // A missing settings window is reported, not built.
    if (!app->has_window(SETTINGS_WINDOW)) return fail("settings window is missing");
    if (auto s = app->show_window(SETTINGS_WINDOW); !s) return s;
    if (auto s = app->unminimize_window(SETTINGS_WINDOW); !s) return s;
    return app->focus_window(SETTINGS_WINDOW);
}

Status request_setup(const AppHandle& app, std::string_view message) {
    if (auto s = show_settings_window(app); !s) return s;
    // Emitted only once the settings window has been shown and focused.
    return app->emit("setup-required", Json(std::string(message)));
}

void set_indicator_status(const AppHandle& app, std::string_view phase, std::string_view message) {
    IndicatorStatus status{std::string(phase), std::string(message)};
    (void)app->emit("indicator-status", Json::parse(serialize_indicator_status(status)));
    // The status event goes out even when no indicator window exists; only placing and showing
    // need it.
    if (!app->has_window(INDICATOR_WINDOW)) return;
    (void)position_indicator(app);
    (void)app->show_window(INDICATOR_WINDOW);
}

void hide_indicator(const AppHandle& app) {
    if (app->has_window(INDICATOR_WINDOW)) (void)app->hide_window(INDICATOR_WINDOW);
}

Status create_indicator_window(const AppHandle& app) {
    // Calling again after the window exists does nothing.
    if (app->has_window(INDICATOR_WINDOW)) return Ok{};
    if (auto s = app->build_window(indicator_window_spec()); !s) return s;
    // Webview transparency is attempted only when the window's own transparent background was set.
    if (app->set_window_transparent_background(INDICATOR_WINDOW))
        (void)app->set_webview_transparent_background(INDICATOR_WINDOW);
    (void)app->set_ignore_cursor_events(INDICATOR_WINDOW, true);
    (void)position_indicator(app);
    // Once the window is built, the later steps' failures are ignored.
    return Ok{};
}

// For a work area at 0,0 of 1920 x 1040 and scale 1.5: w is 285, h is 180, spare is 1635, x is 817
// and y is 860.
Point indicator_position(const WorkArea& area, double scale_factor) {
    const int32_t w = scaled_length(INDICATOR_WIDTH, scale_factor);
    const int32_t h = scaled_length(INDICATOR_HEIGHT, scale_factor);
    // Negative when the work area is narrower than the indicator, which then overhangs both sides
    // equally.
    const int32_t spare = wrap(static_cast<int64_t>(static_cast<int32_t>(area.width)) - w);
    // Integer division truncates toward zero, so an odd spare leaves the extra pixel on the right.
    const int32_t x = wrap(int64_t{area.left} + spare / 2);
    // The indicator's bottom edge sits on the work area's bottom edge.
    const int32_t y = wrap(int64_t{area.top} + static_cast<int32_t>(area.height) - h);
    return {x, y};
}

Status position_indicator(const AppHandle& app) {
    if (!app->has_window(INDICATOR_WINDOW)) return fail("indicator window is missing");
    auto current = app->current_monitor(INDICATOR_WINDOW);
    // An error from current_monitor ends here; only an empty answer falls back to the primary,
    // then the first available monitor.
    if (!current) return fail(current.error());
    std::optional<Monitor> monitor = current.value();
    if (!monitor) {
        // A failing primary_monitor is treated like no primary.
        if (auto primary = app->primary_monitor(); primary) monitor = primary.value();
    }
    if (!monitor) {
        auto all = app->available_monitors();
        if (all && !all.value().empty()) monitor = all.value().front();
    }
    if (!monitor) return fail("no monitor available for indicator");
    const Point p = indicator_position(monitor->work_area, monitor->scale_factor);
    return app->set_window_position(INDICATOR_WINDOW, p.x, p.y);
}

}  // namespace pindle
