#pragma once

#include "core/services/http_client.h"

namespace pindle {

// HTTP on WinHTTP: a new session per call, opened with no agent (so no User-Agent header), with
// WinHTTP's defaults apart from redirects, which are never followed, and one total time-out
// over the whole exchange: the exchange runs on a thread of its own and the caller stops
// waiting at the deadline. Error texts are WinHTTP's own messages.
class WinHttpClient final : public HttpClient {
public:
    HttpResult get(const std::string& url, std::chrono::milliseconds total_timeout,
                   std::size_t max_body) override;
};

}  // namespace pindle
