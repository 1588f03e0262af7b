/*
 * Checks the low-level keyboard hook that turns right Alt into the voice toggle.
 * right_alt_hook_proc decides per event whether to swallow a key or pass it on. It tracks a press
 * in RIGHT_ALT_DOWN and spawns one toggle on release. install_right_alt_hook installs the
 * procedure and asks the hook to take right Alt when CURRENT_HOTKEY says so. The hook state is
 * process-wide, so HookTest resets it around every test. Replacement global allocation operators
 * count allocations per thread.
 */
#include "core/voice/keyboard_hook.h"

#include <cstdlib>
#include <future>
#include <new>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/voice/hotkey.h"
#include "core/voice/voice_toggle.h"
#include "support/fake_app.h"

// Counts this thread's allocations, to show which hook decisions allocate.
namespace {
// thread_local keeps allocations made on other threads out of this thread's count.
thread_local long g_allocations = 0;
}
void* operator new(std::size_t size) {
    ++g_allocations;
    // A zero-byte request is made one byte so that malloc still yields a real block, as operator
    // new must not return null.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Not inlined: inlined into a caller, the compiler would pair operator new with free and warn.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pindle {
namespace {

using testing::FakeApp;

// The hook keeps the first handle it is given, so every test here shares one.
std::shared_ptr<FakeApp> hook_app() {
    // The static builds one app for the whole test binary. With run_spawned_inline off, toggles
    // collect in spawned, so a test can count them.
    static std::shared_ptr<FakeApp> app = [] {
        auto a = FakeApp::make();
        a->run_spawned_inline = false;
        return a;
    }();
    return app;
}

class HookTest : public ::testing::Test {
protected:
    void SetUp() override {
        HOOK_APP_HANDLE.set_once(hook_app());
        hook_app()->spawned.clear();
        // Each test starts with no right Alt press held, recording off and no spawned toggles.
        RIGHT_ALT_DOWN = false;
        RECORDING_ACTIVE = 0;
    }
    void TearDown() override {
        // The hotkey goes back to right_alt after each test, because the next test's cases assume
        // it.
        ASSERT_TRUE(CURRENT_HOTKEY.replace("right_alt"));
        RECORDING_ACTIVE = 0;
    }
};

constexpr uint32_t EXT = LLKHF_EXTENDED_FLAG;
constexpr uint32_t INJ = LLKHF_INJECTED_FLAG;

TEST_F(HookTest, DecisionPerEvent) {
    struct Case {
        const char* what;
        std::string hotkey;
        bool recording, down_before;
        int n_code;
        uintptr_t message;
        uint32_t vk, flags;
        HookAction action;
        bool down_after;
        size_t toggles;
    };
    using enum HookAction;
    // Right Alt is VK_RMENU, or VK_MENU with the extended flag, under either the plain or the
    // system message. A press is swallowed without a toggle. A release is swallowed and toggles
    // only when a press was tracked or recording is on. Injected events, other keys, a negative
    // code and other messages pass untouched. Under another hotkey, a non-injected release still
    // clears a tracked press.
    const Case cases[] = {
        {"right alt press", "right_alt", false, false, 0, MSG_SYSKEYDOWN, VK_RMENU_CODE, EXT, swallow, true, 0},
        {"auto-repeat press", "right_alt", false, true, 0, MSG_SYSKEYDOWN, VK_RMENU_CODE, EXT, swallow, true, 0},
        {"plain keydown", "right_alt", false, false, 0, MSG_KEYDOWN, VK_RMENU_CODE, 0, swallow, true, 0},
        {"release after press", "right_alt", false, true, 0, MSG_KEYUP, VK_RMENU_CODE, EXT, swallow, false, 1},
        {"sys release after press", "right_alt", false, true, 0, MSG_SYSKEYUP, VK_RMENU_CODE, EXT, swallow, false, 1},
        {"VK_MENU extended", "right_alt", false, true, 0, MSG_KEYUP, VK_MENU_CODE, EXT, swallow, false, 1},
        {"release without press", "right_alt", false, false, 0, MSG_KEYUP, VK_RMENU_CODE, EXT, swallow, false, 0},
        {"release without press, recording", "right_alt", true, false, 0, MSG_KEYUP, VK_RMENU_CODE, EXT, swallow, false, 1},
        {"left alt", "right_alt", false, true, 0, MSG_SYSKEYUP, VK_LMENU_CODE, 0, pass_on, true, 0},
        {"VK_MENU not extended", "right_alt", false, true, 0, MSG_SYSKEYUP, VK_MENU_CODE, 0, pass_on, true, 0},
        {"other key", "right_alt", true, true, 0, MSG_KEYUP, 0x41, EXT, pass_on, true, 0},
        {"injected press", "right_alt", false, false, 0, MSG_SYSKEYDOWN, VK_RMENU_CODE, EXT | INJ, pass_on, false, 0},
        {"injected release", "right_alt", true, true, 0, MSG_SYSKEYUP, VK_RMENU_CODE, EXT | INJ, pass_on, true, 0},
        {"other hotkey, press", "f9", false, false, 0, MSG_SYSKEYDOWN, VK_RMENU_CODE, EXT, pass_on, false, 0},
        // A press held when the hotkey changed ends with its release all the same.
        {"other hotkey, release", "f9", true, true, 0, MSG_SYSKEYUP, VK_RMENU_CODE, EXT, pass_on, false, 0},
        {"other hotkey, injected release", "f9", false, true, 0, MSG_SYSKEYUP, VK_RMENU_CODE, EXT | INJ, pass_on, true, 0},
        {"negative code", "right_alt", true, true, -1, MSG_KEYUP, VK_RMENU_CODE, EXT, pass_on, true, 0},
        {"other message", "right_alt", true, true, 0, 0x0102, VK_RMENU_CODE, EXT, pass_on, true, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CURRENT_HOTKEY.replace(c.hotkey));
        RECORDING_ACTIVE = c.recording;
        RIGHT_ALT_DOWN = c.down_before;
        hook_app()->spawned.clear();
        KeyboardEvent event{c.vk, c.flags};
        EXPECT_EQ(right_alt_hook_proc(c.n_code, c.message, &event), c.action) << c.what;
        EXPECT_EQ(RIGHT_ALT_DOWN.load(), c.down_after) << c.what;
        EXPECT_EQ(hook_app()->spawned.size(), c.toggles) << c.what;
    }
    // A null event pointer is passed on.
    EXPECT_EQ(right_alt_hook_proc(0, MSG_KEYUP, nullptr), HookAction::pass_on);
}

TEST_F(HookTest, HoldingRightAltTogglesOnceOnRelease) {
    KeyboardEvent event{VK_RMENU_CODE, EXT};
    // Auto-repeat presses only keep the press tracked, and the toggle comes once, at the release.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(right_alt_hook_proc(0, MSG_SYSKEYDOWN, &event), HookAction::swallow);
    EXPECT_TRUE(hook_app()->spawned.empty());
    EXPECT_EQ(right_alt_hook_proc(0, MSG_SYSKEYUP, &event), HookAction::swallow);
    EXPECT_EQ(hook_app()->spawned.size(), 1u);
}

TEST_F(HookTest, OtherKeysTakeNoLockAndAllocateNothing) {
    // Another thread holds the hotkey store's lock meanwhile: a decision that took it would
    // never return.
    std::promise<void> locked, done;
    std::thread holder([&] {
        (void)CURRENT_HOTKEY.with_lock([&](std::string&) {
            locked.set_value();
            done.get_future().wait();
        });
    });
    locked.get_future().wait();
    // These are keys the hook ignores: another key, left Alt, VK_MENU without the extended flag,
    // and an extended key that is not Alt. Each is tried with all four messages.
    const KeyboardEvent keys[] = {{0x41, 0}, {VK_LMENU_CODE, 0}, {VK_MENU_CODE, 0}, {0x0D, EXT}};
    const long before = g_allocations;
    for (const KeyboardEvent& key : keys)
        for (uintptr_t message : {MSG_KEYDOWN, MSG_KEYUP, MSG_SYSKEYDOWN, MSG_SYSKEYUP})
            EXPECT_EQ(right_alt_hook_proc(0, message, &key), HookAction::pass_on);
    // The count belongs to this thread only, so the holder thread's allocations do not move it.
    EXPECT_EQ(g_allocations, before);
    done.set_value();
    holder.join();
}

// Returns a fixed result and records what was installed and whether to take right Alt.
class FakeHook : public KeyboardHook {
public:
    Result<void*> result = fail("hook refused: 5");
    HookProc installed = nullptr;
    std::vector<bool> takes;
    Result<void*> install(HookProc proc) override {
        installed = proc;
        return result;
    }
    Status take_right_alt(bool take) override {
        takes.push_back(take);
        return Ok{};
    }
};

TEST_F(HookTest, InstallKeepsTheFirstHandleAndDropsFailures) {
    FakeHook hook;
    auto other = FakeApp::make();
    other->services.keyboard_hook = &hook;
    // The procedure is handed over even when installing fails, and the hook is not asked to take
    // right Alt.
    install_right_alt_hook(other);  // a failure: nothing to report, the slot stays empty
    EXPECT_EQ(hook.installed, &right_alt_hook_proc);
    EXPECT_EQ(KEYBOARD_HOOK.load(), nullptr);
    EXPECT_EQ(*HOOK_APP_HANDLE.get(), hook_app());  // the first handle stays
    EXPECT_TRUE(hook.takes.empty());

    // Installed, the hook takes right Alt as the stored hotkey says.
    int token = 0;
    hook.result = static_cast<void*>(&token);
    install_right_alt_hook(other);
    EXPECT_EQ(KEYBOARD_HOOK.load(), &token);
    ASSERT_TRUE(CURRENT_HOTKEY.replace("f9"));
    install_right_alt_hook(other);
    // Each successful install asks the hook to take right Alt when the stored hotkey is right_alt
    // and to let go otherwise. That gives true before the change to f9 and false after it.
    EXPECT_EQ(hook.takes, (std::vector<bool>{true, false}));

    // No hook on this platform: nothing happens, and what was installed stays.
    install_right_alt_hook(FakeApp::make());
    EXPECT_EQ(KEYBOARD_HOOK.load(), &token);
    EXPECT_EQ(*HOOK_APP_HANDLE.get(), hook_app());
    // Cleared by hand, since the fixture does not reset the installed handle.
    KEYBOARD_HOOK = nullptr;
}

TEST_F(HookTest, ShortcutHandlerTogglesForTheCurrentHotkeyOnly) {
    auto app = hook_app();
    const Shortcut shift_control_a{MODIFIER_SHIFT | MODIFIER_CONTROL, KeyCode::KeyA};
    // Only a press that matches the current hotkey toggles. The press made while right_alt is the
    // hotkey and the release of Ctrl+Shift+A both spawn nothing.
    on_global_shortcut(app, shift_control_a, ShortcutState::pressed);  // hotkey is right_alt
    EXPECT_TRUE(app->spawned.empty());

    ASSERT_TRUE(CURRENT_HOTKEY.replace(normalize_hotkey("Ctrl+Shift+A")));
    on_global_shortcut(app, shift_control_a, ShortcutState::released);
    EXPECT_TRUE(app->spawned.empty());
    on_global_shortcut(app, shift_control_a, ShortcutState::pressed);
    EXPECT_EQ(app->spawned.size(), 1u);
    on_global_shortcut(app, {MODIFIER_CONTROL, KeyCode::KeyA}, ShortcutState::pressed);
    on_global_shortcut(app, {MODIFIER_SHIFT | MODIFIER_CONTROL, KeyCode::F9}, ShortcutState::pressed);
    // handle_shortcut_pressed compares against the service's text form, with shift before control
    // and then the key code's name. The same parts in another order do not match.
    handle_shortcut_pressed(app, "control+shift+KeyA");  // not the service's text form
    EXPECT_EQ(app->spawned.size(), 1u);
    handle_shortcut_pressed(app, "shift+control+KeyA");
    EXPECT_EQ(app->spawned.size(), 2u);
}

}  // namespace
}  // namespace pindle
