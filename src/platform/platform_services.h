#pragma once

#include <memory>

#include "core/app/app_handle.h"

namespace pindle {

// The platform services of this operating system, owned together.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;
    virtual const Platform& platform() const = 0;
};

// Defined once per operating system.
std::unique_ptr<PlatformServices> make_platform_services();

}  // namespace pindle
