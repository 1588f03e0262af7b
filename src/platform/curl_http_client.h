#pragma once

#include "platform/http_client.h"

namespace pindle {

// HTTP on libcurl: a new easy handle per call, with libcurl's defaults apart from the total
// time-out and signal-free name resolution (the calls run on worker threads).
class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient();
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    HttpResult get(const std::string& url, std::chrono::milliseconds total_timeout) override;
};

// The body's bytes as UTF-8 text, decoded by the charset that the content type names (UTF-8
// when it names none or one unknown here), every byte that does not decode replaced.
std::string decode_body(const std::string& bytes, const std::string& content_type);

}  // namespace pindle
