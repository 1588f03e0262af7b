#pragma once

// Servers that a test starts for itself and stops when done: X servers on displays they pick
// themselves (-displayfd), and other programs run to their end.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace pindle::testing {

// Starts `argv` with `env` added ("NAME=value"; a bare "NAME" removes it); returns its pid.
// The process ends with the test: it gets SIGTERM when the thread that started it ends, also
// when the test crashes or is killed before it could stop it.
inline pid_t start_process(std::vector<std::string> argv, std::vector<std::string> env = {},
                           int keep_fd = -1) {
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);  // the test ended before the line above
        for (const std::string& e : env) {
            if (e.find('=') == std::string::npos) unsetenv(e.c_str());
            else putenv(const_cast<char*>(e.c_str()));
        }
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 256; ++fd)
            if (fd != keep_fd) close(fd);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Ends the process and waits for it: SIGTERM, then SIGKILL if it is still there after 10 s.
inline void stop_process(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 1000; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Runs a command line to its end; returns its exit status.
inline int run_command(const std::string& line) { return std::system(line.c_str()); }

// An X server on a free display, ready once constructed; `host` set: a nested server shown
// on that display.
class XServer {
public:
    explicit XServer(const std::string& program, const std::string& host = {}) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::vector<std::string> argv{program, "-displayfd", std::to_string(fds[1]), "-screen",
                                      program == "Xvfb" ? "0" : "640x480"};
        if (program == "Xvfb") argv.push_back("1024x768x24");
        argv.push_back("-nolisten");
        argv.push_back("tcp");
        std::vector<std::string> env;
        if (!host.empty()) env.push_back("DISPLAY=" + host);
        m_pid = start_process(argv, env, fds[1]);
        close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (!number.empty()) m_display = ":" + number;
    }
    ~XServer() { stop_process(m_pid); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return m_display; }  // empty if it did not start

private:
    pid_t m_pid = -1;
    std::string m_display;
};

}  // namespace pindle::testing
