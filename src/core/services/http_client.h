#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>

namespace pindle {

struct HttpResponse {
    int status = 0;
    std::string content_type;  // as the server sent it; empty when none
    std::string body;          // decoded by the content type's charset (UTF-8 when none) to
                               // UTF-8, bytes that do not decode replaced by U+FFFD
};

// Where an exchange failed: building the client, sending the request and awaiting the
// response head, or reading the body.
enum class HttpStep { build, request, body };

struct HttpFailure {
    HttpStep step = HttpStep::request;
    std::string text;  // the client's own description
};

using HttpResult = std::variant<HttpResponse, HttpFailure>;

// The body step's failure when a body, announced or received, has more than `max_body` bytes.
inline HttpFailure body_too_large(std::size_t max_body) {
    return HttpFailure{HttpStep::body,
                       "the response body is larger than " + std::to_string(max_body) + " bytes"};
}

// An HTTP client that serves each call with a client and connection of its own.
class HttpClient {
public:
    virtual ~HttpClient() = default;
    // A GET with the client's defaults and a total time-out, from before connecting until the
    // whole body is read. A body of more than `max_body` bytes as received (before its charset
    // is decoded) is not read on: that is body_too_large(max_body). Callable from any thread.
    virtual HttpResult get(const std::string& url, std::chrono::milliseconds total_timeout,
                           std::size_t max_body) = 0;
};

}  // namespace pindle
