#pragma once

#include "core/services/http_client.h"

namespace pindle {

// HTTP on WinHTTP: a new session per call, opened with no agent (so no User-Agent header) and
// with WinHTTP's defaults apart from redirects, which are never followed, and one total
// time-out over the whole exchange, which a watchdog enforces by closing the request.
class WinHttpClient final : public HttpClient {
public:
    HttpResult get(const std::string& url, std::chrono::milliseconds total_timeout) override;
};

}  // namespace pindle
