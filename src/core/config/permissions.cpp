/*
 * Builds the fixed table that decides which built-in shell commands the front end may call, and
 * answers checks against it. Each module in kModules becomes a manifest of allow- and deny-
 * permissions with a default set. A synthetic core manifest refers to other modules' default sets.
 * build_permission_table expands the granted sets through grant_set into per-command grants for
 * own-origin callers on the listed windows. check_builtin_command and opener_admits_url then match
 * caller labels and URLs against that table with glob_match.
 */
#include "core/config/permissions.h"

#include <algorithm>
#include <initializer_list>

namespace pindle {

namespace {

// Each command in either list gets an allow- and a deny- permission, but only open commands enter
// the module's default set, so closed commands are defined yet never granted by a default set.
struct ModuleCommands {
    const char* module;
    std::initializer_list<const char*> open;    // in the module's default set
    std::initializer_list<const char*> closed;  // defined, granted to nobody
};

// Every built-in command of the shell, by module.
const ModuleCommands kModules[] = {
    {"app",
     {"version", "name", "identifier", "bundle_type", "shell_version", "register_listener",
      "remove_listener", "supports_multiple_windows"},
     {"app_show", "app_hide", "default_window_icon", "fetch_data_store_identifiers",
      "remove_data_store", "set_app_theme", "set_dock_visibility"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}, {}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}, {}},
    {"menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
      "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
      "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"},
     {}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"},
     {}},
    {"resources", {"close"}, {}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
      "set_show_menu_on_left_click"},
     {}},
    {"webview",
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
      "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
      "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
      "webview_hide", "webview_show"}},
    {"window",
     {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
      "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused",
      "is_decorated", "is_resizable", "is_maximizable", "is_minimizable", "is_closable",
      "is_visible", "is_enabled", "is_always_on_top", "title", "current_monitor",
      "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
      "activity_name", "scene_identifier", "internal_toggle_maximize"},
     {"show", "hide", "close", "destroy", "create", "center", "maximize", "unmaximize",
      "minimize", "unminimize", "toggle_maximize", "set_focus", "request_user_attention",
      "start_dragging", "start_resize_dragging", "set_always_on_bottom", "set_always_on_top",
      "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
      "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
      "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focusable",
      "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
      "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
      "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
      "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces"}},
    {"autostart", {"enable", "disable", "is_enabled"}, {}},
    {"clipboard-manager", {},
     {"clear", "read_text", "read_image", "write_text", "write_html", "write_image"}},
    {"global-shortcut", {},
     {"register", "register_all", "unregister", "unregister_all", "is_registered"}},
    {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
};

// The shell's core default set, in its order.
const char* const kCoreModules[] = {"path",  "event",     "window", "webview", "app",
                                    "image", "resources", "menu",   "tray"};
// What the application grants both windows.
const char* const kGrantedSets[] = {"core:default", "autostart:default", "opener:default"};
// These are exact labels with no '*', so every grant made by grant_set admits only these two
// windows.
const char* const kWindows[] = {"indicator", "settings"};
// These are globs for the opener's URL scope, matched by opener_admits_url through glob_match.
const char* const kOpenerUrls[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// For "opener" this yields allow/deny pairs for open_url, reveal_item_in_dir and open_path, plus
// allow-default-urls carrying the URL scope. The default set is allow-open_url,
// allow-reveal_item_in_dir and allow-default-urls.
ModulePermissions module_manifest(const ModuleCommands& m) {
    ModulePermissions manifest;
    auto add = [&](const char* command, bool open) {
        manifest.permissions.push_back({std::string("allow-") + command, {command}, {}, {}});
        manifest.permissions.push_back({std::string("deny-") + command, {}, {command}, {}});
        if (open) manifest.default_set.push_back(std::string("allow-") + command);
    };
    for (const char* c : m.open) add(c, true);
    for (const char* c : m.closed) add(c, false);
    if (std::string_view(m.module) == "opener") {
        ScopeRule urls;
        for (const char* u : kOpenerUrls) urls.allow.push_back(Json{{"url", u}});
        manifest.permissions.push_back({"allow-default-urls", {}, {}, urls});
        manifest.default_set.push_back("allow-default-urls");
    }
    return manifest;
}

// A linear search in which the first permission with the id wins.
const Permission* find_permission(const ModulePermissions& manifest, const std::string& id) {
    for (const Permission& p : manifest.permissions)
        if (p.id == id) return &p;
    return nullptr;
}

// Expands "<module>:default" into the commands it allows, and its scope into module_scopes.
void grant_set(CommandPermissionTable& table, const std::string& module) {
    // at() throws std::out_of_range for a module that has no manifest.
    const ModulePermissions& manifest = table.manifests.at(module);
    for (const std::string& entry : manifest.default_set) {
        // An entry naming another module grants that module's whole default set, whatever follows
        // the colon; the core set recurses this way into each of its nine modules.
        if (auto colon = entry.find(':'); colon != std::string::npos) {
            grant_set(table, entry.substr(0, colon));
            continue;
        }
        const Permission* permission = find_permission(manifest, entry);
        if (!permission) continue;
        // A later scoped permission of the same module overwrites the earlier scope.
        if (permission->scope) table.module_scopes[module] = *permission->scope;
        for (const std::string& command : permission->commands_allowed) {
            CommandGrant grant;
            grant.origin = CallerOrigin::own;
            grant.window_patterns.assign(std::begin(kWindows), std::end(kWindows));
            // Assignment replaces any earlier grants for the key, so granting the same command
            // twice leaves one grant; nothing here writes table.denied.
            table.allowed[{module, command}] = {grant};
        }
    }
}

// Glob match where '*' stands for any run of characters.
bool glob_match(std::string_view pattern, std::string_view text) {
    // star remembers the last '*' and mark the text position it was tried at. On a mismatch the
    // star absorbs one more character and matching resumes just after it; only the latest star is
    // retried. For "*b" on "aab", the mismatches at t=0 and t=1 restart at t=1 and t=2, then 'b'
    // matches.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match empty text, and an empty pattern matches only empty text.
    return p == pattern.size();
}

}  // namespace

CommandPermissionTable build_permission_table() {
    CommandPermissionTable table;
    // The core manifest has no permissions of its own, only references such as "path:default", and
    // it must exist before grant_set reads it.
    for (const ModuleCommands& m : kModules) table.manifests[m.module] = module_manifest(m);
    ModulePermissions core;
    for (const char* m : kCoreModules) core.default_set.push_back(std::string(m) + ":default");
    table.manifests["core"] = std::move(core);
    for (const char* set : kGrantedSets) {
        std::string_view s(set);
        // Only the module before the colon is used, so "core:default" expands all core modules,
        // while clipboard-manager and global-shortcut, which are never listed, get no grants.
        grant_set(table, std::string(s.substr(0, s.find(':'))));
    }
    table.check_own_commands = false;
    return table;
}

bool is_builtin_command(const CommandPermissionTable& table, std::string_view module,
                        std::string_view command) {
    // This is true for open and closed commands alike, since each has an allow- permission; it is
    // false for an unknown module and for "core", which has no permissions.
    auto it = table.manifests.find(std::string(module));
    if (it == table.manifests.end()) return false;
    return std::any_of(it->second.permissions.begin(), it->second.permissions.end(),
                       [&](const Permission& p) {
                           return std::find(p.commands_allowed.begin(), p.commands_allowed.end(),
                                            command) != p.commands_allowed.end();
                       });
}

Status check_builtin_command(const CommandPermissionTable& table, std::string_view module,
                             std::string_view command, std::string_view window_label,
                             std::string_view webview_label, CallerOrigin origin) {
    const BuiltinCommand key{std::string(module), std::string(command)};
    auto matches = [](const std::vector<std::string>& patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return glob_match(p, label); });
    };
    // A grant admits the caller when its origin matches and either label matches one of its
    // patterns. Grants built here are own-origin with no webview patterns, so remote callers are
    // refused, and so is every window other than the two labels.
    auto admits = [&](const std::vector<CommandGrant>& grants) {
        return std::any_of(grants.begin(), grants.end(), [&](const CommandGrant& g) {
            return g.origin == origin && (matches(g.window_patterns, window_label) ||
                                          matches(g.webview_patterns, webview_label));
        });
    };
    auto denied = table.denied.find(key);
    auto allowed = table.allowed.find(key);
    // A deny that admits the caller wins over any allow, and with no allow entry the command is
    // refused. For example, window.title from "settings" passes, but window.close is refused
    // because it was never granted.
    if ((denied == table.denied.end() || !admits(denied->second)) &&
        allowed != table.allowed.end() && admits(allowed->second))
        return Ok{};
    return fail(std::string(module) + "." + std::string(command) + " not allowed on window \"" +
                std::string(window_label) + "\"");
}

bool opener_admits_url(const CommandPermissionTable& table, std::string_view url) {
    auto it = table.module_scopes.find("opener");
    // Without an opener scope, no URL is admitted.
    if (it == table.module_scopes.end()) return false;
    auto in = [&](const std::vector<Json>& values) {
        return std::any_of(values.begin(), values.end(), [&](const Json& v) {
            // get<std::string> throws when a url value is not a string.
            return v.contains("url") && glob_match(v["url"].get<std::string>(), url);
        });
    };
    return in(it->second.allow) && !in(it->second.deny);
}

}  // namespace pindle
