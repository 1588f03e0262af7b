#include "core/http_url.h"

#include "core/utf_text.h"

namespace pindle {

namespace {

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
    // 127.0.0.0/8 in its plain dotted form: four decimal parts up to 255, no leading zero (a
    // resolver may read those as octal or as a name to look up).
    if (host.substr(0, 4) != "127.") return false;
    int parts = 0;
    for (size_t start = 0; start <= host.size(); ++parts) {
        size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view part = host.substr(start, end - start);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        start = end + 1;
    }
    return parts == 4;
}

Result<std::string> allowed_http_scheme(std::string_view url) {
    const std::string scheme = scheme_of(url);
    if (scheme == "https") return scheme;
    if (scheme == "http" && is_loopback_host(url_host(url))) return scheme;
    return fail("refused address \"" + std::string(url) +
                "\": only https is allowed, or http to a loopback host");
}

}  // namespace pindle
