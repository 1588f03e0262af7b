// The update check over real HTTP, against servers on loopback.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "core/app/release.h"
#include "platform/linux/curl_http_client.h"

namespace pindle {
namespace {

const std::string PATH = "/api/pindle-voice/releases/latest";

const std::string FULL =
    R"({"ok":true,"version":"1.2.0","platform":"windows","downloadUrl":"https://x/y.exe",)"
    R"("sha256":"abc","releaseNotes":"notes","forceUpdate":false,)"
    R"("minimumSupportedVersion":"1.0.0","publishedAt":"2024-05-01T00:00:00Z"})";

std::string with_notes(const std::string& notes) {
    std::string body = FULL;
    body.replace(body.find("\"notes\""), 7, "\"" + notes + "\"");
    return body;
}

// A release service on a loopback port of its own, answering as the test says.
class ReleaseService : public ::testing::Test {
protected:
    struct Answer {
        int status = 200;
        std::string content_type = "application/json";
        std::string body;
    };

    void SetUp() override {
        m_server.Get(PATH, [this](const httplib::Request& req, httplib::Response& res) {
            request = req;
            res.status = answer.status;
            if (answer.status != 204) res.set_content(answer.body, answer.content_type.c_str());
        });
        const int port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        host = "http://127.0.0.1:" + std::to_string(port);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only ends a server that is already listening.
        while (!m_server.is_running()) std::this_thread::yield();
    }
    void TearDown() override {
        m_server.stop();
        if (m_thread.joinable()) m_thread.join();
    }

    Result<LatestRelease> check() { return check_latest_release(m_http, latest_release_url(host)); }

    Answer answer;
    httplib::Request request;
    std::string host;

private:
    CurlHttpClient m_http;
    httplib::Server m_server;
    std::thread m_thread;
};

TEST_F(ReleaseService, SuccessIsAnyStatusFrom200To299) {
    for (int status : {200, 299}) {
        answer = {status, "application/json", FULL};
        auto release = check();
        ASSERT_TRUE(release) << release.error();
        EXPECT_EQ(serialize_latest_release(release.value()), FULL);
    }
    EXPECT_EQ(request.path, PATH);
    EXPECT_EQ(request.get_param_value("platform"), "windows");
    EXPECT_FALSE(request.has_header("User-Agent"));
}

TEST_F(ReleaseService, OtherStatusesFailWithTheWholeBody) {
    struct Case {
        Answer answer;
        std::string error;
    };
    const Case cases[] = {
        {{300, "application/json", FULL}, "release server returned HTTP 300: " + FULL},
        {{404, "text/plain", "not found"}, "release server returned HTTP 404: not found"},
        {{500, "text/plain", ""}, "release server returned HTTP 500: "},
        {{503, "text/plain", " busy \n"}, "release server returned HTTP 503:  busy \n"},
        {{204, "", ""}, "failed to parse release metadata: EOF while parsing a value at line 1 column 0"},
        {{200, "application/json", ""},
         "failed to parse release metadata: EOF while parsing a value at line 1 column 0"},
    };
    for (const Case& c : cases) {
        answer = c.answer;
        auto release = check();
        ASSERT_FALSE(release) << c.error;
        EXPECT_EQ(release.error(), c.error);
    }
}

TEST_F(ReleaseService, BodyIsDecodedByItsCharset) {
    struct Case {
        std::string content_type;
        std::string notes_sent;
        std::string notes_read;
    };
    const Case cases[] = {
        {"application/json; charset=ISO-8859-1", "caf\xe9", "caf\xc3\xa9"},
        {"application/json;charset=\"latin1\"", "\xa3" "5", "\xc2\xa3" "5"},
        {"application/json; charset=Shift_JIS", "\x82\xa0\xff" "a", "\xe3\x81\x82\xef\xbf\xbd" "a"},
        {"application/json; charset=x-unknown", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"application/json", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"application/json; charset=utf-8", "a\xff" "b\xe2\x82", "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
        {"application/json", "\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        answer = {200, c.content_type, with_notes(c.notes_sent)};
        auto release = check();
        ASSERT_TRUE(release) << c.content_type << ": " << release.error();
        EXPECT_EQ(release.value().releaseNotes, c.notes_read) << c.content_type;
    }
}

TEST_F(ReleaseService, AddressThatCannotBeFormedFailsAtTheRequest) {
    for (const std::string bad : {"http://127.0.0.1:99999", "https://[::1"}) {
        auto release = check_latest_release(*std::make_unique<CurlHttpClient>(), latest_release_url(bad));
        ASSERT_FALSE(release);
        EXPECT_EQ(release.error().rfind("release request failed: ", 0), 0u) << release.error();
        EXPECT_GT(release.error().size(), std::string("release request failed: ").size());
    }
}

// Plain http only to loopback, and no other protocol of curl's, even to the test server.
TEST_F(ReleaseService, OtherProtocolsAreRefusedBeforeAnyRequest) {
    const std::string port = host.substr(host.rfind(':'));
    for (const std::string& bad : {"http://example.invalid" + port, "ftp://127.0.0.1" + port,
                                  "dict://127.0.0.1" + port, "gopher://127.0.0.1" + port,
                                  std::string("file://"), "127.0.0.1" + port}) {
        request = {};
        auto release = check_latest_release(*std::make_unique<CurlHttpClient>(), latest_release_url(bad));
        ASSERT_FALSE(release) << bad;
        EXPECT_EQ(release.error().rfind("failed to create release request: refused address", 0), 0u)
            << release.error();
        EXPECT_TRUE(request.path.empty()) << bad;
    }
}

// Answers one connection with fixed bytes, then either closes it or keeps it open without
// sending more until the client gives up.
class RawServer {
public:
    RawServer(std::string reply, bool stall) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_listener, 1);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length);
        host = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
        m_thread = std::thread([this, reply = std::move(reply), stall] {
            const int peer = accept(m_listener, nullptr, nullptr);
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            (void)send(peer, reply.data(), reply.size(), MSG_NOSIGNAL);
            while (stall && recv(peer, buffer, sizeof buffer, 0) > 0) {
            }
            close(peer);
        });
    }
    ~RawServer() {
        m_thread.join();
        close(m_listener);
    }

    std::string host;

private:
    int m_listener = -1;
    std::thread m_thread;
};

TEST(ReleaseBody, BrokenOffBodyFailsBeforeTheStatusCounts) {
    RawServer server("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 100\r\n\r\npartial", false);
    CurlHttpClient http;
    auto release = check_latest_release(http, latest_release_url(server.host));
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error().rfind("failed to read release response: ", 0), 0u) << release.error();
}

// The time-out covers the whole exchange: a body that stalls after the head ends the check
// when the 20 seconds since the request started are over.
TEST(ReleaseBody, StalledBodyFailsAtTheTotalTimeout) {
    RawServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{",
                     true);
    CurlHttpClient http;
    const auto start = std::chrono::steady_clock::now();
    auto release = check_latest_release(http, latest_release_url(server.host));
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(release);
    EXPECT_EQ(release.error().rfind("failed to read release response: ", 0), 0u) << release.error();
    // curl keeps its own clock, in whole milliseconds: allow it that much ahead of ours.
    EXPECT_GE(waited, std::chrono::milliseconds(19'900));
    EXPECT_LT(waited, std::chrono::seconds(30));
}

}  // namespace
}  // namespace pindle
