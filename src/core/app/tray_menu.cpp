#include "core/app/tray_menu.h"

#include <system_error>
#include <utility>

#include "core/config/window_icon.h"
#include "core/voice/voice_toggle.h"
#include "core/voice/windows.h"

namespace pindle {

namespace {

constexpr const char* VOICE_CANCEL = "voice_cancel";

MenuEntry item(std::string id, std::string text, bool enabled = true) {
    return MenuEntry{MenuEntry::Kind::item, std::move(id), std::move(text), enabled, false};
}

void emit_null(const AppHandle& app, std::string_view event) { (void)app->emit(event, Json()); }

// The lock guards only a shared_ptr copy or assignment, which cannot fail, so the slot never
// holds a half-done change; a lock that cannot be taken makes the caller do nothing.
template <class F>
void with_slot(F&& f) {
    VoiceCancelSlot& slot = init_voice_cancel_item();
    std::unique_lock<std::mutex> lock(slot.mutex, std::defer_lock);
    try {
        lock.lock();
    } catch (const std::system_error&) {
        return;
    }
    f(slot.item);
}

}  // namespace

VoiceCancelSlot& init_voice_cancel_item() {
    static VoiceCancelSlot* VOICE_CANCEL_ITEM = new VoiceCancelSlot;
    return *VOICE_CANCEL_ITEM;
}

void drop_voice_cancel_item() {
    with_slot([](std::optional<std::shared_ptr<MenuItem>>& slot) { slot.reset(); });
}

std::vector<MenuEntry> tray_menu_entries() {
    using Kind = MenuEntry::Kind;
    return {
        item("voice_toggle", "开始/结束语音输入"),
        item(VOICE_CANCEL, "取消当前录音", false),
        MenuEntry{Kind::separator, "", "", true, false},
        item("settings", "设置"),
        item("check_update", "检查更新"),
        MenuEntry{Kind::check, "autostart", "开机自启", true, false},
        MenuEntry{Kind::separator, "", "", true, false},
        item("quit", "退出"),
    };
}

TraySpec tray_spec() {
    TraySpec spec;
    spec.tooltip = "Pindle Voice";
    spec.icon = default_window_icon();
    spec.menu_on_left_click = false;
    spec.entries = tray_menu_entries();
    spec.on_menu_event = on_tray_menu_event;
    return spec;
}

Status build_tray(const AppHandle& app) {
    auto items = app->build_tray(tray_spec());
    if (!items) return fail(items.error());
    std::shared_ptr<MenuItem> cancel;
    if (auto it = items.value().find(VOICE_CANCEL); it != items.value().end()) cancel = it->second;
    with_slot([&](std::optional<std::shared_ptr<MenuItem>>& slot) { slot = std::move(cancel); });
    return Ok{};
}

void on_tray_menu_event(const AppHandle& app, const std::string& id) {
    if (id == "quit") {
        app->exit(0);
    } else if (id == "settings") {
        (void)show_settings_window(app);
    } else if (id == "autostart") {
        emit_null(app, "toggle-autostart-requested");
    } else if (id == "voice_toggle") {
        spawn_voice_toggle(app);
    } else if (id == VOICE_CANCEL) {
        // Runs every step whatever the flag was: a stop may have raced with the menu.
        (void)RECORDING_ACTIVE.exchange(0);
        set_voice_cancel_enabled(false);
        hide_indicator(app);
        emit_null(app, "voice-cancelled");
    } else if (id == "check_update") {
        (void)show_settings_window(app);
        emit_null(app, "check-update-requested");
    }
}

void set_voice_cancel_enabled(bool enabled) {
    // Copy the handle and let go of the lock first: the change waits for the main thread,
    // which takes this lock itself in voice_cancel.
    std::shared_ptr<MenuItem> item;
    with_slot([&](std::optional<std::shared_ptr<MenuItem>>& slot) {
        if (slot) item = *slot;
    });
    if (item) (void)item->set_enabled(enabled);
}

}  // namespace pindle
