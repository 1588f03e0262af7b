#include <QApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/display_check.h"
#include "shell/main_thread.h"
#include "shell/no_zoom.h"
#include "shell/qt_app.h"
#include "shell/quit_signals.h"
#include "shell/scheme_handler.h"
#include "shell/shell.h"

namespace pindle {

namespace {

void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
}

// Remote debugging is for tests only, and only on loopback.
void restrict_remote_debugging() {
    const char* value = std::getenv("QTWEBENGINE_REMOTE_DEBUGGING");
    if (!value) return;
    const std::string v(value);
    const bool port_only = !v.empty() && v.find_first_not_of("0123456789") == std::string::npos;
    if (!port_only && v.rfind("127.0.0.1:", 0) != 0) {
#ifdef _WIN32
        _putenv_s("QTWEBENGINE_REMOTE_DEBUGGING", "");
#else
        unsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
#endif
    }
}

// A fatal message from Qt ends the process as every fatal error does: one line on stderr and
// exit code 101, never an abort. While the application object is built, Qt's other messages
// are held back, so that a start that fails shows only its one line.
class QtMessages {
public:
    static void install() { s_previous = qInstallMessageHandler(&QtMessages::handle); }

    static void hold() {
        std::lock_guard lock(s_mutex);
        s_holding = true;
    }
    // The application object stands: the held messages go out after all.
    static void release() {
        std::vector<std::string> held;
        {
            std::lock_guard lock(s_mutex);
            s_holding = false;
            held.swap(s_held);
        }
        for (const std::string& line : held) std::fprintf(stderr, "%s\n", line.c_str());
        s_started = true;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtFatalMsg) {
            const std::string first = message.section(QLatin1Char('\n'), 0, 0).trimmed().toStdString();
            if (s_started) {
                fatal("error while running the application: " + first);
            } else {
                const char* platform = std::getenv("QT_QPA_PLATFORM");
                fatal("Failed to start: no usable Qt platform plugin (" +
                      (platform && *platform ? "QT_QPA_PLATFORM=" + std::string(platform) : std::string("the default")) +
                      "): " + first);
            }
            std::_Exit(FATAL_EXIT_CODE);
        }
        {
            std::lock_guard lock(s_mutex);
            if (s_holding) {
                s_held.push_back(qFormatLogMessage(type, context, message).toStdString());
                return;
            }
        }
        if (s_previous) s_previous(type, context, message);
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline bool s_holding = false;
    static inline std::vector<std::string> s_held;
    static inline std::atomic<bool> s_started{false};
};

// Pinch on a touch screen zooms the page inside the web engine, out of reach of the windows'
// event filter; the engine is told to leave pinch alone.
void disable_pinch_zoom() {
    const char* value = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    std::string flags = value ? value : "";
    if (flags.find("--disable-pinch") != std::string::npos) return;
    flags += flags.empty() ? "--disable-pinch" : " --disable-pinch";
#ifdef _WIN32
    _putenv_s("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str());
#else
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.c_str(), 1);
#endif
}

// The arguments Qt gets: the program's own, with "-platform <name>" after the first when the
// display check asks for a platform. Qt keeps references to the count and the list for the
// application's lifetime, and takes out what it reads, so both live here. An argument rather
// than QT_QPA_PLATFORM: every process the program starts (the web engine's helpers, a browser
// opened for a link) would inherit the variable, and a Qt program among them would be sent to
// X11 too, on a desktop where it would rather run on Wayland.
class QtArguments {
public:
    QtArguments(int argc, char** argv, const std::string& platform) : m_platform(platform) {
        if (argc > 0) m_list.push_back(argv[0]);
        if (!m_platform.empty()) {
            m_list.push_back(m_flag.data());
            m_list.push_back(m_platform.data());
        }
        for (int i = 1; i < argc; ++i) m_list.push_back(argv[i]);
        m_count = static_cast<int>(m_list.size());
        m_list.push_back(nullptr);
    }
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    int& count() { return m_count; }
    char** list() { return m_list.data(); }

private:
    std::string m_flag = "-platform";
    std::string m_platform;
    std::vector<char*> m_list;
    int m_count = 0;
};

// Calls from other threads reach the main thread only while the application object lives.
class MainThreadOpen {
public:
    explicit MainThreadOpen(QCoreApplication& app) { MainThreadGate::open(app); }
    ~MainThreadOpen() {
        MainThreadGate::close();
        MainThreadGate::forget();
    }
    MainThreadOpen(const MainThreadOpen&) = delete;
    MainThreadOpen& operator=(const MainThreadOpen&) = delete;
};

}  // namespace

ShellBuilder& ShellBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

ShellBuilder& ShellBuilder::setup(SetupStep step) {
    m_setup = std::move(step);
    return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(CommandHandler handler) {
    m_handler = std::move(handler);
    return *this;
}

ShellBuilder& ShellBuilder::platform(std::function<std::unique_ptr<PlatformServices>()> make) {
    m_make_platform = std::move(make);
    return *this;
}

int ShellBuilder::run(AppContext context, int argc, char** argv) {
    restrict_remote_debugging();
    disable_pinch_zoom();
    QtMessages::install();
    Result<std::string> display = check_display(argc, argv);
    if (!display) {
        fatal("Failed to start: " + display.error());
        return FATAL_EXIT_CODE;
    }
    std::unique_ptr<PlatformServices> platform = m_make_platform ? m_make_platform() : nullptr;
    SchemeHandler::register_scheme();
    QtMessages::hold();
    QtArguments qt_arguments(argc, argv, display.value());
    QApplication qt(qt_arguments.count(), qt_arguments.list());
    end_display_check();
    QtMessages::release();
    MainThreadOpen main_thread(qt);
    NoZoom no_zoom;
    qt.installEventFilter(&no_zoom);
    // Closing the settings window only hides it; the tray's quit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(QString::fromStdString(context.config.identifier));
    QCoreApplication::setApplicationVersion(QString::fromStdString(context.config.version));
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(context.config.product_name));

    auto app = std::make_shared<QtApp>(std::move(context), std::move(m_handler), std::move(platform));
    // Once the loop is over, here on the main thread rather than wherever the last handle of
    // the application goes: tasks still calling into the loop get their error now rather than
    // wait for it, and those that still run find the services gone.
    auto shut_down = [&app] {
        MainThreadGate::close();
        app->close_all();
        app->release_platform();
    };
    Status built = app->init();
    for (auto& plugin : m_plugins) {
        if (!built) break;
        if (auto s = plugin->setup(*app); !s) built = fail("plugin " + plugin->name() + ": " + s.error());
    }
    if (!built) {
        fatal("error while running the application: Setup(\"" + built.error() + "\")");
        shut_down();
        return FATAL_EXIT_CODE;
    }
    app->start_platform_watchers();
    quit_on_termination_signals();

    // At the start of the loop, before anything else: the configured windows, then the setup step.
    QTimer::singleShot(0, &qt, [this, app] {
        Status s = app->create_configured_windows();
        if (s && m_setup) {
            if (Status step = m_setup(app); !step)
                s = fail("error encountered during setup hook: " + step.error());
        }
        if (!s) {
            fatal("Failed to setup app: " + s.error());
            QCoreApplication::exit(FATAL_EXIT_CODE);
        }
    });
    const int code = QApplication::exec();
    shut_down();
    return code;
}

}  // namespace pindle
