#include "platform/platform_services.h"

namespace pindle {

namespace {

class Services final : public PlatformServices {
public:
    const Platform& platform() const override { return m_platform; }

private:
    Platform m_platform;
};

}  // namespace

std::unique_ptr<PlatformServices> make_platform_services() { return std::make_unique<Services>(); }

}  // namespace pindle
