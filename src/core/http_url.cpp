#include "core/http_url.h"

namespace pindle {

namespace {

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "scheme" of "scheme://…", lower-cased; empty when the address has no scheme.
std::string scheme_of(std::string_view url) {
    const size_t colon = url.find("://");
    if (colon == std::string_view::npos) return {};
    return lower_ascii(url.substr(0, colon));
}

}  // namespace

std::string url_host(std::string_view url) {
    const size_t start = url.find("://");
    if (start == std::string_view::npos) return {};
    std::string_view rest = url.substr(start + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        const size_t close = rest.find(']');
        return close == std::string_view::npos ? std::string() : lower_ascii(rest.substr(1, close - 1));
    }
    return lower_ascii(rest.substr(0, rest.find(':')));
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "::1") return true;
    // 127.0.0.0/8, written as four decimal parts.
    if (host.substr(0, 4) != "127.") return false;
    int parts = 0;
    size_t digits = 0;
    for (char c : host) {
        if (c == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

Result<std::string> allowed_http_scheme(std::string_view url) {
    const std::string scheme = scheme_of(url);
    if (scheme == "https") return scheme;
    if (scheme == "http" && is_loopback_host(url_host(url))) return scheme;
    return fail("refused address \"" + std::string(url) +
                "\": only https is allowed, or http to a loopback host");
}

}  // namespace pindle
