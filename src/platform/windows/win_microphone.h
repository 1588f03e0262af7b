#pragma once

#include "core/services/microphone.h"

namespace pindle {

// The default capture endpoint for the console role (MMDevice).
class WinMicrophone final : public Microphone {
public:
    bool default_input_present() override;
};

}  // namespace pindle
