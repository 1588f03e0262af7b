#pragma once

#include <memory>
#include <string>

#include "core/services/microphone.h"

namespace pindle {

// The default source of the pulse server (PulseAudio or PipeWire's pulse server). A monitor of
// an output is no microphone; no server means none. One connection serves every query and is
// made again when the server has gone; each query, connecting included, gives up after
// `timeout_ms`. Callable from any thread; queries run one at a time.
class PulseMicrophone final : public Microphone {
public:
    // `server` empty: the client's default server.
    explicit PulseMicrophone(std::string server = {}, int timeout_ms = 2000);
    ~PulseMicrophone() override;
    PulseMicrophone(const PulseMicrophone&) = delete;
    PulseMicrophone& operator=(const PulseMicrophone&) = delete;

    bool default_input_present() override;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

}  // namespace pindle
