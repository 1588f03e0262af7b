#include "core/voice/voice_toggle.h"

#include <mutex>

#include "core/app/tray_menu.h"
#include "core/voice/readiness.h"
#include "core/voice/windows.h"

namespace pindle {

std::atomic<uint8_t> RECORDING_ACTIVE{0};

namespace {

// Makes a toggle's test and change of the flag one step for the other toggles, with the
// readiness check between them. Only toggle tasks take it; the main thread never does. Never
// destroyed, as a task may still toggle while static objects go at exit.
std::mutex& TOGGLE_LOCK = *new std::mutex;

std::optional<std::string> default_check(const AppHandle& app) { return check_voice_ready(app); }

}  // namespace

void spawn_voice_toggle(const AppHandle& app) {
    app->spawn([app] { toggle_voice_input(app); });
}

void toggle_voice_input(const AppHandle& app) { toggle_voice_input(app, default_check); }

void toggle_voice_input(const AppHandle& app, ReadinessCheck check) {
    std::lock_guard lock(TOGGLE_LOCK);
    // The swap also keeps a stop from racing the tray's voice_cancel into a second stop.
    if (RECORDING_ACTIVE.exchange(0)) {
        set_voice_cancel_enabled(false);
        set_indicator_status(app, "copied", "已复制");
        return;
    }
    if (auto message = check(app)) {
        (void)request_setup(app, *message);
        return;
    }
    RECORDING_ACTIVE.store(1);
    set_voice_cancel_enabled(true);
    set_indicator_status(app, "recording", "录音中");
}

}  // namespace pindle
