#pragma once

#include <string>

#include "core/services/microphone.h"

namespace pindle {

// The default source of the pulse server (PulseAudio or PipeWire's pulse server). A monitor of
// an output is no microphone; no server means none. Each query gives up after `timeout_ms`.
class PulseMicrophone final : public Microphone {
public:
    // `server` empty: the client's default server.
    explicit PulseMicrophone(std::string server = {}, int timeout_ms = 2000);
    bool default_input_present() override;

private:
    std::string m_server;
    int m_timeout_ms;
};

}  // namespace pindle
