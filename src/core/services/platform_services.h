#pragma once

#include <memory>

#include "core/app/app_handle.h"

namespace pindle {

// The platform services of this operating system, owned together.
class PlatformServices {
public:
    virtual ~PlatformServices() = default;
    virtual const Platform& platform() const = 0;
    // The global-shortcut service (for Application::global_shortcuts); null if there is none.
    virtual GlobalShortcuts* global_shortcuts() const { return nullptr; }
    // The HTTP client of platform(), shared with whoever must keep it for a call that may end
    // after these services; null when there is none.
    virtual std::shared_ptr<HttpClient> shared_http() const { return nullptr; }
    // Hands the descriptors that the main thread must service (X connections) to the
    // application; call once, on the main thread, before the setup step.
    virtual void watch_descriptors(Application& app) { (void)app; }
};

// Defined once per operating system.
std::unique_ptr<PlatformServices> make_platform_services();

}  // namespace pindle
