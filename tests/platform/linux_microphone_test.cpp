#include "platform/linux/linux_microphone.h"

#include <stdlib.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "core/voice/readiness.h"
#include "support/fake_app.h"

namespace pindle {
namespace {

// A pulse server of this test's own, on a socket in a private folder, with one null sink: its
// default source is the sink's monitor.
class PulseServer {
public:
    PulseServer() {
        char dir_template[] = "/tmp/pindle-pulse-XXXXXX";
        m_dir = mkdtemp(dir_template);
        m_address = "unix:" + m_dir + "/native";
        start();
    }
    ~PulseServer() {
        stop();
        testing::run_command("rm -rf " + m_dir);
    }

    // A new server on the same socket, as after a restart: it knows nothing of earlier
    // clients or modules.
    void restart() {
        stop();
        start();
    }
    void stop() {
        testing::stop_process(m_pid);
        m_pid = -1;
        m_ready = false;
    }
    pid_t pid() const { return m_pid; }

    int pactl(const std::string& args) const {
        return testing::run_command("pactl -s " + m_address + " " + args + " >/dev/null 2>&1");
    }
    // The names of the clients connected now.
    std::string clients() const {
        std::string names;
        FILE* out = popen(("pactl -s " + m_address + " list clients 2>/dev/null").c_str(), "r");
        if (!out) return names;
        char line[512];
        while (fgets(line, sizeof line, out)) {
            const std::string text(line);
            const auto at = text.find("application.name = ");
            if (at != std::string::npos) names += text.substr(at + 19);
        }
        pclose(out);
        return names;
    }
    bool ready() const { return m_ready; }
    const std::string& address() const { return m_address; }

private:
    void start() {
        m_pid = testing::start_process(
            {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
             "--use-pid-file=no", "--load=module-native-protocol-unix auth-anonymous=1 socket=" +
                                      m_dir + "/native",
             "--load=module-null-sink"},
            // Off any session bus (also one autolaunched through the X display): a second
            // server on one bus finds the bus name taken and quits.
            {"HOME=" + m_dir, "PULSE_RUNTIME_PATH=" + m_dir, "XDG_RUNTIME_DIR=" + m_dir,
             "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"});
        // Ready once it answers; a loaded machine may take seconds to start it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_ready && std::chrono::steady_clock::now() < deadline) {
            m_ready = pactl("info") == 0;
            if (!m_ready) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string m_dir, m_address;
    pid_t m_pid = -1;
    bool m_ready = false;
};

TEST(PulseMicrophone, NoServerMonitorOnlyAndARealSource) {
    EXPECT_FALSE(PulseMicrophone("unix:/nonexistent/pindle/native").default_input_present());

    PulseServer server;
    ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
    PulseMicrophone microphone(server.address());
    EXPECT_FALSE(microphone.default_input_present());  // only the null sink's monitor

    ASSERT_EQ(server.pactl("load-module module-null-source source_name=mic"), 0);
    ASSERT_EQ(server.pactl("set-default-source mic"), 0);
    EXPECT_TRUE(microphone.default_input_present());

    // The readiness check asks the same service.
    auto app = testing::FakeApp::make();
    app->services.microphone = &microphone;
    auto key_stored = [](const AppHandle&) -> Result<bool> { return true; };
    EXPECT_EQ(check_voice_ready(app, key_stored), std::nullopt);
    ASSERT_EQ(server.pactl("unload-module module-null-source"), 0);
    EXPECT_EQ(check_voice_ready(app, key_stored), "没有可用麦克风");
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Every query asks the server anew over one connection that stays open between queries, and
// is made again after the server has gone away and come back.
TEST(PulseMicrophone, OneConnectionFollowsTheServerThroughChangesAndRestarts) {
    PulseServer server;
    ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
    PulseMicrophone microphone(server.address());
    auto add_microphone = [&] {
        return server.pactl("load-module module-null-source source_name=mic") == 0 &&
               server.pactl("set-default-source mic") == 0;
    };
    const struct {
        const char* change;
        std::function<bool()> apply;
        bool present;
    } steps[] = {
        {"a microphone is added", add_microphone, true},
        {"the default source is switched to a monitor",
         [&] { return server.pactl("set-default-source null.monitor") == 0; }, false},
        {"the microphone is the default again",
         [&] { return server.pactl("set-default-source mic") == 0; }, true},
        {"the server is stopped", [&] { server.stop(); return true; }, false},
        {"a new server has a microphone",
         [&] { server.restart(); return server.ready() && add_microphone(); }, true},
        {"the new server is restarted at once, without one",
         [&] { server.restart(); return server.ready(); }, false},
        {"then it gets one", add_microphone, true},
    };
    for (const auto& step : steps) {
        ASSERT_TRUE(step.apply()) << step.change;
        EXPECT_EQ(microphone.default_input_present(), step.present) << step.change;
        EXPECT_EQ(microphone.default_input_present(), step.present) << step.change << ", asked again";
        if (server.ready()) {
            EXPECT_EQ(count_of(server.clients(), "\"Pindle Voice\""), 1u)
                << step.change << ": one connection, kept open";
        }
    }
}

// A server that stops answering costs one bounded wait per query; one that is killed while
// queries run on several threads at once ends them all without a crash, and the next server
// is found again.
TEST(PulseMicrophone, StuckAndKilledServerWhileThreadsAsk) {
    PulseServer server;
    ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
    ASSERT_EQ(server.pactl("load-module module-null-source source_name=mic"), 0);
    ASSERT_EQ(server.pactl("set-default-source mic"), 0);
    PulseMicrophone microphone(server.address(), 300);
    ASSERT_TRUE(microphone.default_input_present());

    kill(server.pid(), SIGSTOP);
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(microphone.default_input_present());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2))
            << "a stuck server is given up on after the bound";
    }
    kill(server.pid(), SIGCONT);
    EXPECT_TRUE(microphone.default_input_present()) << "the server answers again";

    std::atomic<bool> stop{false};
    std::atomic<int> queries{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 4; ++t) {
        askers.emplace_back([&] {
            while (!stop) {
                (void)microphone.default_input_present();
                ++queries;
            }
        });
    }
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(server.pid(), SIGKILL);
        server.restart();
        ASSERT_TRUE(server.ready());
        ASSERT_EQ(server.pactl("load-module module-null-source source_name=mic"), 0);
        ASSERT_EQ(server.pactl("set-default-source mic"), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    for (std::thread& t : askers) t.join();
    EXPECT_GT(queries.load(), 0);
    EXPECT_TRUE(microphone.default_input_present());
}

}  // namespace
}  // namespace pindle
