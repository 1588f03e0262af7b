/*
 * Drives the Windows keyboard hook, hotkey grabber and microphone through the real system calls. A
 * recorder hook is installed before the program's hook, so the program's hook runs first and the
 * recorder sees only the keys it passes on. test_proc logs every event the program's hook sees and
 * forces F14 to be swallowed. Keys go in through SendInput and are only delivered while this
 * thread pumps messages, which pump_until does. The hotkey test holds one shortcut through a
 * second grabber to stand in for another program.
 */
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/voice/hotkey.h"
#include "core/voice/keyboard_hook.h"
#include "core/voice/readiness.h"
#include "core/voice/shortcut_registry.h"
#include "platform/windows/win_global_shortcuts.h"
#include "platform/windows/win_keyboard_hook.h"
#include "platform/windows/win_microphone.h"
#include "support/fake_app.h"

namespace pindle {
namespace {

using ::testing::ElementsAre;

// Key events as the next hook in the chain sees them.
std::vector<std::string> g_passed_on;
// Handle of the recorder, needed by CallNextHookEx to hand each key on down the chain.
HHOOK g_recorder = nullptr;

// Logs virtual key, direction and the injected flag, so an injected 'A' release reads "65 up
// injected"; a negative n_code is passed on unlogged.
LRESULT CALLBACK recorder(int n_code, WPARAM wparam, LPARAM lparam) {
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
    if (n_code >= 0 && info) {
        const bool down = wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN;
        g_passed_on.push_back(std::to_string(info->vkCode) + (down ? " down" : " up") +
                              ((info->flags & LLKHF_INJECTED) ? " injected" : ""));
    }
    return CallNextHookEx(g_recorder, n_code, wparam, lparam);
}

// The program's decision, except that F14 is swallowed to show the other road.
std::vector<uint32_t> g_decided;
HookAction test_proc(int n_code, uintptr_t message, const KeyboardEvent* event) {
    // Bit 16 marks an injected key, so an injected right Alt (0xA5) is logged as 0x100A5.
    if (event) g_decided.push_back(event->vk_code | (event->flags & LLKHF_INJECTED_FLAG ? 0x10000u : 0u));
    if (event && event->vk_code == VK_F14) return HookAction::swallow;
    return right_alt_hook_proc(n_code, message, event);
}

// Right Alt gets KEYEVENTF_EXTENDEDKEY so it arrives as the right key and not the left one.
void send_keys(std::initializer_list<std::pair<WORD, bool>> keys) {
    std::vector<INPUT> inputs;
    for (auto [vk, down] : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = (down ? 0 : KEYEVENTF_KEYUP) | (vk == VK_RMENU ? KEYEVENTF_EXTENDEDKEY : 0);
        inputs.push_back(in);
    }
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
}

// Runs this thread's message loop until `done` holds.
template <class F>
bool pump_until(F done) {
    // At most 500 waits of up to 100 ms each, about 50 seconds, before giving up.
    for (int rounds = 0; rounds < 500 && !done(); ++rounds) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (done()) return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);  // a safety bound only
    }
    return done();
}

TEST(WinKeyboardHook, InjectedRightAltPassesOnAndSwallowedKeysStop) {
    g_recorder = SetWindowsHookExW(WH_KEYBOARD_LL, recorder, nullptr, 0);
    ASSERT_NE(g_recorder, nullptr);
    WinKeyboardHook hook;
    auto handle = hook.install(&test_proc);
    ASSERT_TRUE(handle) << handle.error();
    // A second install on the same object fails while the first is in place.
    EXPECT_EQ(hook.install(&test_proc).error(), "keyboard hook is installed already");

    send_keys({{VK_RMENU, true}, {VK_RMENU, false}, {VK_F14, true}, {VK_F14, false},
               {'A', true}, {'A', false}});
    // Keys reach the recorder in order, so the last release arriving means all six have been seen.
    ASSERT_TRUE(pump_until([] { return !g_passed_on.empty() && g_passed_on.back() == "65 up injected"; }));
    EXPECT_THAT(g_passed_on, ElementsAre("165 down injected", "165 up injected", "65 down injected",
                                         "65 up injected"));
    // F14 appears here but not at the recorder: the program's hook saw it and it stopped there.
    EXPECT_THAT(g_decided, ElementsAre(0x100A5u, 0x100A5u, 0x1007Du, 0x1007Du, 0x10041u, 0x10041u));
    EXPECT_FALSE(RIGHT_ALT_DOWN.load());
    UnhookWindowsHookEx(g_recorder);
}

TEST(WinHotkeys, SecondRegistrationIsAConflict) {
    ShortcutRegistry registry(std::make_unique<WinHotkeyGrabber>());
    WinHotkeyGrabber other;  // another window, as another program would hold it
    ASSERT_TRUE(other.grab(parse_shortcut("ctrl+alt+F13").value()));
    EXPECT_EQ(registry.register_shortcut("Ctrl+Alt+F13").error(),
              "shortcut control+alt+F13 is taken by another program");

    auto app = testing::FakeApp::make();
    app->shortcuts = &registry;
    HotkeyStore store{"right_alt"};
    ASSERT_EQ(set_hotkey(app, "Ctrl+Shift+F15", store).value(), "ctrl+shift+f15");
    // The shortcut held by the other grabber and the one this registry holds both count as
    // conflicts.
    EXPECT_TRUE(test_hotkey_conflict(app, "ctrl+alt+f13"));
    EXPECT_TRUE(test_hotkey_conflict(app, "ctrl+shift+f15"));
    EXPECT_FALSE(test_hotkey_conflict(app, "ctrl+shift+f16"));
    // The second probe gives the same answer, so probing a free shortcut does not keep hold of it.
    EXPECT_FALSE(test_hotkey_conflict(app, "ctrl+shift+f16"));
    EXPECT_EQ(set_hotkey(app, "ctrl+alt+f13", store).error(),
              "failed to register hotkey: shortcut control+alt+F13 is taken by another program");
    EXPECT_TRUE(test_hotkey_conflict(app, "ctrl+shift+f15"));  // given back to us
    EXPECT_EQ(get_hotkey(store).value(), "ctrl+shift+f15");
}

TEST(WinMicrophone, NoCaptureDeviceMeansNoMicrophone) {
    WinMicrophone microphone;
    EXPECT_FALSE(microphone.default_input_present());
    auto app = testing::FakeApp::make();
    app->services.microphone = &microphone;
    // The readiness callback answers true, so the message comes from the missing capture device.
    EXPECT_EQ(check_voice_ready(app, [](const AppHandle&) -> Result<bool> { return true; }),
              "没有可用麦克风");
}

}  // namespace
}  // namespace pindle
