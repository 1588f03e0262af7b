#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <map>
#include <memory>
#include <string>

#include "core/app/app_handle.h"
#include "core/config/app_context.h"
#include "shell/shell.h"

class QSystemTrayIcon;
class QWebEngineProfile;

namespace pindle {

class PlatformGate;
class ShellWindow;
class WorkerPool;

// The application handle on Qt. Lives on the main thread; its operations may be called from
// any thread and are carried out on the main thread.
class QtApp final : public Application {
public:
    QtApp(AppContext context, CommandHandler handler, std::unique_ptr<PlatformServices> platform);
    ~QtApp() override;

    // Called once, before any window exists.
    Status init();
    // Creates the configured windows, hidden as configured.
    Status create_configured_windows();
    void close_all();

    const AppContext& context() const { return m_context; }
    QWebEngineProfile* profile() const { return m_profile; }
    ShellWindow* window(std::string_view label);

    // A command from a page of the window `label`: built-in or the system's own.
    void handle_invoke(ShellWindow& from, const Json& request);
    // The reply to the page call `id` of the window's page.
    void answer(ShellWindow& from, const Json& id, Result<Json> reply);
    // Opens an address in the system's handler when the link opener admits it.
    bool open_external(const QUrl& url);

    // Lets the platform units service their descriptors on the main thread.
    void start_platform_watchers();
    // On the main thread once the event loop has ended: stops the keyboard hook, drops the
    // shortcuts and releases the platform services. Tasks that still run find them gone.
    void release_platform();

    bool has_window(std::string_view label) override;
    Status build_window(const WindowSpec& spec) override;
    Status show_window(std::string_view label) override;
    Status hide_window(std::string_view label) override;
    Status unminimize_window(std::string_view label) override;
    Status focus_window(std::string_view label) override;
    Status set_window_position(std::string_view label, int32_t x, int32_t y) override;
    Status set_window_transparent_background(std::string_view label) override;
    Status set_webview_transparent_background(std::string_view label) override;
    Status set_ignore_cursor_events(std::string_view label, bool ignore) override;
    Result<std::optional<Monitor>> current_monitor(std::string_view label) override;
    Result<std::optional<Monitor>> primary_monitor() override;
    Result<std::vector<Monitor>> available_monitors() override;
    Status emit(std::string_view event, const Json& payload) override;
    Result<std::map<std::string, std::shared_ptr<MenuItem>>> build_tray(TraySpec spec) override;
    using Application::spawn;
    void spawn(std::function<void()> task, std::function<void(const std::string& why)> on_failure) override;
    void watch_readable(int fd, std::function<void()> on_readable) override;
    void exit(int code) override;
    GlobalShortcuts* global_shortcuts() override;
    const Platform& platform() override;

private:
    Status with_window(std::string_view label, const std::function<Status(ShellWindow&)>& op);
    Status build_window_on_main(const WindowSpec& spec);

    AppContext m_context;
    CommandHandler m_handler;
    std::unique_ptr<PlatformGate> m_platform;
    QWebEngineProfile* m_profile = nullptr;
    std::unique_ptr<WorkerPool> m_pool;
    std::map<std::string, QPointer<ShellWindow>, std::less<>> m_windows;
    QPointer<QSystemTrayIcon> m_tray;
};

}  // namespace pindle
