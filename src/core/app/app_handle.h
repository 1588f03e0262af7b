#pragma once

// The application handle: what every native operation receives from the window shell.
// The shell implements it on Qt; unit tests implement it with fakes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>


#include "core/json_text.h"
#include "core/result.h"

namespace pindle {

class SecretStore;
class GlobalShortcuts;
class Microphone;
class KeyboardHook;
class HttpClient;

// A monitor's area without task bar and docked bars, in physical pixels.
struct WorkArea {
    int32_t left = 0;
    int32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Monitor {
    WorkArea work_area;
    double scale_factor = 1.0;
};

// Attributes of a window built at run time; sizes are logical pixels.
struct WindowSpec {
    std::string label;
    std::string page;  // path on the application's own origin, query included
    std::string title;
    double width = 0;
    double height = 0;
    bool visible = false;
    bool resizable = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;
    bool focusable = true;
};

struct MenuEntry {
    enum class Kind { item, check, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
};

// A menu item whose state may be changed later, from any thread.
class MenuItem {
public:
    virtual ~MenuItem() = default;
    virtual Status set_enabled(bool enabled) = 0;
};

struct RgbaImage {
    const uint8_t* rgba = nullptr;  // width * height * 4 bytes, top row first, straight alpha
    uint32_t width = 0;
    uint32_t height = 0;
};

class Application;
using AppHandle = std::shared_ptr<Application>;

struct TraySpec {
    std::string tooltip;
    RgbaImage icon;
    bool menu_on_left_click = false;
    std::vector<MenuEntry> entries;
    std::function<void(const AppHandle&, const std::string& id)> on_menu_event;
};

// Platform services that are not shell plugins; any may be null when the platform lacks it.
struct Platform {
    SecretStore* secrets = nullptr;
    Microphone* microphone = nullptr;
    KeyboardHook* keyboard_hook = nullptr;
    HttpClient* http = nullptr;
};

class Application : public std::enable_shared_from_this<Application> {
public:
    virtual ~Application() = default;

    AppHandle handle() { return shared_from_this(); }

    // Windows by label. Every operation may be called from any thread; off the main thread
    // it is carried out on the main thread and waited for.
    virtual bool has_window(std::string_view label) = 0;
    virtual Status build_window(const WindowSpec& spec) = 0;
    virtual Status show_window(std::string_view label) = 0;
    virtual Status hide_window(std::string_view label) = 0;
    virtual Status unminimize_window(std::string_view label) = 0;
    virtual Status focus_window(std::string_view label) = 0;
    virtual Status set_window_position(std::string_view label, int32_t x, int32_t y) = 0;
    virtual Status set_window_transparent_background(std::string_view label) = 0;
    virtual Status set_webview_transparent_background(std::string_view label) = 0;
    virtual Status set_ignore_cursor_events(std::string_view label, bool ignore) = 0;
    virtual Result<std::optional<Monitor>> current_monitor(std::string_view label) = 0;
    virtual Result<std::optional<Monitor>> primary_monitor() = 0;
    virtual Result<std::vector<Monitor>> available_monitors() = 0;

    // An event with a JSON payload to every web view.
    virtual Status emit(std::string_view event, const Json& payload) = 0;

    // The tray icon with its menu; returns the items by id.
    virtual Result<std::map<std::string, std::shared_ptr<MenuItem>>> build_tray(TraySpec spec) = 0;

    // Runs a task on the shell's thread pool; its handle is dropped. `on_failure`, when given,
    // hears why, in words for a page, if the task throws or cannot be started.
    virtual void spawn(std::function<void()> task, std::function<void(const std::string& why)> on_failure) = 0;
    void spawn(std::function<void()> task) { spawn(std::move(task), nullptr); }

    // Calls on_readable on the main thread whenever the descriptor has data (X11 connections
    // of the platform units); a no-op where the platform has no such descriptors.
    virtual void watch_readable(int fd, std::function<void()> on_readable) = 0;

    // Ends the event loop; the process exits with the code.
    virtual void exit(int code) = 0;

    virtual GlobalShortcuts* global_shortcuts() = 0;
    virtual const Platform& platform() = 0;
};

}  // namespace pindle
