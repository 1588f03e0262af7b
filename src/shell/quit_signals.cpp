/*
 * Turns SIGTERM and SIGINT into a clean event-loop exit through a pipe: the handler only writes a
 * byte, and a socket notifier reads it on the main thread and calls QCoreApplication::exit(0).
 */
#include "shell/quit_signals.h"

#ifndef _WIN32

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pindle {

namespace {
int g_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    (void)!write(g_pipe[1], &byte, 1);
}
}  // namespace

void quit_on_termination_signals() {
    // Runs once; a later call, or a failed pipe, leaves the signals as they were.
    if (g_pipe[0] >= 0 || pipe(g_pipe) != 0) return;
    // Non-blocking, so the handler never stalls on a full pipe.
    fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte;
        (void)!read(g_pipe[0], &byte, 1);
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace pindle

#else

namespace pindle {
void quit_on_termination_signals() {}
}  // namespace pindle

#endif
