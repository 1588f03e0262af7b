/*
 * Stands in for the application handle so tests can drive shell-facing code without a window
 * system. Each shell operation goes through record, which appends "op arg" to calls and fails with
 * the text the test stored in failures under that op name. Operations that succeed also update
 * plain fields such as built, windows, events or tray. Monitor queries return whatever the test
 * placed in current, primary and monitors. The snapshot methods copy calls and events under the
 * same mutex the operations use.
 */
#pragma once

// A recording fake of the application handle: windows, monitors and events as plain data.
// Tests set failures by name and read back what was asked of the shell.

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/app/app_handle.h"

namespace pindle::testing {

class FakeApp : public Application {
public:
    struct Event {
        std::string name;
        Json payload;
    };

    // State the test arranges.
    std::set<std::string> windows;
    // Keyed by the op name that record logs. For example, failures["show"] = "gone" makes
    // show_window("main") log "show main" and then fail with "gone".
    std::map<std::string, std::string> failures;  // operation name -> error text
    Result<std::optional<Monitor>> current = std::optional<Monitor>{};
    Result<std::optional<Monitor>> primary = std::optional<Monitor>{};
    Result<std::vector<Monitor>> monitors = std::vector<Monitor>{};
    Platform services;
    GlobalShortcuts* shortcuts = nullptr;
    // When true, spawn runs each task at once on the calling thread; when false, it queues the
    // task in spawned for the test to run later.
    bool run_spawned_inline = true;
    // Items that build_tray hands out, by id; it adds a logging item for each entry with an
    // id that the test did not supply.
    std::map<std::string, std::shared_ptr<MenuItem>> tray_items;

    // What was asked.
    std::vector<std::string> calls;
    std::vector<Event> events;
    std::vector<std::function<void()>> spawned;
    std::vector<WindowSpec> built;
    std::optional<TraySpec> tray;
    std::optional<int> exit_code;
    std::map<int, std::function<void()>> watched;

    // Creates the fake under a shared_ptr, which build_tray's shared_from_this needs so it can
    // give its items a weak reference back to this application.
    static std::shared_ptr<FakeApp> make() { return std::make_shared<FakeApp>(); }

    std::vector<std::string> calls_snapshot() {
        std::lock_guard lock(m_mutex);
        return calls;
    }
    std::vector<Event> events_snapshot() {
        std::lock_guard lock(m_mutex);
        return events;
    }

    bool has_window(std::string_view label) override {
        std::lock_guard lock(m_mutex);
        return windows.count(std::string(label)) > 0;
    }
    Status build_window(const WindowSpec& spec) override {
        // A failed build leaves built and windows untouched, so has_window stays false for that
        // label.
        if (auto s = record("build_window", spec.label); !s) return s;
        std::lock_guard lock(m_mutex);
        built.push_back(spec);
        windows.insert(spec.label);
        return Ok{};
    }
    Status show_window(std::string_view label) override { return record("show", label); }
    Status hide_window(std::string_view label) override { return record("hide", label); }
    Status unminimize_window(std::string_view label) override { return record("unminimize", label); }
    Status focus_window(std::string_view label) override { return record("focus", label); }
    Status set_window_position(std::string_view label, int32_t x, int32_t y) override {
        return record("move", std::string(label) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    Status set_window_transparent_background(std::string_view label) override {
        return record("window_background", label);
    }
    Status set_webview_transparent_background(std::string_view label) override {
        return record("webview_background", label);
    }
    Status set_ignore_cursor_events(std::string_view label, bool ignore) override {
        return record("ignore_cursor", std::string(label) + (ignore ? " on" : " off"));
    }
    // The label is ignored, so every window reports the same arranged value, and that value may be
    // an error.
    Result<std::optional<Monitor>> current_monitor(std::string_view) override { return current; }
    Result<std::optional<Monitor>> primary_monitor() override { return primary; }
    Result<std::vector<Monitor>> available_monitors() override { return monitors; }

    Status emit(std::string_view event, const Json& payload) override {
        if (auto s = record("emit", event); !s) return s;
        std::lock_guard lock(m_mutex);
        events.push_back({std::string(event), payload});
        return Ok{};
    }
    Result<std::map<std::string, std::shared_ptr<MenuItem>>> build_tray(TraySpec spec) override {
        // Returns before touching tray_items or tray when a "build_tray" failure is set.
        if (auto s = record("build_tray", ""); !s) return fail(s.error());
        for (const MenuEntry& entry : spec.entries) {
            // An id the test already supplied keeps its item, and an entry with an empty id gets
            // no item.
            if (!entry.id.empty() && !tray_items.count(entry.id))
                tray_items[entry.id] = std::make_shared<LoggedItem>(
                    std::static_pointer_cast<FakeApp>(shared_from_this()), entry.id);
        }
        tray = std::move(spec);
        // The whole map is returned, so it also holds items from earlier specs and arranged ids
        // that this spec does not list.
        return tray_items;
    }
    using Application::spawn;
    // The error callback is never called by this fake.
    void spawn(std::function<void()> task, std::function<void(const std::string&)>) override {
        if (run_spawned_inline) {
            task();
            return;
        }
        std::lock_guard lock(m_mutex);
        spawned.push_back(std::move(task));
    }
    void watch_readable(int fd, std::function<void()> on_readable) override {
        std::lock_guard lock(m_mutex);
        // A second watch on the same fd replaces the first callback.
        watched[fd] = std::move(on_readable);
    }
    void exit(int code) override { exit_code = code; }
    GlobalShortcuts* global_shortcuts() override { return shortcuts; }
    const Platform& platform() override { return services; }

private:
    // Logs "enable <id> on|off" into its application's calls while that application lives.
    class LoggedItem : public MenuItem {
    public:
        LoggedItem(std::weak_ptr<FakeApp> app, std::string id) : m_app(std::move(app)), m_id(std::move(id)) {}
        Status set_enabled(bool enabled) override {
            auto app = m_app.lock();
            // Once the application is gone, set_enabled succeeds without logging anything.
            if (!app) return Ok{};
            return app->record("enable", m_id + (enabled ? " on" : " off"));
        }

    private:
        std::weak_ptr<FakeApp> m_app;
        std::string m_id;
    };

    // Logs "op arg" and fails when the test set a failure for "op".
    Status record(const std::string& op, std::string_view arg) {
        std::lock_guard lock(m_mutex);
        // An empty arg logs the op alone, so build_tray logs just "build_tray".
        // set_window_position("main", 10, -5) logs "move main 10,-5".
        calls.push_back(arg.empty() ? op : op + " " + std::string(arg));
        // The call is logged before the failure check, so failed operations still show up in
        // calls.
        if (auto it = failures.find(op); it != failures.end()) return fail(it->second);
        return Ok{};
    }

    std::mutex m_mutex;
};

}  // namespace pindle::testing
