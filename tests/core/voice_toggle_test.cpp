/*
 * Tests the readiness check and the voice toggle against a fake application. check_voice_ready
 * gets stub key lookups and a counting microphone, which fix the order of its checks. The Toggle
 * fixture drives toggle_voice_input with stub readiness functions. It then reads the process-wide
 * RECORDING_ACTIVE flag, the recorded shell calls and the emitted events.
 */
#include "core/voice/voice_toggle.h"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/voice/readiness.h"
#include "core/services/microphone.h"
#include "support/fake_app.h"

namespace pindle {
namespace {

using ::testing::ElementsAre;
using testing::FakeApp;

// Counts its queries so a test can show that the microphone is asked only once the key checks
// pass.
class FakeMicrophone : public Microphone {
public:
    bool present = true;
    int asked = 0;
    bool default_input_present() override {
        ++asked;
        return present;
    }
};

Result<bool> key_stored(const AppHandle&) { return true; }
Result<bool> key_missing(const AppHandle&) { return false; }
Result<bool> store_broken(const AppHandle&) {
    return fail("failed to read secret status: no session bus");
}

TEST(CheckVoiceReady, MessagesInOrder) {
    auto app = FakeApp::make();
    FakeMicrophone mic;
    app->services.microphone = &mic;
    mic.present = false;
    EXPECT_EQ(check_voice_ready(app, store_broken), "failed to read secret status: no session bus");
    EXPECT_EQ(check_voice_ready(app, key_missing), "请先填写 ASR API Key");
    // A store error or a missing key returns before the microphone is asked.
    EXPECT_EQ(mic.asked, 0);
    EXPECT_EQ(check_voice_ready(app, key_stored), "没有可用麦克风");
    mic.present = true;
    EXPECT_EQ(check_voice_ready(app, key_stored), std::nullopt);
    // There are two asks, one for each call with a stored key; the null microphone below gives the
    // same message with nothing to ask.
    EXPECT_EQ(mic.asked, 2);
    app->services.microphone = nullptr;
    EXPECT_EQ(check_voice_ready(app, key_stored), "没有可用麦克风");
}

std::optional<std::string> ready(const AppHandle&) { return std::nullopt; }
std::optional<std::string> no_key(const AppHandle&) { return std::string(MISSING_ASR_KEY); }

class Toggle : public ::testing::Test {
protected:
    void SetUp() override {
        // The flag is global and outlives the app, so each test starts and ends with it cleared.
        RECORDING_ACTIVE = 0;
        app->windows = {"settings", "indicator"};
        // A 1920 × 1040 work area at scale 1 places the indicator at 865,920, as the call lists
        // below expect.
        app->current = std::optional<Monitor>{Monitor{{0, 0, 1920, 1040}, 1.0}};
    }
    void TearDown() override { RECORDING_ACTIVE = 0; }

    std::vector<std::string> event_texts() {
        std::vector<std::string> out;
        // Builds one string per event, name then JSON payload, so a whole sequence compares in one
        // matcher.
        for (const auto& e : app->events_snapshot()) out.push_back(e.name + " " + e.payload.dump());
        return out;
    }

    std::shared_ptr<FakeApp> app = FakeApp::make();
};

TEST_F(Toggle, StartThenStop) {
    toggle_voice_input(app, ready);
    EXPECT_EQ(RECORDING_ACTIVE.load(), 1);
    EXPECT_THAT(app->calls, ElementsAre("emit indicator-status", "move indicator 865,920",
                                        "show indicator"));
    toggle_voice_input(app, no_key);  // a stop runs no readiness check
    EXPECT_EQ(RECORDING_ACTIVE.load(), 0);
    EXPECT_THAT(event_texts(),
                ElementsAre(R"(indicator-status {"phase":"recording","message":"录音中"})",
                            R"(indicator-status {"phase":"copied","message":"已复制"})"));
    // The stop also ends by showing the indicator, now with the copied status.
    EXPECT_EQ(app->calls.back(), "show indicator");
}

TEST_F(Toggle, FailedCheckOpensSettingsAndStartsNothing) {
    toggle_voice_input(app, no_key);
    EXPECT_EQ(RECORDING_ACTIVE.load(), 0);
    EXPECT_THAT(app->calls, ElementsAre("show settings", "unminimize settings", "focus settings",
                                        "emit setup-required"));
    // The payload is a JSON string, hence the quotes.
    EXPECT_THAT(event_texts(), ElementsAre(R"(setup-required "请先填写 ASR API Key")"));

    // With the settings window gone nothing is shown or emitted.
    app->calls.clear();
    app->windows = {"indicator"};
    toggle_voice_input(app, no_key);
    EXPECT_TRUE(app->calls.empty());
    EXPECT_EQ(RECORDING_ACTIVE.load(), 0);
}

TEST_F(Toggle, AfterCancelTheNextTriggerStartsAgain) {
    toggle_voice_input(app, ready);
    RECORDING_ACTIVE.exchange(0);  // the tray's voice_cancel
    toggle_voice_input(app, ready);
    EXPECT_EQ(RECORDING_ACTIVE.load(), 1);
    EXPECT_THAT(event_texts(),
                ElementsAre(R"(indicator-status {"phase":"recording","message":"录音中"})",
                            R"(indicator-status {"phase":"recording","message":"录音中"})"));
}

// The readiness check gives way to the other toggles while it runs.
std::optional<std::string> slow_ready(const AppHandle&) {
    for (int i = 0; i < 50; ++i) std::this_thread::yield();
    return std::nullopt;
}

// 16 threads × 25 toggles makes 400, an even count, so the flag ends at 0. Strict alternation of
// the events shows that no two toggles acted on the same flag value.
TEST_F(Toggle, OverlappingTogglesNeverBothStartOrBothStop) {
    constexpr int kThreads = 16;
    constexpr int kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) toggle_voice_input(app, slow_ready);
        });
    for (auto& t : threads) t.join();

    auto events = app->events_snapshot();
    // Each toggle emits exactly one status event, since slow_ready never refuses.
    ASSERT_EQ(events.size(), size_t{kThreads * kEach});
    for (size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(events[i].payload["phase"], i % 2 == 0 ? "recording" : "copied") << i;
    EXPECT_EQ(RECORDING_ACTIVE.load(), 0);
}

}  // namespace
}  // namespace pindle
