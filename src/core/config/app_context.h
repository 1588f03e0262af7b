#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app/app_handle.h"
#include "core/config/embedded_files.h"
#include "core/config/permissions.h"

namespace pindle {

struct WindowSettings {
    std::string label;
    bool create = true;
    std::string page;
    std::string title;
    double width = 0;
    double height = 0;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    bool maximized = false, fullscreen = false;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool always_on_top = false, always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = true;
    bool incognito = false;
    bool use_https_scheme = false;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool javascript_disabled = false;
    bool general_autofill_enabled = true;
};

struct SecuritySettings {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool dangerous_disable_csp_modification = false;
    std::map<std::string, std::string> headers;
    bool asset_protocol_enabled = false;
    bool isolation_pattern = false;  // the bridge is direct
};

struct BuildSettings {
    std::string dev_url;           // http://localhost:1420/, never contacted by the built program
    std::string frontend_dist;     // "../dist", a folder
    bool remove_unused_commands = false;
};

struct PackagingSettings {
    std::vector<std::string> icons;
    std::string webview_install_mode;  // the downloading bootstrapper, silent
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    bool macos_private_api = false;
    bool with_global_bridge = false;
    bool enable_gtk_app_id = false;
    BuildSettings build;
    PackagingSettings bundle;
    std::map<std::string, Json> plugins;
};

struct SemanticVersion {
    uint64_t major = 0, minor = 0, patch = 0;
    std::string pre, build;
};

struct PackageInformation {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

struct AppContext {
    AppConfiguration config;
    PackageInformation package_info;
    RgbaImage default_window_icon;
    CommandPermissionTable permissions;
    const EmbeddedFileTable* assets = nullptr;
};

// A required step of building the context failed; the context thread stops with it.
struct ContextError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The compiled-in context; reads nothing from outside the program.
AppContext build_app_context(const EmbeddedFileTable& assets);
// The body of the context thread.
AppContext app_context_thread_main(const EmbeddedFileTable& assets);

// Parses "major.minor.patch[-pre][+build]".
Result<SemanticVersion> parse_semantic_version(std::string_view text);

// Starts a thread with the given stack size and waits for it; the error is the OS's reason.
Status run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& body);

}  // namespace pindle
