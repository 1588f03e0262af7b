#include "core/app/tray_menu.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/voice/voice_toggle.h"
#include "support/fake_app.h"

namespace pindle {
namespace {

// Empties the process-wide voice_cancel slot when a test ends, so that no later test (in this
// process) meets a fake item whose app or main thread is gone.
struct EmptySlotAfterTest {
    ~EmptySlotAfterTest() {
        VoiceCancelSlot& slot = init_voice_cancel_item();
        std::lock_guard lock(slot.mutex);
        slot.item.reset();
        RECORDING_ACTIVE = 0;
    }
};

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::FakeApp;
using Kind = MenuEntry::Kind;

// An application whose tray is built, so that the cancel slot holds its item.
std::shared_ptr<FakeApp> app_with_tray() {
    auto app = FakeApp::make();
    app->windows = {"settings", "indicator"};
    app->run_spawned_inline = false;
    EXPECT_TRUE(build_tray(app));
    app->calls.clear();
    return app;
}

TEST(TrayMenu, BuildsTheMenuAsDescribed) {
    EmptySlotAfterTest empty_slot;
    auto app = FakeApp::make();
    ASSERT_TRUE(build_tray(app));
    ASSERT_TRUE(app->tray);
    const TraySpec& spec = *app->tray;
    EXPECT_EQ(spec.tooltip, "Pindle Voice");
    EXPECT_FALSE(spec.menu_on_left_click);
    EXPECT_NE(spec.icon.rgba, nullptr);
    EXPECT_EQ(spec.icon.width, 16u);
    EXPECT_EQ(spec.icon.height, 16u);

    struct Row {
        Kind kind;
        std::string id, text;
        bool enabled, checked;
    };
    const Row rows[] = {
        {Kind::item, "voice_toggle", "开始/结束语音输入", true, false},
        {Kind::item, "voice_cancel", "取消当前录音", false, false},
        {Kind::separator, "", "", true, false},
        {Kind::item, "settings", "设置", true, false},
        {Kind::item, "check_update", "检查更新", true, false},
        {Kind::check, "autostart", "开机自启", true, false},
        {Kind::separator, "", "", true, false},
        {Kind::item, "quit", "退出", true, false},
    };
    ASSERT_EQ(spec.entries.size(), std::size(rows));
    for (size_t i = 0; i < spec.entries.size(); ++i) {
        const MenuEntry& e = spec.entries[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.kind, rows[i].kind);
        EXPECT_EQ(e.id, rows[i].id);
        EXPECT_EQ(e.text, rows[i].text);
        if (e.kind != Kind::separator) {
            EXPECT_EQ(e.enabled, rows[i].enabled);
        }
        EXPECT_EQ(e.checked, rows[i].checked);
    }

    // The installed handler is the menu handler.
    ASSERT_TRUE(spec.on_menu_event);
    spec.on_menu_event(app, "quit");
    EXPECT_EQ(app->exit_code, 0);
}

TEST(TrayMenu, ShellErrorEndsBuildTray) {
    EmptySlotAfterTest empty_slot;
    auto app = FakeApp::make();
    app->failures["build_tray"] = "no tray service";
    Status s = build_tray(app);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "no tray service");
}

TEST(TrayMenu, EachIdRunsItsActionsInOrder) {
    EmptySlotAfterTest empty_slot;
    struct Case {
        std::string id;
        std::vector<std::string> calls;
        size_t spawned = 0;
        std::optional<int> exit_code = std::nullopt;
    };
    const std::vector<std::string> show = {"show settings", "unminimize settings", "focus settings"};
    auto with = [](std::vector<std::string> v, const std::string& last) {
        v.push_back(last);
        return v;
    };
    const Case cases[] = {
        {"quit", {}, 0, 0},
        {"settings", show},
        {"autostart", {"emit toggle-autostart-requested"}},
        {"voice_toggle", {}, 1},
        {"voice_cancel", {"enable voice_cancel off", "hide indicator", "emit voice-cancelled"}},
        {"check_update", with(show, "emit check-update-requested")},
        {"Quit", {}},
        {"voice_toggle ", {}},
        {"", {}},
        {"toggle-autostart-requested", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto app = app_with_tray();
        on_tray_menu_event(app, c.id);
        EXPECT_EQ(app->calls, c.calls);
        EXPECT_EQ(app->spawned.size(), c.spawned);
        EXPECT_EQ(app->exit_code, c.exit_code);
        for (const auto& event : app->events) EXPECT_TRUE(event.payload.is_null()) << event.name;
    }
}

TEST(TrayMenu, VoiceCancelRunsEveryStepWhateverTheFlag) {
    EmptySlotAfterTest empty_slot;
    for (uint8_t before : {uint8_t{1}, uint8_t{0}}) {
        auto app = app_with_tray();
        RECORDING_ACTIVE = before;
        on_tray_menu_event(app, "voice_cancel");
        EXPECT_EQ(RECORDING_ACTIVE.load(), 0);
        EXPECT_THAT(app->calls, ElementsAre("enable voice_cancel off", "hide indicator",
                                            "emit voice-cancelled"));
    }
}

TEST(TrayMenu, ActionsDropTheirErrors) {
    EmptySlotAfterTest empty_slot;
    // The user closed the settings window: check_update still tells the pages.
    auto app = app_with_tray();
    app->windows = {"indicator"};
    on_tray_menu_event(app, "settings");
    on_tray_menu_event(app, "check_update");
    EXPECT_THAT(app->calls, ElementsAre("emit check-update-requested"));

    app = app_with_tray();
    app->failures = {{"show", "x"}, {"emit", "x"}, {"enable", "x"}, {"hide", "x"}};
    on_tray_menu_event(app, "check_update");
    on_tray_menu_event(app, "voice_cancel");
    EXPECT_THAT(app->calls, ElementsAre("show settings", "emit check-update-requested",
                                        "enable voice_cancel off", "hide indicator",
                                        "emit voice-cancelled"));
}

TEST(VoiceCancelSlot, HoldsTheItemOfTheLatestTray) {
    EmptySlotAfterTest empty_slot;
    auto first = app_with_tray();
    auto second = app_with_tray();
    set_voice_cancel_enabled(true);
    EXPECT_THAT(first->calls, IsEmpty());
    EXPECT_THAT(second->calls, ElementsAre("enable voice_cancel on"));
}

// At quit the slot lets go of the tray's item, which is gone with the tray.
TEST(VoiceCancelSlot, AfterQuitTasksFindNoItem) {
    EmptySlotAfterTest empty_slot;
    auto app = app_with_tray();
    drop_voice_cancel_item();
    set_voice_cancel_enabled(true);
    EXPECT_THAT(app->calls, IsEmpty());
}

// An item that any thread may change.
struct CountingItem : MenuItem {
    Status set_enabled(bool) override {
        ++changes;
        return Ok{};
    }
    std::atomic<int> changes{0};
};

// The program ends while toggle tasks still change the entry: the process's static objects go
// under them. The slot must not be among them. The test command also runs this under
// ThreadSanitizer, which shows such a race every time; a plain build crashes only now and then.
TEST(VoiceCancelSlot, TasksStillRunningAtExitMeetNoDestroyedSlot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto app = FakeApp::make();
            auto item = std::make_shared<CountingItem>();
            app->tray_items["voice_cancel"] = item;
            if (!build_tray(app)) std::_Exit(2);
            for (int i = 0; i < 4; ++i)
                std::thread([] {
                    for (;;) set_voice_cancel_enabled(true);
                }).detach();
            while (item->changes < 10000) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

std::optional<std::string> ready(const AppHandle&) { return std::nullopt; }
std::optional<std::string> no_key(const AppHandle&) { return std::string("请先填写 ASR API Key"); }

// 取消当前录音 is enabled exactly while a recording runs: on at a start, off at a stop by the
// trigger or by the entry itself, untouched by a start that the readiness check refuses.
TEST(VoiceCancelSlot, TheCancelEntryIsEnabledOnlyWhileARecordingRuns) {
    EmptySlotAfterTest empty_slot;
    auto app = app_with_tray();
    auto entry_changes = [&] {
        std::vector<std::string> out;
        for (const auto& call : app->calls)
            if (call.rfind("enable voice_cancel", 0) == 0) out.push_back(call);
        app->calls.clear();
        return out;
    };
    toggle_voice_input(app, ready);
    EXPECT_THAT(entry_changes(), ElementsAre("enable voice_cancel on"));
    toggle_voice_input(app, ready);  // the trigger stops it
    EXPECT_THAT(entry_changes(), ElementsAre("enable voice_cancel off"));
    toggle_voice_input(app, no_key);
    EXPECT_THAT(entry_changes(), IsEmpty());
    toggle_voice_input(app, ready);
    EXPECT_THAT(entry_changes(), ElementsAre("enable voice_cancel on"));
    on_tray_menu_event(app, "voice_cancel");
    EXPECT_THAT(entry_changes(), ElementsAre("enable voice_cancel off"));
    toggle_voice_input(app, ready);  // the next trigger starts again
    EXPECT_THAT(entry_changes(), ElementsAre("enable voice_cancel on"));
    toggle_voice_input(app, ready);
    EXPECT_THAT(entry_changes(), ElementsAre("enable voice_cancel off"));
    EXPECT_EQ(RECORDING_ACTIVE.load(), 0);
}

// Like the shell's items: the state changes on the main thread only, and a call from another
// thread waits until the main thread has made the change.
class MainThreadItem : public MenuItem {
public:
    Status set_enabled(bool enabled) override {
        if (std::this_thread::get_id() == m_main) {
            applied.push_back(enabled);
            return Ok{};
        }
        std::unique_lock lock(m_mutex);
        m_request = enabled;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_request; });
        return Ok{};
    }
    // Main thread: waits until a task asks for a change.
    void wait_for_request() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_request.has_value(); });
    }
    // Main thread: makes the change that the task waits for.
    void serve_request() {
        std::lock_guard lock(m_mutex);
        applied.push_back(*m_request);
        m_request.reset();
        m_changed.notify_all();
    }

    std::vector<bool> applied;  // main thread only

private:
    std::thread::id m_main = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<bool> m_request;
};

TEST(VoiceCancelSlot, TaskEnablingWhileMainThreadCancelsBothFinish) {
    EmptySlotAfterTest empty_slot;
    auto app = FakeApp::make();
    app->windows = {"indicator"};
    auto item = std::make_shared<MainThreadItem>();
    app->tray_items["voice_cancel"] = item;
    ASSERT_TRUE(build_tray(app));
    RECORDING_ACTIVE = 1;

    std::thread task([] { set_voice_cancel_enabled(true); });
    item->wait_for_request();  // the task now waits for the main thread
    // The main thread takes the slot's lock itself; it must not be held by the waiting task.
    on_tray_menu_event(app, "voice_cancel");
    item->serve_request();
    task.join();

    EXPECT_THAT(item->applied, ElementsAre(false, true));  // the main thread's last change wins
    EXPECT_EQ(RECORDING_ACTIVE.load(), 0);
}

}  // namespace
}  // namespace pindle
