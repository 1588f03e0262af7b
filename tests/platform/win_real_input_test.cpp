// The Windows units on their real paths: keys that a person types (sent by the host into the
// Xephyr that shows this program's window, so that wine gets them as hardware input), fired
// hotkeys and the audio service. Run by win_real_input.sh, which owns the X servers and pulse
// and types the keys this program asks for.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/voice/hotkey.h"
#include "core/voice/keyboard_hook.h"
#include "core/voice/shortcut_registry.h"
#include "platform/windows/win_global_shortcuts.h"
#include "platform/windows/win_keyboard_hook.h"
#include "platform/windows/win_microphone.h"
#include "support/fake_app.h"

namespace pindle {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Key messages that the focused test window received, as "down 0xA5" and the like.
std::vector<std::string> g_window_keys;

std::string key_message(UINT message, WPARAM key) {
    const char* kind = message == WM_KEYDOWN ? "down" : message == WM_KEYUP ? "up"
                     : message == WM_SYSKEYDOWN ? "sysdown" : message == WM_SYSKEYUP ? "sysup"
                     : "char";
    char text[32];
    std::snprintf(text, sizeof text, "%s 0x%02X", kind, static_cast<unsigned>(key));
    return text;
}

LRESULT CALLBACK target_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_KEYDOWN: case WM_KEYUP: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_CHAR:
        g_window_keys.push_back(key_message(message, wparam));
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Lines from the host on standard input, read off the main thread so that its message loop,
// which serves the hook and the hotkeys, keeps running while the host types.
class Host {
public:
    Host() : m_line(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line)) SetEvent(m_line);
        }).detach();
    }

    // Asks the host to type `keys` (a name the script knows) and pumps until it has; the host
    // ends every sequence with F9, so once F9 is up here, every key before it has arrived.
    // False when F9 never came: the window did not have the focus.
    [[nodiscard]] bool type(const std::string& keys) {
        g_window_keys.clear();
        std::printf("@@keys %s\n", keys.c_str());
        std::fflush(stdout);
        pump_until([this] { return WaitForSingleObject(m_line, 0) == WAIT_OBJECT_0; }, 30000);
        const bool arrived = pump_until(
            [] { return !g_window_keys.empty() && g_window_keys.back() == "up 0x78"; }, 5000);
        pump_for(200);  // posted WM_HOTKEYs and tasks behind the keys
        std::erase_if(g_window_keys, [](const std::string& k) { return k.ends_with("0x78"); });
        return arrived;
    }

    template <class F>
    static bool pump_until(F done, DWORD timeout_ms) {
        const ULONGLONG end = GetTickCount64() + timeout_ms;
        while (!done()) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (done()) return true;
            const ULONGLONG now = GetTickCount64();
            if (now >= end) return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        return true;
    }
    static void pump_for(DWORD ms) {
        const ULONGLONG end = GetTickCount64() + ms;
        pump_until([&] { return GetTickCount64() >= end; }, ms);
    }

private:
    HANDLE m_line;
};

// One focused top-level window, as the program the user types into.
class RealKeys : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (g_target_window) return;  // one window for every suite
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = target_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PindleKeyTarget";
        RegisterClassExW(&wc);
        g_target_window = CreateWindowExW(0, wc.lpszClassName, L"pindle-key-target", WS_OVERLAPPEDWINDOW,
                                   0, 0, 400, 300, nullptr, nullptr, wc.hInstance, nullptr);
        ShowWindow(g_target_window, SW_SHOW);
        UpdateWindow(g_target_window);
        s_typist = new Host;
        // The host gives the window the focus; a loaded machine may take more than one try.
        for (int tries = 0; tries < 3 && !s_typist->type("focus"); ++tries) {
        }
    }

    static inline HWND g_target_window = nullptr;
    static inline Host* s_typist = nullptr;
};

void send_right_alt() {
    INPUT inputs[2]{};
    for (int i = 0; i < 2; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = VK_RMENU;
        inputs[i].ki.dwFlags = KEYEVENTF_EXTENDEDKEY | (i ? KEYEVENTF_KEYUP : 0);
    }
    ASSERT_EQ(SendInput(2, inputs, sizeof(INPUT)), 2u);
}

bool is_alt(const std::string& key) { return key.ends_with("0x12") || key.ends_with("0xA5"); }

// The hook is installed once for the process, as the program does in its setup step.
std::shared_ptr<testing::FakeApp> hook_app() {
    static WinKeyboardHook hook;
    static auto app = [] {
        auto a = testing::FakeApp::make();
        a->run_spawned_inline = false;  // each toggle the hook starts is kept, not run
        a->services.keyboard_hook = &hook;
        install_right_alt_hook(a);
        return a;
    }();
    return app;
}

TEST_F(RealKeys, RightAltIsSwallowedAndTogglesOnce) {
    auto app = hook_app();
    ASSERT_NE(KEYBOARD_HOOK.load(), nullptr);
    const size_t before = app->spawned.size();
    ASSERT_TRUE(s_typist->type("right-alt")) << "keys lost: the window lost the focus";
    EXPECT_THAT(g_window_keys, IsEmpty());
    EXPECT_EQ(app->spawned.size(), before + 1);
    EXPECT_FALSE(RIGHT_ALT_DOWN.load());
}

TEST_F(RealKeys, KeyTypedWhileRightAltIsHeldReachesTheWindow) {
    auto app = hook_app();
    const size_t before = app->spawned.size();
    ASSERT_TRUE(s_typist->type("right-alt-with-a")) << "keys lost: the window lost the focus";
    EXPECT_THAT(g_window_keys, ElementsAre("down 0x41", "char 0x61", "up 0x41"));
    EXPECT_EQ(app->spawned.size(), before + 1);
}

TEST_F(RealKeys, InjectedRightAltPassesOnAndTogglesNothing) {
    auto app = hook_app();
    const size_t before = app->spawned.size();
    g_window_keys.clear();
    send_right_alt();
    ASSERT_TRUE(Host::pump_until([] { return g_window_keys.size() >= 2; }, 5000));
    Host::pump_for(200);
    EXPECT_TRUE(std::all_of(g_window_keys.begin(), g_window_keys.end(), is_alt))
        << ::testing::PrintToString(g_window_keys);
    EXPECT_EQ(app->spawned.size(), before);
}

class RealHotkeys : public RealKeys {
protected:
    void SetUp() override {
        m_registry.set_handler([this](const Shortcut& s, ShortcutState state) {
            fired.push_back(shortcut_text_form(s) +
                            (state == ShortcutState::pressed ? " pressed" : " released"));
        });
        ASSERT_TRUE(m_registry.register_shortcut("Ctrl+Shift+K"));
    }

    ShortcutRegistry m_registry{std::make_unique<WinHotkeyGrabber>()};
    std::vector<std::string> fired;
};

TEST_F(RealHotkeys, PressFiresOnceWithTheTextForm) {
    ASSERT_TRUE(s_typist->type("ctrl-shift-k")) << "keys lost: the window lost the focus";
    EXPECT_THAT(fired, ElementsAre("shift+control+KeyK pressed"));
}

TEST_F(RealHotkeys, HeldDownFiresOncePerPress) {
    ASSERT_TRUE(s_typist->type("ctrl-shift-k-held")) << "keys lost: the window lost the focus";
    EXPECT_THAT(fired, ElementsAre("shift+control+KeyK pressed"));
    ASSERT_TRUE(s_typist->type("ctrl-shift-k")) << "keys lost: the window lost the focus";
    EXPECT_THAT(fired, ElementsAre("shift+control+KeyK pressed", "shift+control+KeyK pressed"));
}

TEST_F(RealHotkeys, UnregisteredNeverFires) {
    ASSERT_TRUE(m_registry.unregister_shortcut("Ctrl+Shift+K"));
    ASSERT_TRUE(s_typist->type("ctrl-shift-k")) << "keys lost: the window lost the focus";
    EXPECT_THAT(fired, IsEmpty());
}

// The state of the pulse server is the script's: it runs this test once with each.
bool pulse_is(const char* state) {
    const char* actual = std::getenv("PINDLE_TEST_PULSE");
    return actual && std::string(actual) == state;
}

TEST(RealMicrophone, PresentWithANullSourceAsDefault) {
    if (!pulse_is("null-source")) GTEST_SKIP() << "needs a pulse server with a null source";
    EXPECT_TRUE(WinMicrophone().default_input_present());
}

TEST(RealMicrophone, AbsentWithoutAPulseServer) {
    if (!pulse_is("none")) GTEST_SKIP() << "needs no pulse server";
    EXPECT_FALSE(WinMicrophone().default_input_present());
}

}  // namespace
}  // namespace pindle
