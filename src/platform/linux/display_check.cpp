#include "platform/linux/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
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

// What Qt itself takes from the command line before it loads a platform plugin.
struct Arguments {
    std::optional<std::string> platform;  // -platform name[:options][;name...]
    std::optional<std::string> display;   // -display, read by the X11 plugin
};

Arguments read_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || argv[i][0] != '-') continue;
        std::string_view arg = argv[i];
        if (arg.size() > 1 && arg[1] == '-') arg.remove_prefix(1);  // Qt reads --name as -name
        const bool has_value = i + 1 < argc && argv[i + 1];
        if (arg == "-platform") {
            if (has_value) args.platform = argv[++i];
        } else if (arg == "-display") {
            if (has_value) args.display = argv[++i];
        } else if (arg == "-platformpluginpath" || arg == "-platformtheme" || arg == "-qwindowgeometry" ||
                   arg == "-qwindowtitle" || arg == "-qwindowicon" || arg == "-geometry" || arg == "-title" ||
                   arg == "-icon" || arg == "-name" || arg == "-visual") {
            ++i;  // an option's value is never itself an option
        }
    }
    return args;
}

// The check's own connection, kept until Qt has one: an X server whose last client leaves
// resets, and refuses a connection that comes meanwhile.
xcb_connection_t* held_connection = nullptr;

Status x_display(const Arguments& args) {
    const bool from_argument = args.display.has_value();
    const std::string display = from_argument ? *args.display : env("DISPLAY");
    if (display.empty()) return fail("no display found (DISPLAY is not set)");
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return fail("cannot open display \"" + display + "\" (" + (from_argument ? "-display" : "DISPLAY") + ")");
    }
    end_display_check();
    held_connection = connection;
    // The program's own X connections (the keyboard hook, the shortcuts) and the programs it
    // starts find the display in DISPLAY: the one named to Qt is theirs too.
    if (from_argument) setenv("DISPLAY", display.c_str(), 1);
    return Ok{};
}

// The compositor's socket as the Wayland client library finds it: a socket handed over in
// WAYLAND_SOCKET, else WAYLAND_DISPLAY (wayland-0 when unset), a path of its own when absolute,
// else a name in XDG_RUNTIME_DIR.
Status wayland_display() {
    if (!env("WAYLAND_SOCKET").empty()) return Ok{};
    const char* set = std::getenv("WAYLAND_DISPLAY");  // set but empty names no socket
    const std::string name = set ? set : "wayland-0";
    std::string path = name;
    if (name.empty() || name.front() != '/') {
        const std::string runtime = env("XDG_RUNTIME_DIR");
        if (runtime.empty()) return fail("no display found (XDG_RUNTIME_DIR is not set for Wayland)");
        path = runtime + "/" + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return fail("cannot open Wayland display \"" + path + "\" (too long)");
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail("cannot open Wayland display \"" + path + "\" (" + std::strerror(errno) + ")");
    const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int cause = errno;
    ::close(fd);
    if (connected != 0) return fail("cannot open Wayland display \"" + path + "\" (" + std::strerror(cause) + ")");
    return Ok{};
}

// The plugin names of a platform value: "name[:options]" entries separated by ';'.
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

// The platform the user names: the -platform argument, else QT_QPA_PLATFORM.
std::optional<std::string> named_platform(const Arguments& args) {
    if (args.platform) return args.platform;
    if (std::string asked = env("QT_QPA_PLATFORM"); !asked.empty()) return asked;
    return std::nullopt;
}

// Whether Qt tries Wayland (before X11) when no platform is named. Measured with the Qt we
// build on (6.4.2) under weston: it does when WAYLAND_DISPLAY is set, even empty, or
// XDG_SESSION_TYPE is "wayland", whatever the desktop (GNOME too) and even when the session
// type says "x11" or "tty"; otherwise it tries X11 alone, with or without wayland-0.
bool qt_tries_wayland() {
    return std::getenv("WAYLAND_DISPLAY") != nullptr || env("XDG_SESSION_TYPE") == "wayland";
}

// The first plugin of a named list that can start; the first one's fault when none can.
Status check_named(const Arguments& args, const std::string& platform) {
    const std::vector<std::string> names = platform_names(platform);
    Status first = fail("no display found (QT_QPA_PLATFORM names no platform)");
    for (size_t k = 0; k < names.size(); ++k) {
        Status s = Ok{};
        if (names[k] == "xcb") s = x_display(args);
        else if (names[k].rfind("wayland", 0) == 0) s = wayland_display();
        // Other plugins (offscreen, minimal, vnc, ...) need no display of ours; Qt reports their faults.
        if (s) return s;
        if (k == 0) first = s;
    }
    return first;
}

}  // namespace

void end_display_check() {
    if (held_connection) xcb_disconnect(held_connection);
    held_connection = nullptr;
}

Result<std::string> check_display(int argc, char** argv) {
    const Arguments args = read_arguments(argc, argv);
    if (const std::optional<std::string> named = named_platform(args)) {
        if (Status s = check_named(args, *named); !s) return fail(s.error());
        return std::string();
    }
    // Nothing named: X11 wherever an X display answers, also where Qt would take Wayland first.
    const Status x = x_display(args);
    if (x) return std::string("xcb");
    if (!qt_tries_wayland()) return fail(x.error());
    // The session's own display, which is then the one to blame.
    if (Status w = wayland_display(); !w) return fail(w.error());
    return std::string();
}

}  // namespace pindle
