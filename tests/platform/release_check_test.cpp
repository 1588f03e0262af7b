// The update check over real HTTP, through this platform's client, against the loopback
// release service of release_server.py (see with_release_server.sh). One table of cases serves
// the curl client natively and the WinHTTP client under wine.

#include <chrono>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/release.h"
#include "core/utf_text.h"
#ifdef _WIN32
#include "platform/windows/win_http_client.h"
using PlatformHttpClient = pindle::WinHttpClient;
#else
#include "platform/linux/curl_http_client.h"
using PlatformHttpClient = pindle::CurlHttpClient;
#endif

namespace pindle {
namespace {

const std::string FULL =
    R"({"ok":true,"version":"1.2.0","platform":"windows","downloadUrl":"https://x/y.exe",)"
    R"("sha256":"abc","releaseNotes":"notes","forceUpdate":false,)"
    R"("minimumSupportedVersion":"1.0.0","publishedAt":"2024-05-01T00:00:00Z"})";

std::string with_notes(const std::string& notes) {
    std::string body = FULL;
    body.replace(body.find("\"notes\""), 7, "\"" + notes + "\"");
    return body;
}

// The UTF-8 text as UTF-16 bytes in either order, and a unit of its own where it holds '#'.
std::string utf16(const std::string& text, bool big_endian, char16_t hash_unit = u'#') {
    std::string bytes;
    const std::u16string units = utf8_to_utf16(text).value();
    for (char16_t unit : units) {
        if (unit == u'#') unit = hash_unit;
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xff);
        bytes += big_endian ? high : low;
        bytes += big_endian ? low : high;
    }
    return bytes;
}

std::string server() {
    const char* address = std::getenv("PINDLE_TEST_RELEASE_SERVER");
    return address ? address : "";
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The release service's host as the check sees it: the test server, told by the address how
// to answer.
std::string answering(const std::string& mode, int status, const std::string& content_type,
                      const std::string& body) {
    return server() + "/" + mode + "/" + std::to_string(status) + "/" + hex(content_type) + "/" +
           hex(body);
}

// The check's text for an address that no client may ask.
std::string refused(const std::string& host) {
    return "failed to create release request: refused address \"" + latest_release_url(host) +
           "\": only https is allowed, or http to a loopback host";
}

enum class Outcome {
    record,        // the check gives a record written as `text`
    notes,         // the check gives a record whose release notes are `text`
    error,         // the check fails with exactly `text`
    error_prefix,  // the check fails with `text` followed by the client's own description
    request,       // the service saw the request line `text` and no User-Agent header
};

struct Case {
    const char* name;
    std::string host;  // scheme and host of the release service as the check is given them
    Outcome outcome;
    std::string text;
    std::chrono::milliseconds fails_after{0};  // when set, the failure comes no earlier
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<Case> cases() {
    const std::string json = "application/json";
    const std::string notes16 = with_notes("caf\xc3\xa9 \xf0\x9f\x98\x80");
    const std::string read16 = "caf\xc3\xa9 \xf0\x9f\x98\x80";
    const std::string too_large = "failed to read release response: the response body is larger "
                                  "than " + std::to_string(RELEASE_BODY_LIMIT) + " bytes";
    const std::string limit = std::to_string(RELEASE_BODY_LIMIT);
    const std::string past_limit = std::to_string(RELEASE_BODY_LIMIT + 1);
    return {
        {"Status200", answering("whole", 200, json, FULL), Outcome::record, FULL},
        {"Status299", answering("whole", 299, json, FULL), Outcome::record, FULL},
        {"Status300", answering("whole", 300, json, FULL), Outcome::error,
         "release server returned HTTP 300: " + FULL},
        {"RedirectIsNotFollowed", answering("moved", 302, json, FULL), Outcome::error,
         "release server returned HTTP 302: " + FULL},
        {"Status404WithBody", answering("whole", 404, "text/plain", "not found"), Outcome::error,
         "release server returned HTTP 404: not found"},
        {"Status500Empty", answering("whole", 500, "text/plain", ""), Outcome::error,
         "release server returned HTTP 500: "},
        {"Status503BodyUntrimmed", answering("whole", 503, "text/plain", " busy \n"),
         Outcome::error, "release server returned HTTP 503:  busy \n"},
        {"Status204", answering("whole", 204, "", ""), Outcome::error,
         "failed to parse release metadata: EOF while parsing a value at line 1 column 0"},
        {"Status200Empty", answering("whole", 200, json, ""), Outcome::error,
         "failed to parse release metadata: EOF while parsing a value at line 1 column 0"},
        {"RequestIsTheQueryWithoutUserAgent", answering("echo", 200, json, ""), Outcome::request,
         "GET /api/pindle-voice/releases/latest?platform=windows"},
        {"Latin1", answering("whole", 200, json + "; charset=ISO-8859-1", with_notes("caf\xe9")),
         Outcome::notes, "caf\xc3\xa9"},
        {"QuotedLatin1", answering("whole", 200, json + ";charset=\"latin1\"", with_notes("\xa3" "5")),
         Outcome::notes, "\xc2\xa3" "5"},
        {"ShiftJisWithAByteThatDoesNotDecode",
         answering("whole", 200, json + "; charset=Shift_JIS", with_notes("\x82\xa0\xff" "a")),
         Outcome::notes, "\xe3\x81\x82\xef\xbf\xbd" "a"},
        {"Windows1252", answering("whole", 200, json + "; charset=windows-1252", with_notes("\x80" "1")),
         Outcome::notes, "\xe2\x82\xac" "1"},
        {"AsciiWithAByteAbove7F", answering("whole", 200, json + "; charset=us-ascii", with_notes("caf\xe9")),
         Outcome::notes, "caf\xef\xbf\xbd"},
        {"UnknownCharsetReadsAsUtf8",
         answering("whole", 200, json + "; charset=x-unknown", with_notes("caf\xc3\xa9")),
         Outcome::notes, "caf\xc3\xa9"},
        {"NoCharsetReadsAsUtf8", answering("whole", 200, json, with_notes("caf\xc3\xa9")),
         Outcome::notes, "caf\xc3\xa9"},
        {"InvalidUtf8IsReplaced",
         answering("whole", 200, json + "; charset=utf-8", with_notes("a\xff" "b\xe2\x82")),
         Outcome::notes, "a\xef\xbf\xbd" "b\xef\xbf\xbd"},
        {"OverlongUtf8IsReplaced", answering("whole", 200, json, with_notes("\xc0\xaf")),
         Outcome::notes, "\xef\xbf\xbd\xef\xbf\xbd"},
        // UTF-16 as iconv reads it: "utf-16" takes a leading mark for the order and drops it
        // (little-endian without one); "utf-16le" and "utf-16be" keep it as U+FEFF.
        {"Utf16Le", answering("whole", 200, json + "; charset=utf-16le", utf16(notes16, false)),
         Outcome::notes, read16},
        {"Utf16Be", answering("whole", 200, json + "; charset=UTF-16BE", utf16(notes16, true)),
         Outcome::notes, read16},
        {"Utf16WithoutMarkIsLittleEndian",
         answering("whole", 200, json + "; charset=utf-16", utf16(notes16, false)), Outcome::notes,
         read16},
        {"Utf16LittleEndianMark",
         answering("whole", 200, json + "; charset=utf-16", "\xff\xfe" + utf16(notes16, false)),
         Outcome::notes, read16},
        {"Utf16BigEndianMark",
         answering("whole", 200, json + "; charset=\"utf-16\"", "\xfe\xff" + utf16(notes16, true)),
         Outcome::notes, read16},
        {"Utf16LeKeepsAMark",
         answering("whole", 200, json + "; charset=utf-16le", "\xff\xfe" + utf16(FULL, false)),
         Outcome::error, "failed to parse release metadata: expected value at line 1 column 1"},
        {"Utf16LoneSurrogateIsReplaced",
         answering("whole", 200, json + "; charset=utf-16le", utf16(with_notes("a#b"), false, 0xd800)),
         Outcome::notes, "a\xef\xbf\xbd" "b"},
        {"Utf16OddLastByteIsReplaced",
         answering("whole", 200, json + "; charset=utf-16be", utf16(FULL, true) + "\x01"),
         Outcome::error, "failed to parse release metadata: trailing characters at line 1 column 212"},
        // The parameter's name is matched in any case.
        {"CharsetNameInCapitals",
         answering("whole", 200, json + "; Charset=UTF-16LE", utf16(notes16, false)),
         Outcome::notes, read16},
        {"CharsetNameAllCapitals",
         answering("whole", 200, "text/plain;CHARSET=ISO-8859-1", with_notes("caf\xe9")),
         Outcome::notes, "caf\xc3\xa9"},
        // A body is read up to a limit far above any record, and not beyond, whatever the
        // status and however the body is framed.
        {"BodyAtTheLimitIsRead", answering("padded-" + limit, 200, json, FULL), Outcome::record, FULL},
        {"BodyPastTheLimitFails", answering("padded-" + past_limit, 200, json, FULL),
         Outcome::error, too_large},
        {"ErrorBodyPastTheLimitFailsBeforeTheStatusCounts",
         answering("padded-" + past_limit, 500, "text/plain", "oops"), Outcome::error, too_large},
        {"EndlessChunkedBodyFails", answering("endless", 200, json, FULL), Outcome::error, too_large},
        {"HugeAnnouncedBodyFails", answering("huge", 200, json, FULL), Outcome::error, too_large},
        // An error page is quoted up to 1 KiB, cut between characters, and its length told.
        {"LongErrorBodyIsQuotedInPart",
         answering("padded-5000", 502, "text/plain; charset=utf-8",
                   std::string(RELEASE_ERROR_BODY_QUOTE - 1, 'x') + "\xc3\xa9"),
         Outcome::error,
         "release server returned HTTP 502: " + std::string(RELEASE_ERROR_BODY_QUOTE - 1, 'x') +
             "\xe2\x80\xa6 (5000 bytes)"},
        {"BodyThatBreaksOffFailsBeforeTheStatusCounts",
         answering("cut", 500, "text/plain", "partial"), Outcome::error_prefix,
         "failed to read release response: "},
        // The time-out covers the whole exchange: a body that stalls after the head ends the
        // check when the 20 seconds since the request started are over, at the body.
        {"StalledBodyFailsAtTheTotalTimeout", answering("stall", 200, json, "{"),
         Outcome::error_prefix, "failed to read release response: ", RELEASE_CHECK_TIMEOUT},
        {"PortOutOfRange", "http://127.0.0.1:99999", Outcome::error_prefix, "release request failed: "},
        {"UnclosedBracket", "https://[::1", Outcome::error_prefix, "release request failed: "},
        // Plain http goes only to loopback, and no other protocol is spoken, even to loopback.
        {"PlainHttpToAnotherHostIsRefused", "http://192.0.2.1", Outcome::error,
         refused("http://192.0.2.1")},
        {"FtpIsRefused", "ftp://127.0.0.1:21", Outcome::error, refused("ftp://127.0.0.1:21")},
        {"FileIsRefused", "file://", Outcome::error, refused("file://")},
        {"NoSchemeIsRefused", "127.0.0.1:80", Outcome::error, refused("127.0.0.1:80")},
    };
}

class ReleaseCheck : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_FALSE(server().empty()) << "run through with_release_server.sh";
    }
};

TEST_P(ReleaseCheck, AnswersAsTheServiceDoes) {
    const Case& c = GetParam();
    PlatformHttpClient http;
    const auto start = std::chrono::steady_clock::now();
    auto release = check_latest_release(http, latest_release_url(c.host));
    const auto waited = std::chrono::steady_clock::now() - start;
    if (c.fails_after.count() > 0) {
        // curl keeps its own clock, in whole milliseconds: allow it that much ahead of ours.
        EXPECT_GE(waited, c.fails_after - std::chrono::milliseconds(100));
        EXPECT_LT(waited, c.fails_after + std::chrono::seconds(10));
    }
    switch (c.outcome) {
    case Outcome::record:
        ASSERT_TRUE(release) << release.error();
        EXPECT_EQ(serialize_latest_release(release.value()), c.text);
        break;
    case Outcome::notes:
        ASSERT_TRUE(release) << release.error();
        EXPECT_EQ(release.value().releaseNotes, c.text);
        break;
    case Outcome::request: {
        ASSERT_TRUE(release) << release.error();
        // The service writes the request line, a bar, and the names of the headers it got.
        const std::string& seen = release.value().releaseNotes;
        EXPECT_EQ(seen.substr(0, seen.find('|')), c.text);
        EXPECT_EQ(seen.find("user-agent"), std::string::npos) << seen;
        break;
    }
    case Outcome::error:
        ASSERT_FALSE(release);
        EXPECT_EQ(release.error(), c.text);
        break;
    case Outcome::error_prefix:
        ASSERT_FALSE(release);
        EXPECT_EQ(release.error().rfind(c.text, 0), 0u) << release.error();
        EXPECT_GT(release.error().size(), c.text.size()) << release.error();
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReleaseCheck, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace pindle
