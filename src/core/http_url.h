#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace pindle {

// The scheme an HTTP client may use for `url`: "https" always, "http" only when the host is a
// loopback host (test servers). Anything else is refused with an error text.
Result<std::string> allowed_http_scheme(std::string_view url);

// The host of an absolute http(s) address, without port or brackets; empty when there is none.
std::string url_host(std::string_view url);

bool is_loopback_host(std::string_view host);

}  // namespace pindle
