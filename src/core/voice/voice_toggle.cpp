#include "core/voice/voice_toggle.h"

namespace pindle {

std::atomic<uint8_t> RECORDING_ACTIVE{0};

// Placeholder until the voice toggle lands.
void spawn_voice_toggle(const AppHandle& app) {
    app->spawn([app] { toggle_voice_input(app); });
}
void toggle_voice_input(const AppHandle&) {}

}  // namespace pindle
