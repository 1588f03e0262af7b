#pragma once

#include "core/services/http_client.h"

namespace pindle {

// HTTP on libcurl: a new easy handle per call, with libcurl's defaults apart from the total
// time-out, signal-free name resolution (the calls run on worker threads) and the protocol:
// https, or http to a loopback host, and only the address's own (allowed_http_scheme).
// A refused address fails as the client's build.
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpResult get(const std::string& url, std::chrono::milliseconds total_timeout,
                   std::size_t max_body) override;
};

}  // namespace pindle
