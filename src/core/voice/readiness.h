#pragma once

#include <optional>
#include <string>

#include "core/app/app_handle.h"
#include "core/result.h"

namespace pindle {

inline constexpr const char* MISSING_ASR_KEY = "请先填写 ASR API Key";
inline constexpr const char* NO_MICROPHONE = "没有可用麦克风";

// Whether the credential store holds an "asr_api_key" entry, or the store's error text.
Result<bool> asr_key_exists(const AppHandle& app);

using AsrKeyProbe = Result<bool> (*)(const AppHandle& app);

// Nothing when voice input can start, else the message for the settings view; the checks run
// in order and stop at the first that fails.
std::optional<std::string> check_voice_ready(const AppHandle& app,
                                             AsrKeyProbe key_exists = asr_key_exists);

}  // namespace pindle
