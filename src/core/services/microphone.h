#pragma once

namespace pindle {

// The audio system's default capture device.
class Microphone {
public:
    virtual ~Microphone() = default;
    // True when a default input device exists that is a real capture device; false when
    // there is none or the audio system cannot be asked. Returns within a bounded time.
    virtual bool default_input_present() = 0;
};

}  // namespace pindle
