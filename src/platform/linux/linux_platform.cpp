#include "platform/platform_services.h"

#include "platform/curl_http_client.h"

namespace pindle {

namespace {

class Services final : public PlatformServices {
public:
    Services() { m_platform.http = &m_http; }
    const Platform& platform() const override { return m_platform; }

private:
    CurlHttpClient m_http;
    Platform m_platform;
};

}  // namespace

std::unique_ptr<PlatformServices> make_platform_services() { return std::make_unique<Services>(); }

}  // namespace pindle
