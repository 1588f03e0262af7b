#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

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

ShellBuilder& ShellBuilder::platform(std::unique_ptr<PlatformServices> services) {
    m_platform = std::move(services);
    return *this;
}

int ShellBuilder::run(AppContext context, int argc, char** argv) {
    restrict_remote_debugging();
    SchemeHandler::register_scheme();
    QApplication qt(argc, argv);
    // Closing the settings window only hides it; the tray's quit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(QString::fromStdString(context.config.identifier));
    QCoreApplication::setApplicationVersion(QString::fromStdString(context.config.version));
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(context.config.product_name));

    auto app = std::make_shared<QtApp>(std::move(context), std::move(m_handler), std::move(m_platform));
    Status built = app->init();
    for (auto& plugin : m_plugins) {
        if (!built) break;
        if (auto s = plugin->setup(*app); !s) built = fail("plugin " + plugin->name() + ": " + s.error());
    }
    if (!built) {
        fatal("error while running the application: Setup(\"" + built.error() + "\")");
        app->close_all();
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
    app->close_all();
    return code;
}

}  // namespace pindle
