/*
 * Carries out the application handle's operations on Qt: it owns the web profile, the worker pool,
 * the windows by label and the tray icon. Callers on any thread go through run_on_main or
 * try_run_on_main, so windows, screens and the tray are only touched on the main thread. Page
 * calls arrive through handle_invoke, which answers the built-in event commands itself and passes
 * the rest to the command handler with a responder whose reply is given once, on the main thread.
 * init must run before any window is built, and close_all deletes the tray, the windows and then
 * the profile, after which build_window fails.
 */
#include "shell/qt_app.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWindow>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "shell/main_thread.h"
#include "shell/origin.h"
#include "shell/platform_gate.h"
#include "shell/scheme_handler.h"
#include "shell/shell_window.h"
#include "shell/tray_icon.h"
#include "shell/web_page.h"
#include "shell/worker_pool.h"
#include "shell/x11_painted_shape.h"
#include "shell/x11_window.h"

namespace pindle {

namespace {

// Qt keeps a screen's origin in physical pixels and scales only from there.
Monitor monitor_of(const QScreen& screen) {
    // Only the available area is scaled by the ratio, measured from the screen origin, which stays
    // as it is. For example, at ratio 1.5 with origin (1920, 0) and available area (1920, 30,
    // 1280×690), the monitor starts at (1920, 45) and measures 1920×1035.
    const double dpr = screen.devicePixelRatio();
    const QPoint origin = screen.geometry().topLeft();
    const QRect a = screen.availableGeometry();
    auto px = [dpr](int v) { return static_cast<int32_t>(std::lround(v * dpr)); };
    return Monitor{{origin.x() + px(a.x() - origin.x()), origin.y() + px(a.y() - origin.y()),
                    static_cast<uint32_t>(px(a.width())), static_cast<uint32_t>(px(a.height()))},
                   dpr};
}

// Copies the window fields of the configuration one by one; the create flag stays behind, since
// create_configured_windows reads it itself.
WindowSpec spec_of(const WindowSettings& w) {
    WindowSpec spec;
    spec.label = w.label;
    spec.page = w.page;
    spec.title = w.title;
    spec.width = w.width;
    spec.height = w.height;
    spec.visible = w.visible;
    spec.resizable = w.resizable;
    spec.decorations = w.decorations;
    spec.transparent = w.transparent;
    spec.always_on_top = w.always_on_top;
    spec.skip_taskbar = w.skip_taskbar;
    spec.shadow = w.shadow;
    spec.focusable = w.focusable;
    return spec;
}

// What a page gets for a call that ended without an answer: a task with no failure handler of
// its own threw, could not be started, or ended without answering.
constexpr char NO_ANSWER[] = "the command ended without an answer";

// One page call's answer, given once. When the last copy of its responder goes without
// having answered, the call is answered with NO_ANSWER.
class PendingAnswer {
public:
    using Deliver = std::function<void(Result<Json>)>;
    explicit PendingAnswer(Deliver deliver) : m_deliver(std::move(deliver)) {}
    // Runs when the last responder copy is destroyed; after an earlier answer the exchange in
    // answer makes this do nothing. A throwing delivery is swallowed, since a destructor must not
    // throw.
    ~PendingAnswer() {
        try {
            answer(fail(std::string(NO_ANSWER)));
        } catch (...) {
            // Nothing is left to answer with.
        }
    }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;

    // The first caller wins: exchange flips the flag atomically, so repeated or concurrent answers
    // from any thread deliver nothing further.
    void answer(Result<Json> reply) {
        if (!m_answered.exchange(true)) m_deliver(std::move(reply));
    }

private:
    Deliver m_deliver;
    std::atomic<bool> m_answered{false};
};

// `lead`, followed by what the exception says when it says anything.
std::string exception_text(const std::exception_ptr& error, std::string_view lead = "the command failed") {
    // Rethrows only to read the message: a std::runtime_error("disk full") gives "the command
    // failed: disk full", while a thrown int gives the lead alone.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string(lead) + ": " + e.what();
    } catch (...) {
        return std::string(lead);
    }
}

}  // namespace

QtApp::QtApp(AppContext context, CommandHandler handler, std::unique_ptr<PlatformServices> platform)
    : m_context(std::move(context)), m_handler(std::move(handler)),
      m_platform(std::make_unique<PlatformGate>(std::move(platform))) {}

void QtApp::start_platform_watchers() {
    // Does nothing when the gate yields no services.
    if (PlatformServices* services = m_platform->services()) services->watch_descriptors(*this);
}

void QtApp::release_platform() { m_platform->release(); }

QtApp::~QtApp() = default;

Status QtApp::init() {
    // Fails before anything is made, since the scheme handler serves from these files.
    if (!m_context.assets) return fail("the application context has no front-end files");
    // A named profile keeps local storage on disk between runs.
    m_profile = new QWebEngineProfile(QStringLiteral("pindle-voice"));
    // The handler is parented to the profile, so it is deleted with the profile in close_all.
    m_profile->installUrlSchemeHandler(OWN_SCHEME, new SchemeHandler(*m_context.assets, m_profile));
    // Unbounded, so that no task waits for a worker behind tasks that block (a stalled update
    // check must not hold back a trigger); tasks are never joined.
    m_pool = std::make_unique<WorkerPool>();
    return Ok{};
}

// Stops at the first failing window; windows built before it stay open. Entries with create unset
// are skipped.
Status QtApp::create_configured_windows() {
    for (const WindowSettings& w : m_context.config.windows) {
        if (!w.create) continue;
        if (auto s = build_window(spec_of(w)); !s) return s;
    }
    return Ok{};
}

void QtApp::close_all() {
    // Deleting through the guarded pointers does nothing for a tray or window already destroyed;
    // the tray's menu follows the tray by deleteLater.
    delete m_tray.data();
    for (auto& [label, window] : m_windows) delete window.data();
    m_windows.clear();
    // The profile goes after the windows, whose pages were made with it; clearing the pointer
    // makes build_window_on_main refuse from here on.
    delete m_profile;
    m_profile = nullptr;
}

ShellWindow* QtApp::window(std::string_view label) {
    // m_windows uses std::less<>, so a string_view label is looked up without building a string. A
    // destroyed window still in the map yields null.
    auto it = m_windows.find(label);
    return it == m_windows.end() ? nullptr : it->second.data();
}

bool QtApp::open_external(const QUrl& url) {
    // The fully encoded form is what the link opener judges; a refused address returns false
    // without reaching the desktop service.
    const std::string text = url.toString(QUrl::FullyEncoded).toStdString();
    if (!opener_admits_url(m_context.permissions, text)) return false;
    return QDesktopServices::openUrl(url);
}

void QtApp::answer(ShellWindow& from, const Json& id, Result<Json> reply) {
    // The page receives {"id", "ok", "value"}, where value holds the result or, on failure, the
    // error text.
    Json message{{"id", id}, {"ok", reply.ok()}};
    message["value"] = reply.ok() ? std::move(reply.value()) : Json(reply.error());
    from.page().deliver(message);
}

void QtApp::handle_invoke(ShellWindow& from, const Json& request) {
    // A missing id is answered as null; missing args become an empty object.
    const Json id = request.value("id", Json());
    const Json args = request.value("args", Json::object());
    if (!request.contains("cmd") || !request["cmd"].is_string()) {
        answer(from, id, fail("invalid request: no command name"));
        return;
    }
    const std::string cmd = request["cmd"].get<std::string>();
    const std::string label = from.label().toStdString();

    // Built-ins are named plugin:<module>|<command>; for example plugin:event|listen gives module
    // event and command listen, and a name without a bar gives an empty command.
    constexpr std::string_view builtin_prefix = "plugin:";
    if (cmd.rfind(builtin_prefix, 0) == 0) {
        const std::string_view rest = std::string_view(cmd).substr(builtin_prefix.size());
        const size_t bar = rest.find('|');
        const std::string module(rest.substr(0, bar));
        const std::string command(bar == std::string_view::npos ? "" : rest.substr(bar + 1));
        // An unknown built-in answers not found before the permission check for this window's
        // label runs, so the two failures read differently.
        if (!is_builtin_command(m_context.permissions, module, command)) {
            answer(from, id, fail("command " + cmd + " not found"));
            return;
        }
        if (auto s = check_builtin_command(m_context.permissions, module, command, label, label,
                                           CallerOrigin::own);
            !s) {
            answer(from, id, fail(s.error()));
            return;
        }
        // Only the event module's listen and unlisten are served here; any other admitted built-in
        // is refused as unavailable.
        if (module == "event" && command == "listen") {
            auto event = read_string_arg(cmd, args, "event");
            if (!event) return answer(from, id, fail(event.error()));
            // The answer is the id add_listener returns, which unlisten later receives back as
            // eventId.
            answer(from, id, Json(from.page().add_listener(event.value())));
        } else if (module == "event" && command == "unlisten") {
            auto event = read_string_arg(cmd, args, "event");
            if (!event) return answer(from, id, fail(event.error()));
            if (!args.contains("eventId") || !args["eventId"].is_number_integer())
                return answer(from, id,
                              fail("invalid args `eventId` for command `" + cmd + "`: expected an integer"));
            from.page().remove_listener(event.value(), args["eventId"].get<int64_t>());
            answer(from, id, Json());
        } else {
            answer(from, id, fail("command " + cmd + " is not available in this shell"));
        }
        return;
    }

    // A guarded pointer, since the window may be gone by the time a worker answers; the reply is
    // then dropped.
    QPointer<ShellWindow> target(&from);
    auto pending = std::make_shared<PendingAnswer>([this, target, id](Result<Json> reply) {
        auto deliver = [this, target, id, reply = std::move(reply)]() mutable {
            if (target) answer(*target, id, std::move(reply));
        };
        // An answer given on the main thread is delivered at once; any other thread posts the
        // delivery.
        if (on_main_thread()) deliver();
        else post_to_main(std::move(deliver));
    });
    // Every copy of the responder shares one PendingAnswer, so whichever copy answers first
    // decides the reply, and dropping the last unanswered copy answers NO_ANSWER.
    Responder respond = [pending = std::move(pending)](Result<Json> reply) { pending->answer(std::move(reply)); };
    try {
        // A missing handler, or one returning false, means the command is unknown; a true return
        // leaves the answer to the responder it was given.
        if (!m_handler || !m_handler(handle(), CommandRequest{cmd, args, respond}))
            respond(fail("command " + cmd + " not found"));
    } catch (...) {
        // An exception from the handler becomes the answer only if the responder had not answered
        // already.
        respond(fail(exception_text(std::current_exception())));
    }
}

Status QtApp::with_window(std::string_view label, const std::function<Status(ShellWindow&)>& op) {
    // The lookup and the operation both run on the main thread, so a label whose window was
    // destroyed fails as not found.
    return run_on_main([&]() -> Status {
        ShellWindow* w = window(label);
        if (!w) return fail("window not found: " + std::string(label));
        return op(*w);
    });
}

bool QtApp::has_window(std::string_view label) {
    // False also when the lookup could not be run on the main thread.
    return try_run_on_main([&] { return window(label) != nullptr; }).value_or(false);
}

Status QtApp::build_window(const WindowSpec& spec) {
    return run_on_main([&] { return build_window_on_main(spec); });
}

Status QtApp::build_window_on_main(const WindowSpec& spec) {
    // Labels are unique; after close_all the missing profile stops every build.
    if (window(spec.label)) return fail("a window labelled " + spec.label + " already exists");
    if (!m_profile) return fail("the shell is not running");
    auto* w = new ShellWindow(*this, spec);
    // The native title and shape are set up before the window is first shown.
    if (spec.title.empty()) keep_native_title_empty(*w);
    if (spec.transparent) cut_to_painted_pixels(*w);
    m_windows[spec.label] = w;
    if (spec.visible) w->show();
    return Ok{};
}

Status QtApp::show_window(std::string_view label) {
    return with_window(label, [](ShellWindow& w) {
        w.show();
        return Status(Ok{});
    });
}

Status QtApp::hide_window(std::string_view label) {
    return with_window(label, [](ShellWindow& w) {
        w.hide();
        return Status(Ok{});
    });
}

Status QtApp::unminimize_window(std::string_view label) {
    return with_window(label, [](ShellWindow& w) {
        // Clears only the minimized bit, so a maximized or full-screen state is kept.
        w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
        return Status(Ok{});
    });
}

Status QtApp::focus_window(std::string_view label) {
    return with_window(label, [](ShellWindow& w) {
        w.raise();
        w.activateWindow();
        return Status(Ok{});
    });
}

Status QtApp::set_window_position(std::string_view label, int32_t x, int32_t y) {
    return with_window(label, [x, y](ShellWindow& w) {
        // Turns the physical position back into Qt's logical one around the screen origin, the
        // inverse of monitor_of: at ratio 1.5 with origin x 1920, x 2400 gives 1920 + 480/1.5 =
        // 2240. A window with no screen is moved as given.
        const double dpr = w.screen() ? w.screen()->devicePixelRatio() : 1.0;
        const QPoint origin = w.screen() ? w.screen()->geometry().topLeft() : QPoint();
        w.move(origin.x() + static_cast<int>(std::lround((x - origin.x()) / dpr)),
               origin.y() + static_cast<int>(std::lround((y - origin.y()) / dpr)));
        place_native_window(w, x, y);  // the exact pixel, which the logical one misses at 1.5
        return Status(Ok{});
    });
}

Status QtApp::set_window_transparent_background(std::string_view label) {
    return with_window(label, [](ShellWindow& w) {
        w.setAttribute(Qt::WA_TranslucentBackground);
        w.setStyleSheet(QStringLiteral("background: transparent;"));
        return Status(Ok{});
    });
}

Status QtApp::set_webview_transparent_background(std::string_view label) {
    return with_window(label, [](ShellWindow& w) {
        w.page().setBackgroundColor(Qt::transparent);
        return Status(Ok{});
    });
}

Status QtApp::set_ignore_cursor_events(std::string_view label, bool ignore) {
    return with_window(label, [ignore](ShellWindow& w) {
        // Changing the widget's flags would hide a shown window; its native window takes the flag.
        if (w.isVisible() && w.windowHandle()) w.windowHandle()->setFlag(Qt::WindowTransparentForInput, ignore);
        else w.setWindowFlag(Qt::WindowTransparentForInput, ignore);
        return Status(Ok{});
    });
}

Result<std::optional<Monitor>> QtApp::current_monitor(std::string_view label) {
    return run_on_main([&]() -> Result<std::optional<Monitor>> {
        ShellWindow* w = window(label);
        if (!w) return fail("window not found: " + std::string(label));
        // A window with no screen gives an empty monitor rather than an error.
        const QScreen* s = w->screen();
        if (!s) return std::optional<Monitor>{};
        return std::optional<Monitor>{monitor_of(*s)};
    });
}

Result<std::optional<Monitor>> QtApp::primary_monitor() {
    return run_on_main([]() -> Result<std::optional<Monitor>> {
        const QScreen* s = QGuiApplication::primaryScreen();
        if (!s) return std::optional<Monitor>{};
        return std::optional<Monitor>{monitor_of(*s)};
    });
}

Result<std::vector<Monitor>> QtApp::available_monitors() {
    return run_on_main([]() -> Result<std::vector<Monitor>> {
        std::vector<Monitor> all;
        for (const QScreen* s : QGuiApplication::screens()) all.push_back(monitor_of(*s));
        return all;
    });
}

Status QtApp::emit(std::string_view event, const Json& payload) {
    return run_on_main([&]() -> Status {
        // Sent to every window's page; entries whose window was destroyed are passed over.
        for (auto& [label, w] : m_windows)
            if (w) w->page().emit_event(std::string(event), payload);
        return Ok{};
    });
}

Result<std::map<std::string, std::shared_ptr<MenuItem>>> QtApp::build_tray(TraySpec spec) {
    return run_on_main([&]() -> Result<std::map<std::string, std::shared_ptr<MenuItem>>> {
        // One tray icon per application; m_tray turns null once the icon is deleted, after which
        // another may be built.
        if (m_tray) return fail("the tray icon exists already");
        return make_tray_icon(handle(), std::move(spec), m_tray);
    });
}

// Callable from any thread: the pool is thread-safe. A task that cannot be started is
// destroyed unrun, once `on_failure` has heard why.
void QtApp::spawn(std::function<void()> task, std::function<void(const std::string& why)> on_failure) {
    // Left empty when no on_failure is given, so the pool has nobody to tell.
    OnTaskFailure told;
    if (on_failure) {
        told = [on_failure = std::move(on_failure)](const TaskFailure& failure) {
            // A task that threw gets the default lead, one that never started gets the thread
            // lead, with the exception's text after either.
            on_failure(failure.started ? exception_text(failure.error)
                                       : exception_text(failure.error, "no thread could be started for the command"));
        };
    }
    if (!m_pool->start(std::move(task), std::move(told)))
        std::fprintf(stderr, "a task could not be started: no thread is left\n");
}

void QtApp::watch_readable(int fd, std::function<void()> on_readable) {
    (void)try_run_on_main([&] {
        // Parented to the application object, the notifier lives until the application is
        // destroyed and runs the callback on the main thread each time the descriptor turns
        // readable. When the main thread cannot be reached nothing is watched.
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                         [cb = std::move(on_readable)] { cb(); });
    });
}

void QtApp::exit(int code) {
    if (post_to_main([code] { QCoreApplication::exit(code); })) return;
    // No loop to ask: end at once. With a loop that is ending already, it ends the process.
    if (!QCoreApplication::instance()) std::exit(code);
}

const Platform& QtApp::platform() { return m_platform->platform(); }

GlobalShortcuts* QtApp::global_shortcuts() { return m_platform->global_shortcuts(); }

}  // namespace pindle
