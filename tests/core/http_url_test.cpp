/*
 * Checks allowed_http_scheme, which accepts any https address. Plain http passes only when the
 * host is loopback: localhost, [::1], or a 127 address written as four strict decimal parts. Every
 * refusal carries an error saying that only https is allowed. Also checks url_host, which pulls
 * out the host lower-cased.
 */
#include "core/http_url.h"

#include <gtest/gtest.h>

namespace pindle {
namespace {

TEST(HttpUrl, HttpsAlwaysPlainHttpOnlyToLoopback) {
    struct Case {
        std::string url;
        std::string scheme;  // empty: refused
    };
    // The host is judged after any user info and before any path, query or fragment, so an @ or a
    // loopback text elsewhere does not count. Leading zeros, short forms, a trailing dot, a fifth
    // part, an IPv4-mapped IPv6 address and an unclosed bracket are all refused. The scheme
    // compares case-insensitively, but leading spaces are not trimmed.
    const Case cases[] = {
        {"https://releases.nortavi.com/api?x=1", "https"},
        {"HTTPS://Example.com:8443/", "https"},
        {"https://[::1", "https"},  // malformed, but https: the client reports it
        {"http://127.0.0.1:18431/api", "http"},
        {"http://127.255.10.1", "http"},
        {"http://localhost/", "http"},
        {"HTTP://LocalHost:80", "http"},
        {"http://[::1]:9000/x", "http"},
        {"http://user:pw@127.0.0.1/", "http"},
        {"http://releases.nortavi.com/", ""},
        {"http://127.0.0.1.example.com/", ""},
        {"http://127.0.0.1@example.com/", ""},
        {"http://example.com#@127.0.0.1", ""},
        {"http://example.com/?@127.0.0.1", ""},
        {"http://127.0.0.256/", ""},
        {"http://127.0.0.01/", ""},
        {"http://127.0.0.08/", ""},
        {"http://127.1/", ""},
        {"http://127.0.0.1./", ""},
        {"http://127.0.0.0.1/", ""},
        {"http://128.0.0.1/", ""},
        {"http://[::2]/", ""},
        {"http://[::ffff:127.0.0.1]/", ""},
        {"http://localhost.example.com/", ""},
        {"http://[::1", ""},
        {"http:///path", ""},
        {"ftp://127.0.0.1/", ""},
        {"file:///etc/hostname", ""},
        {"127.0.0.1:18431/api", ""},
        {"//127.0.0.1/", ""},
        {"", ""},
        {" https://example.com", ""},
    };
    for (const Case& c : cases) {
        auto scheme = allowed_http_scheme(c.url);
        if (c.scheme.empty()) {
            ASSERT_FALSE(scheme) << c.url << " gave " << scheme.value();
            EXPECT_NE(scheme.error().find("only https is allowed"), std::string::npos) << scheme.error();
        } else {
            ASSERT_TRUE(scheme) << c.url << ": " << scheme.error();
            EXPECT_EQ(scheme.value(), c.scheme) << c.url;
        }
    }
}

TEST(HttpUrl, HostOfAnAddress) {
    // Port, user info, brackets, query and fragment are stripped. An unclosed bracket or a missing
    // scheme gives an empty host.
    const std::pair<std::string, std::string> cases[] = {
        {"https://Example.COM:8443/a?b#c", "example.com"},
        {"http://u:p@host/", "host"},
        {"http://[::1]:80/", "::1"},
        {"http://host?q", "host"},
        {"http://host#f", "host"},
        {"http://[::1", ""},
        {"no scheme", ""},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(url_host(url), host) << url;
}

}  // namespace
}  // namespace pindle
