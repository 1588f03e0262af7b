#include "platform/linux/linux_microphone.h"

#include <stdlib.h>

#include <chrono>
#include <thread>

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
    ~PulseServer() {
        testing::stop_process(m_pid);
        testing::run_command("rm -rf " + m_dir);
    }

    int pactl(const std::string& args) const {
        return testing::run_command("pactl -s " + m_address + " " + args + " >/dev/null 2>&1");
    }
    bool ready() const { return m_ready; }
    const std::string& address() const { return m_address; }

private:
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

}  // namespace
}  // namespace pindle
