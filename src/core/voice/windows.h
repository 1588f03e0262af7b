#pragma once

#include <string>
#include <string_view>

#include "core/app/app_handle.h"
#include "core/result.h"

namespace pindle {

inline constexpr std::string_view SETTINGS_WINDOW = "settings";
inline constexpr std::string_view INDICATOR_WINDOW = "indicator";

struct IndicatorStatus {
    std::string phase;
    std::string message;
};

std::string serialize_indicator_status(const IndicatorStatus& status);

// The indicator's window, as the setup step builds it.
WindowSpec indicator_window_spec();

// Shows, unminimises and focuses the settings window, stopping at the first failure.
Status show_settings_window(const AppHandle& app);
// Shows the settings window, then tells the pages that setup is required.
Status request_setup(const AppHandle& app, std::string_view message);
// Emits the phase and places and shows the indicator; every failure is ignored.
void set_indicator_status(const AppHandle& app, std::string_view phase, std::string_view message);
void hide_indicator(const AppHandle& app);
Status create_indicator_window(const AppHandle& app);
// Puts the indicator at the bottom centre of its monitor's work area.
Status position_indicator(const AppHandle& app);

struct Point {
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// Where the 190 x 120 indicator goes on a work area at a scale factor, in physical pixels.
Point indicator_position(const WorkArea& area, double scale_factor);

}  // namespace pindle
