#pragma once

#include <atomic>
#include <cstdint>

#include "core/app/app_handle.h"

namespace pindle {

// 1 while a recording is active.
extern std::atomic<uint8_t> RECORDING_ACTIVE;

// Starts a new, independent toggle task on the shell's thread pool.
void spawn_voice_toggle(const AppHandle& app);
// The toggle task: starts a recording after the readiness check, or stops the active one.
void toggle_voice_input(const AppHandle& app);

}  // namespace pindle
