#include "platform/platform_services.h"
#include "platform/windows/win_secret_store.h"

namespace pindle {

namespace {

class Services final : public PlatformServices {
public:
    Services() { m_platform.secrets = m_secrets.get(); }
    const Platform& platform() const override { return m_platform; }

private:
    std::unique_ptr<SecretStore> m_secrets = make_win_secret_store();
    Platform m_platform;
};

}  // namespace

std::unique_ptr<PlatformServices> make_platform_services() { return std::make_unique<Services>(); }

}  // namespace pindle
