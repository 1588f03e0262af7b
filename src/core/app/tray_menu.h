#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app/app_handle.h"
#include "core/result.h"

namespace pindle {

// The process-wide slot of the voice_cancel item: empty until the tray is built.
struct VoiceCancelSlot {
    std::mutex mutex;
    std::optional<std::shared_ptr<MenuItem>> item;
};

// The slot VOICE_CANCEL_ITEM, created on first use, unlocked and empty. It is never destroyed:
// a task that outlives the program's teardown may still reach it while static objects go.
VoiceCancelSlot& init_voice_cancel_item();
// Empties the slot once the tray is gone, at quit: tasks that still run find nothing to change.
void drop_voice_cancel_item();

// The eight menu entries, top to bottom, in their state when built.
std::vector<MenuEntry> tray_menu_entries();
// The tray icon as it is built: tooltip, image, menu and its handler.
TraySpec tray_spec();

// Builds the tray icon with its menu and keeps the voice_cancel item.
Status build_tray(const AppHandle& app);
void on_tray_menu_event(const AppHandle& app, const std::string& id);
// Enables or disables the voice_cancel item; callable from any thread.
void set_voice_cancel_enabled(bool enabled);

}  // namespace pindle
