/*
 * Runs the shell in death-test child processes, each of which exits with a code that the parent
 * checks alongside a regex on stderr. A failed check calls require, which exits with 3 and prints
 * what failed. The setup steps reach windows, pages and the platform through the AppHandle,
 * usually after a QTimer delay so that the loop is already running. Worker tasks started with
 * spawn call back into the application, and those calls are carried out on the main thread. The
 * file also checks main-thread calls made when no application exists and, in X11 builds, the
 * display check against many combinations of environment variables and arguments.
 */
#include <QPointingDevice>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/embedded_assets.h"
#ifdef PINDLE_X11_SHELL
#include <xcb/xcb.h>

#include "platform/linux/display_check.h"
#endif
#include "core/config/app_context.h"
#include "shell/main_thread.h"
#include "shell/qt_app.h"
#include "shell/shell.h"
#include "shell/shell_window.h"
#include "shell/web_page.h"
#include "core/services/microphone.h"
#include "support/thread_start_failure.h"

namespace pindle {
namespace {

// Runs a shell application with the given setup step in this (forked) process and exits
// with the loop's code.
[[noreturn]] void run_shell(SetupStep step) {
    // The storage is static and writable so that argv stays valid for the whole run and can be
    // passed as char* without using a string literal.
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    ShellBuilder builder;
    builder.setup(std::move(step));
    // The loop's exit code becomes the child's exit code, which is what ExitedWithCode compares.
    std::exit(builder.run(build_app_context(embedded_assets()), 1, argv));
}

// Fails the child process with a message the parent's matcher can see.
void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "check failed: %s\n", what);
        // Exit code 3 differs from every code these tests expect, so a failed check shows up as a
        // wrong exit code together with this message.
        std::exit(3);
    }
}

class Startup : public ::testing::Test {
protected:
    // The shell starts threads, so the threadsafe style re-runs the test binary for each death
    // test instead of forking a process that already has threads.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(Startup, FailingSetupStepIsFatal) {
    EXPECT_EXIT(run_shell([](const AppHandle& app) -> Status {
                    require(app->has_window("settings"), "settings window exists at setup");
                    // A failing step must make run exit with 101 and print the reason inside the
                    // quoted message.
                    return fail("indicator could not be built");
                }),
                ::testing::ExitedWithCode(101),
                "Failed to setup app: error encountered during setup hook: indicator could not be built\n");
}

TEST_F(Startup, SettingsWindowIsHiddenAndClosingItOnlyHidesIt) {
    EXPECT_EXIT(run_shell([](const AppHandle& app) -> Status {
                    // This cast relies on the handle pointing at a QtApp, which is the application
                    // that ShellBuilder::run creates.
                    auto* qt = static_cast<QtApp*>(app.get());
                    ShellWindow* settings = qt->window("settings");
                    require(settings && !settings->isVisible(), "settings window created hidden");
                    require(settings->windowTitle() == "Pindle Voice", "title");
                    require(settings->size() == QSize(800, 600), "inner size");
                    require(app->show_window("settings").ok(), "show");
                    // The 200 ms delay lets the loop start and the show take effect before the
                    // close.
                    QTimer::singleShot(200, [app, qt] {
                        qt->window("settings")->close();  // what the title bar's close button does
                        require(app->has_window("settings"), "window lives on after close");
                        require(!qt->window("settings")->isVisible(), "closed window is hidden");
                        require(app->show_window("settings").ok(), "shown again");
                        app->exit(0);
                    });
                    return Ok{};
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(Startup, OperationsFromWorkerThreadsRunOnTheMainThread) {
    EXPECT_EXIT(run_shell([](const AppHandle& app) -> Status {
                    // The task runs on a worker thread, and each app call inside it is carried
                    // over to the main thread and answered there.
                    app->spawn([app] {
                        require(!on_main_thread(), "task runs on a worker");
                        require(app->has_window("settings"), "window seen from a worker");
                        require(!app->has_window("indicator"), "no indicator in this test");
                        require(app->emit("x", Json{{"a", 1}}).ok(), "emit from a worker");
                        auto monitors = app->available_monitors();
                        require(monitors.ok() && !monitors.value().empty(), "monitors from a worker");
                        const WorkArea area = monitors.value()[0].work_area;
                        require(area.width == 1920 && area.height == 1080, "Xvfb screen as work area");
                        // An unknown window is reported with this exact error text.
                        require(app->show_window("nope").error() == "window not found: nope", "missing window");
                        // The exit code 7 shows that the worker's exit, rather than some other
                        // path, ended the loop.
                        app->exit(7);
                    });
                    return Ok{};
                }),
                ::testing::ExitedWithCode(7), "");
}

// Toggle tasks keep calling into the main thread while the tray's quit ends the loop: a call
// that comes too late fails with its error, and the process still ends with 0.
TEST_F(Startup, QuitWhileTasksCallIntoTheMainThreadEndsWithZero) {
    for (int round = 0; round < 10; ++round) {
        // This staggers the quit across rounds: 0, 13, 26, 39, 52, 5, 18, 31, 44, 57 ms.
        const int quit_after_ms = round * 13 % 60;
        EXPECT_EXIT(run_shell([quit_after_ms](const AppHandle& app) -> Status {
                        for (int t = 0; t < 4; ++t) {
                            app->spawn([app] {
                                // Each task keeps calling until show fails. The results of the
                                // other calls are ignored because, after the quit, they may fail
                                // in the same way.
                                for (;;) {
                                    const Status shown = app->show_window("settings");
                                    if (!shown) {
                                        // MAIN_THREAD_GONE is the only failure accepted. Any other
                                        // error exits with 3.
                                        require(shown.error() == MAIN_THREAD_GONE, "a late call fails with its error");
                                        return;
                                    }
                                    (void)app->emit("indicator-status", Json{{"phase", "recording"}});
                                    (void)app->current_monitor("settings");
                                    (void)app->has_window("settings");
                                    (void)app->hide_window("settings");
                                }
                            });
                        }
                        // The quit runs on the main loop after the delay, while the four tasks are
                        // still calling in.
                        QTimer::singleShot(quit_after_ms, [app] { app->exit(0); });
                        return Ok{};
                    }),
                    ::testing::ExitedWithCode(0), "")
            << "quit after " << quit_after_ms << " ms";
    }
}

// Two fingers spread apart on a touch screen over the settings page: the page keeps its scale.
TEST_F(Startup, TouchPinchLeavesThePageAtItsScale) {
    EXPECT_EXIT(run_shell([](const AppHandle& app) -> Status {
                    auto* qt = static_cast<QtApp*>(app.get());
                    require(app->show_window("settings").ok(), "show");
                    // Three seconds give the page time to load before the touches arrive.
                    QTimer::singleShot(3000, [qt] {
                        ShellWindow* settings = qt->window("settings");
                        // The touches go to the view's focus proxy, which is the widget that
                        // receives its input.
                        QWidget* input = settings->view().focusProxy();
                        require(input != nullptr, "the view has its input widget");
                        QPointingDevice* touch = QTest::createTouchDevice();
                        // This point is the middle of the 800x600 window.
                        const QPoint centre(400, 300);
                        // A side of -1 puts the finger left of the centre and +1 puts it right,
                        // each spread pixels away. For example, a spread of 30 gives x = 370 and
                        // 430.
                        const auto finger = [&](int side, int spread) { return centre + QPoint(side * spread, 0); };
                        QTest::touchEvent(input, touch).press(0, finger(-1, 30)).press(1, finger(1, 30));
                        // Fifteen moves widen the spread from 40 to 250 in steps of 15, spaced 16
                        // ms apart.
                        for (int spread = 40; spread <= 250; spread += 15) {
                            QTest::qWait(16);
                            QTest::touchEvent(input, touch).move(0, finger(-1, spread)).move(1, finger(1, spread));
                        }
                        QTest::qWait(16);
                        QTest::touchEvent(input, touch).release(0, finger(-1, 250)).release(1, finger(1, 250));
                        // The page is read 1500 ms after release so that any zoom has had time to
                        // settle.
                        QTimer::singleShot(1500, [settings] {
                            settings->page().runJavaScript(
                                QStringLiteral("[visualViewport.scale, devicePixelRatio, innerWidth].join(' ')"),
                                [](const QVariant& seen) {
                                    std::fprintf(stderr, "scale, ratio, width: %s\n", qPrintable(seen.toString()));
                                    // Scale 1, ratio 1 and inner width 800 mean the page was not
                                    // zoomed.
                                    require(seen.toString() == QStringLiteral("1 1 800"), "page keeps its scale");
                                    // Ending the loop here is what makes the child exit with 0. A
                                    // failed check has already exited with 3.
                                    QCoreApplication::exit(0);
                                });
                        });
                    });
                    return Ok{};
                }),
                ::testing::ExitedWithCode(0), "");
}

// Polls an expression in a page until it gives a text that is not empty, then hands it on.
void when_page_gives(QWebEnginePage& page, const QString& expression, std::function<void(const QString&)> then) {
    // The page is captured by reference, so it must outlive the polling. Each retry evaluates the
    // expression again.
    page.runJavaScript(expression, [&page, expression, then](const QVariant& value) {
        const QString text = value.toString();
        if (!text.isEmpty()) return then(text);
        // An empty result means the page is not ready yet, so the check retries every 100 ms until
        // it gets text.
        QTimer::singleShot(100, [&page, expression, then] { when_page_gives(page, expression, then); });
    });
}

// Every call from a page is answered: when its handler throws, when its task throws or ends
// without answering, and when no thread can be started for its task. The shell goes on.
[[noreturn]] void run_failing_calls() {
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    ShellBuilder builder;
    // Returning true means the handler took the request. Returning false leads to the "command
    // nope not found" answer.
    builder.invoke_handler([](const AppHandle& app, CommandRequest request) -> bool {
        // The responder is copied out so that tasks can answer after the request itself is gone.
        Responder respond = request.respond;
        // This is passed as spawn's second argument and answers the page with the reason a task
        // failed.
        auto answer_failure = [respond](const std::string& why) { respond(fail(why)); };
        if (request.name == "no_thread") {
            // While this guard lives, the spawn below is expected to fail to start its thread. The
            // answer then comes from answer_failure and begins with "no thread could be started
            // for the command: ".
            pindle::testing::NoThreadsFromHere none;
            app->spawn([respond] { respond(Json("ran")); }, answer_failure);
        } else if (request.name == "throws") {
            throw std::runtime_error("boom");
        } else if (request.name == "task_throws") {
            app->spawn(
                [respond] {
                    (void)respond;
                    // Capturing respond keeps the responder alive in a task that throws before
                    // answering.
                    throw std::runtime_error("task boom");
                },
                answer_failure);
        } else if (request.name == "silent") {
            // The task drops the responder without calling it. The page must still be told "the
            // command ended without an answer".
            app->spawn([respond] { (void)respond; });
        } else if (request.name == "after") {
            // This checks that a plain task still runs and answers after the failures above.
            app->spawn([respond] { respond(Json("ran")); });
        } else {
            return false;
        }
        return true;
    });
    builder.setup([](const AppHandle& app) -> Status {
        auto* qt = static_cast<QtApp*>(app.get());
        WebPage& page = qt->window("settings")->page();
        // The expression evaluates to an empty string until the bridge exists and the answers are
        // stored. Its first run sets asked, so the six invokes are sent only once. allSettled
        // keeps each value or rejection reason in call order, and the comma operator returns
        // answers, or '' if none are stored yet.
        when_page_gives(
            page,
            QStringLiteral(
                "globalThis.__pindleBridge && !globalThis.asked && (globalThis.asked = true, "
                "Promise.allSettled(['no_thread', 'throws', 'task_throws', 'silent', 'after', 'nope']"
                ".map((c) => __pindleBridge.invoke(c))).then((r) => { globalThis.answers = "
                "JSON.stringify(r.map((a) => a.value ?? a.reason)); })), globalThis.answers ?? ''"),
            [](const QString& answers) {
                std::fprintf(stderr, "answers: %s\n", qPrintable(answers));
                // Each entry is either the value a call resolved to or the reason it was rejected,
                // in the order the calls were made.
                const Json got = Json::parse(answers.toStdString());
                require(got.size() == 6, "six answers");
                require(got[0].get<std::string>().rfind("no thread could be started for the command: ", 0) == 0,
                        "no thread");
                require(got[1] == "the command failed: boom", "handler throws");
                require(got[2] == "the command failed: task boom", "task throws");
                require(got[3] == "the command ended without an answer", "silent task");
                require(got[4] == "ran", "a later task runs");
                require(got[5] == "command nope not found", "unknown command");
                QCoreApplication::exit(0);
            });
        return Ok{};
    });
    std::exit(builder.run(build_app_context(embedded_assets()), 1, argv));
}

TEST_F(Startup, EveryPageCallIsAnsweredWhateverItsHandlerOrTaskDoes) {
    EXPECT_EXIT(run_failing_calls(), ::testing::ExitedWithCode(0), "");
}

// A microphone whose every query takes a while, which counts the queries inside it and says
// on which thread it went.
class SlowMicrophone final : public Microphone {
public:
    // The counter and the 30 ms sleep widen the window in which the quit can land while a query is
    // inside.
    bool default_input_present() override {
        // A query arriving after the destructor has run fails the child with 3.
        require(!gone.load(), "a query reached a released microphone");
        ++inside;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --inside;
        return true;
    }
    std::atomic<int> inside{0};
    std::atomic<bool> gone{false};
};

class SlowServices final : public PlatformServices {
public:
    // The platform's microphone points at this object's own member, so it lives exactly as long as
    // the services do.
    explicit SlowServices(std::thread::id main) : m_main(main) { m_platform.microphone = &m_microphone; }
    // The services must be destroyed on the main thread with no query in progress. After that,
    // gone is set, and the marker line is printed for the parent's regex.
    ~SlowServices() override {
        require(std::this_thread::get_id() == m_main, "services released on the main thread");
        require(m_microphone.inside == 0, "no query inside while released");
        m_microphone.gone = true;
        std::fprintf(stderr, "services released\n");
    }
    const Platform& platform() const override { return m_platform; }

private:
    std::thread::id m_main;
    SlowMicrophone m_microphone;
    Platform m_platform;
};

// Quit while tasks that hold the application are inside a platform service: the services are
// released on the main thread before the shell returns, once the queries inside have ended;
// the tasks' later queries fail without reaching them.
[[noreturn]] void quit_with_tasks_in_the_platform(int quit_after_ms) {
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    // Because this counter is static, the tasks can use it without capturing it, and it outlives
    // the shell's return.
    static std::atomic<int> refused{0};
    ShellBuilder builder;
    // The id is captured here, in the child's main thread, so the destructor can compare against
    // it.
    builder.platform([main = std::this_thread::get_id()] { return std::make_unique<SlowServices>(main); });
    builder.setup([quit_after_ms](const AppHandle& app) -> Status {
        for (int t = 0; t < 4; ++t) {
            app->spawn([app] {
                // SlowMicrophone always returns true, so the loop ends only when a query no longer
                // reaches it and comes back false.
                while (app->platform().microphone->default_input_present()) {
                }
                ++refused;
                // The application is held on past the shell's return.
                std::this_thread::sleep_for(std::chrono::seconds(5));
            });
        }
        QTimer::singleShot(quit_after_ms, [app] { app->exit(0); });
        return Ok{};
    });
    // The services are released before run returns, which is why "services released" must appear
    // on stderr before "shell returned".
    const int code = builder.run(build_app_context(embedded_assets()), 1, argv);
    std::fprintf(stderr, "shell returned\n");
    // The wait lasts at most 500 × 10 ms = 5 s for all four tasks to count their refused query.
    for (int i = 0; i < 500 && refused < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    require(refused == 4, "every task's later query refused");
    std::exit(code);
}

TEST_F(Startup, QuitReleasesThePlatformOnTheMainThreadWhileTasksHoldTheApplication) {
    for (int round = 0; round < 5; ++round) {
        // Quits come at 20, 37, 54, 71 and 88 ms.
        const int quit_after_ms = 20 + round * 17;
        EXPECT_EXIT(quit_with_tasks_in_the_platform(quit_after_ms), ::testing::ExitedWithCode(0),
                    "services released\nshell returned\n")
            << "quit after " << quit_after_ms << " ms";
    }
}

TEST(MainThread, CallWithoutAnApplicationFailsWithoutRunning) {
    bool ran = false;
    // With no application running, the main-thread calls must fail without ever running their
    // function.
    const Status status = run_on_main([&]() -> Status {
        ran = true;
        return Ok{};
    });
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), MAIN_THREAD_GONE);
    EXPECT_FALSE(try_run_on_main([&] { ran = true; }));
    EXPECT_FALSE(post_to_main([&] { ran = true; }));
    EXPECT_FALSE(ran);
}

#ifdef PINDLE_X11_SHELL
// Sets environment variables for one scope (nullopt unsets) and puts the old values back.
class ScopedEnv {
public:
    // The old value, or nullopt if the variable was unset, is recorded before each change. Each
    // name appears once, because the changes come from a map.
    explicit ScopedEnv(const std::map<std::string, std::optional<std::string>>& changes) {
        for (const auto& [name, value] : changes) {
            const char* old = std::getenv(name.c_str());
            m_old[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    // Each variable is restored to its value from before construction, so nested scopes unwind in
    // reverse order.
    ~ScopedEnv() {
        for (const auto& [name, value] : m_old) set(name, value);
    }

private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) ::setenv(name.c_str(), value->c_str(), 1);
        else ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> m_old;
};

// A socket that accepts connections the way a compositor's does.
class ListeningSocket {
public:
    explicit ListeningSocket(const std::string& path) {
        // SOCK_CLOEXEC keeps the socket from leaking into any process started from this one.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most size-1 bytes are copied, so the zero-filled address keeps its terminating NUL.
        path.copy(address.sun_path, sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
        // Once it listens, the socket accepts connections, so a check that connects to this path
        // succeeds.
        EXPECT_EQ(::listen(m_fd, 8), 0);
    }
    ~ListeningSocket() { ::close(m_fd); }

private:
    int m_fd = -1;
};

// The display check lets through every start that Qt's chosen plugin can make, and only those.
TEST(DisplayCheck, AcceptsWhatQtWouldStartOn) {
    const char* live_display = std::getenv("DISPLAY");
    ASSERT_TRUE(live_display && *live_display) << "the test command provides an X display";
    const std::string live = live_display;
    // A client of our own stays connected throughout: an X server whose last client leaves
    // resets, and refuses connections while it does (as after the test before this one).
    xcb_connection_t* keeper = nullptr;
    // The test retries for up to 100 × 50 ms = 5 s while the server refuses connections.
    for (int i = 0; i < 100; ++i) {
        keeper = xcb_connect(live.c_str(), nullptr);
        if (!xcb_connection_has_error(keeper)) break;
        xcb_disconnect(keeper);
        keeper = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(keeper, nullptr) << "cannot connect to " << live;
    std::string dead;
    // This looks for the first display number from 90 to 199 with neither a socket nor a lock
    // file, so connecting to it fails. dead stays empty if none is free.
    for (int n = 90; n < 200 && dead.empty(); ++n)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
            !std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            dead = ":" + std::to_string(n);
    // mkdtemp replaces the XXXXXX in place, so the array then holds the created directory's path.
    char dir_template[] = "/tmp/pindle-wayland-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string runtime = dir_template;
    // Keeping the socket in an optional lets it be closed before its directory is removed.
    std::optional<ListeningSocket> compositor;
    compositor.emplace(runtime + "/wayland-0");

    using Env = std::map<std::string, std::optional<std::string>>;
    struct Case {
        Env env;
        std::vector<std::string> args;
        std::string outcome;  // the error, else what the start adds to Qt's arguments ("" for nothing)
    };
    const std::string xcb = "-platform xcb";
    const std::optional<std::string> unset;
    const Case cases[] = {
        // X11, the display from the environment or from -display.
        {{{"DISPLAY", live}}, {}, xcb},
        {{{"DISPLAY", unset}}, {}, "no display found (DISPLAY is not set)"},
        {{{"DISPLAY", ""}}, {}, "no display found (DISPLAY is not set)"},
        {{{"DISPLAY", unset}}, {"-display", live}, xcb},
        {{{"DISPLAY", dead}}, {"--display", live}, xcb},
        {{{"DISPLAY", live}}, {"-display", dead}, "cannot open display \"" + dead + "\" (-display)"},
        {{{"DISPLAY", dead}}, {}, "cannot open display \"" + dead + "\" (DISPLAY)"},
        {{{"DISPLAY", unset}}, {"-qwindowtitle", "-display"}, "no display found (DISPLAY is not set)"},
        {{{"DISPLAY", live}, {"QT_QPA_PLATFORM", "xcb:nograb"}}, {}, ""},
        // Wayland: WAYLAND_DISPLAY, else wayland-0, in XDG_RUNTIME_DIR unless a path.
        {{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", unset}, {"XDG_RUNTIME_DIR", runtime}}, {}, ""},
        {{{"QT_QPA_PLATFORM", "wayland-egl"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime}}, {}, ""},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", runtime + "/wayland-0"}, {"XDG_RUNTIME_DIR", unset}},
         {}, ""},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", runtime}},
         {}, "cannot open Wayland display \"" + runtime + "/wayland-1\" (No such file or directory)"},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", unset}, {"XDG_RUNTIME_DIR", unset}},
         {}, "no display found (XDG_RUNTIME_DIR is not set for Wayland)"},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_SOCKET", "3"}, {"XDG_RUNTIME_DIR", unset}}, {}, ""},
        // Lists: the first plugin that can start.
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"XDG_RUNTIME_DIR", unset}, {"DISPLAY", live}}, {}, ""},
        {{{"QT_QPA_PLATFORM", "wayland;xcb"}, {"XDG_RUNTIME_DIR", unset}, {"DISPLAY", unset}},
         {}, "no display found (XDG_RUNTIME_DIR is not set for Wayland)"},
        {{{"QT_QPA_PLATFORM", "xcb;wayland"}, {"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", unset}}, {}, ""},
        // Plugins without a display, and the -platform argument over the environment.
        {{{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", unset}}, {}, ""},
        {{{"QT_QPA_PLATFORM", "minimal"}, {"DISPLAY", unset}}, {}, ""},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", unset}}, {"-platform", "offscreen"}, ""},
        {{{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", unset}}, {"--platform", "xcb"},
         "no display found (DISPLAY is not set)"},
        // Nothing named: X11 wherever an X display answers, XWayland in a Wayland session too.
        {{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime},
          {"DISPLAY", live}}, {}, xcb},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", runtime},
          {"DISPLAY", live}}, {}, xcb},
        // Else Wayland where Qt tries it (measured with Qt 6.4.2): WAYLAND_DISPLAY set, whatever
        // the session's type or desktop, or a Wayland session's wayland-0; never otherwise.
        {{{"XDG_SESSION_TYPE", "tty"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime},
          {"DISPLAY", unset}}, {}, ""},
        {{{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime},
          {"DISPLAY", unset}}, {}, ""},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}, {"XDG_SESSION_DESKTOP", "gnome"},
          {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", unset}}, {}, ""},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", unset}}, {}, ""},
        {{{"XDG_SESSION_TYPE", "x11"}, {"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", unset}},
         {}, "no display found (DISPLAY is not set)"},
        {{{"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", dead}}, {}, "cannot open display \"" + dead + "\" (DISPLAY)"},
        // The session's own display is the one to blame.
        {{{"WAYLAND_DISPLAY", "wayland-1"}, {"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", unset}},
         {}, "cannot open Wayland display \"" + runtime + "/wayland-1\" (No such file or directory)"},
        {{{"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", runtime}, {"DISPLAY", unset}},
         {}, "cannot open Wayland display \"" + runtime + "/\" (Connection refused)"},
    };
    // Every variable that steers the platform choice is unset except DISPLAY, which keeps the live
    // value unless a case names it.
    const Env clean = {{"QT_QPA_PLATFORM", unset},     {"WAYLAND_DISPLAY", unset},   {"WAYLAND_SOCKET", unset},
                       {"XDG_SESSION_TYPE", unset},    {"XDG_CURRENT_DESKTOP", unset},
                       {"XDG_SESSION_DESKTOP", unset}, {"XDG_RUNTIME_DIR", unset}};
    for (const Case& c : cases) {
        // The base scope is built first and destroyed last, so the case's variables apply on top
        // of the cleared set and the original environment comes back after each case.
        ScopedEnv base(clean);
        ScopedEnv env(c.env);
        // argv[0] is a program name, followed by the case's arguments.
        std::vector<std::string> words = {"pindle-voice"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        // The words vector owns the strings, and data() gives the writable char* that argv needs,
        // so words must outlive the call.
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const Result<std::string> s = check_display(static_cast<int>(words.size()), argv.data());
        // end_display_check is called after each check_display, before the next case runs.
        end_display_check();
        std::string seen;
        // The case's variables and arguments are listed so that a failing expectation shows which
        // case it was.
        for (const auto& [name, value] : c.env) seen += name + "=" + value.value_or("(unset)") + " ";
        for (const std::string& a : c.args) seen += a + " ";
        // The result is turned into outcome text: an error gives its message, an empty value gives
        // "", and any other value gives "-platform " plus the value. For example, "xcb" becomes
        // "-platform xcb", which equals the xcb constant.
        EXPECT_EQ(!s ? s.error() : s.value().empty() ? "" : "-platform " + s.value(), c.outcome) << seen;
        // The display Qt is asked to show on is the one the program's own X connections open.
        if (s && s.value() == "xcb") {
            // For example, with DISPLAY set to the dead display and "--display live" given,
            // DISPLAY must afterwards read the live display.
            EXPECT_STREQ(std::getenv("DISPLAY"), live.c_str()) << seen;
        }
    }
    // The socket is closed before its directory is removed. The keeper connection is dropped last.
    compositor.reset();
    std::filesystem::remove_all(runtime);
    xcb_disconnect(keeper);
}
#endif

}  // namespace
}  // namespace pindle
