#include "shell/display_check.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <xcb/xcb.h>

namespace pindle {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

Status x_display() {
    const std::string display = env("DISPLAY");
    if (display.empty()) return fail("no display found (DISPLAY is not set)");
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    if (error) return fail("cannot open display \"" + display + "\" (DISPLAY)");
    return Ok{};
}

Status wayland_display() {
    if (env("WAYLAND_DISPLAY").empty()) return fail("no display found (WAYLAND_DISPLAY is not set)");
    return Ok{};
}

// The plugin names of a QT_QPA_PLATFORM value: "name[:options]" entries separated by ';'.
std::vector<std::string> platform_names(std::string_view value) {
    std::vector<std::string> names;
    while (!value.empty()) {
        const size_t end = value.find(';');
        const std::string_view entry = value.substr(0, end);
        if (!entry.empty()) names.emplace_back(entry.substr(0, entry.find(':')));
        if (end == std::string_view::npos) break;
        value.remove_prefix(end + 1);
    }
    return names;
}

}  // namespace

Status check_display() {
    const std::string asked = env("QT_QPA_PLATFORM");
    // Without a choice Qt takes the X server, or Wayland when the session names one.
    const std::vector<std::string> names =
        asked.empty() ? std::vector<std::string>{"xcb", "wayland"} : platform_names(asked);
    Status first = fail("no display found (QT_QPA_PLATFORM names no platform)");
    for (size_t k = 0; k < names.size(); ++k) {
        Status s = Ok{};
        if (names[k] == "xcb") s = x_display();
        else if (names[k].rfind("wayland", 0) == 0) s = wayland_display();
        // Other plugins (offscreen, vnc, ...) need no display of ours; Qt reports their faults.
        if (s) return s;
        if (k == 0) first = s;
    }
    return first;
}

}  // namespace pindle
