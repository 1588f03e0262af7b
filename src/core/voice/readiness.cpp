/*
 * Runs the voice-readiness checks, the ASR key first, then the default microphone.
 */
#include "core/voice/readiness.h"

#include "core/services/microphone.h"

namespace pindle {

std::optional<std::string> check_voice_ready(const AppHandle& app, AsrKeyProbe key_exists) {
    auto exists = key_exists(app);
    if (!exists) return exists.error();
    if (!exists.value()) return std::string(MISSING_ASR_KEY);
    Microphone* microphone = app->platform().microphone;
    // A platform without a microphone service counts as no device.
    if (!microphone || !microphone->default_input_present()) return std::string(NO_MICROPHONE);
    return std::nullopt;
}

}  // namespace pindle
