#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/app/app_handle.h"

namespace pindle {

// 1 while a recording is active.
extern std::atomic<uint8_t> RECORDING_ACTIVE;

using ReadinessCheck = std::optional<std::string> (*)(const AppHandle& app);

// Starts a new, independent toggle task on the shell's thread pool.
void spawn_voice_toggle(const AppHandle& app);
// The toggle task: starts a recording after the readiness check, or stops the active one.
// Toggles run one at a time, so overlapping ones never both start or both stop.
void toggle_voice_input(const AppHandle& app);
void toggle_voice_input(const AppHandle& app, ReadinessCheck check);

}  // namespace pindle
