/*
 * Checks how release metadata is read and written and how the latest-release check reports each
 * outcome. parse_latest_release accepts the record as a JSON object or as a nine-element array,
 * and serialize_latest_release writes it back as compact JSON in field order, so each accepted
 * body is judged by its written form. Refusals are compared as whole texts that carry a line and a
 * column. CannedHttp stands in for the HTTP client, so the command and check_latest_release can
 * run without a network and the settings of their request can be checked.
 */
#include "core/app/release.h"

#include <gtest/gtest.h>

#include "core/app/command_table.h"
#include "core/http_url.h"
#include "core/services/http_client.h"
#include "support/fake_app.h"

namespace pindle {
namespace {

// A complete record in the order the writer uses, so a body that reads as this record must write
// back exactly as this text; several cases edit it at the first match of a piece.
const std::string FULL =
    R"({"ok":true,"version":"1.2.0","platform":"windows","downloadUrl":"https://x/y.exe",)"
    R"("sha256":"abc","releaseNotes":"notes","forceUpdate":false,)"
    R"("minimumSupportedVersion":"1.0.0","publishedAt":"2024-05-01T00:00:00Z"})";

// Replaces only the first occurrence of from; if from is absent, find yields npos and replace
// throws std::out_of_range, so each use needs a text that contains it.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Builds n copies of c, used for bracket nesting depths and for error page lengths.
std::string repeated(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST(ReleaseRecord, ReadsObjectAndArrayForms) {
    struct Case {
        std::string body;
        std::string written;
    };
    // Each body is parsed and written again; written is what that record serializes to, which
    // shows unknown keys dropped and fields back in their fixed order whatever order they came in.
    const Case cases[] = {
        {FULL, FULL},
        // Any key order; unknown keys skipped whatever they hold; texts are not validated.
        {R"({"publishedAt":"t","channel":{"a":[1,-2.5e3,null,true,"x",{}]},"forceUpdate":true,)"
         R"("sha256":"not hex","ok":false,"releaseNotes":"","downloadUrl":"",)"
         R"("minimumSupportedVersion":"m","platform":"p","version":""})",
         R"({"ok":false,"version":"","platform":"p","downloadUrl":"","sha256":"not hex",)"
         R"("releaseNotes":"","forceUpdate":true,"minimumSupportedVersion":"m","publishedAt":"t"})"},
        {"\r\n [ true ,\"v\",\"p\",\"d\",\"s\",\"n\",false,\"m\",\"t\"]\t\n",
         R"({"ok":true,"version":"v","platform":"p","downloadUrl":"d","sha256":"s",)"
         R"("releaseNotes":"n","forceUpdate":false,"minimumSupportedVersion":"m","publishedAt":"t"})"},
        // Escapes are decoded when read and written again as JSON requires.
        {replaced(FULL, R"("notes")", R"("a\"b\\c\/\u00e9\ud83d\ude00\n\t\u0001")"),
         replaced(FULL, R"("notes")", "\"a\\\"b\\\\c/\xc3\xa9\xf0\x9f\x98\x80\\n\\t\\u0001\"")},
        {replaced(FULL, R"("version":"1.2.0")", R"("\u0076ersion":"1.2.0")"), FULL},
        // 128 levels, the record's own included, are allowed.
        {replaced(FULL, "{", "{\"deep\":" + repeated('[', 127) + repeated(']', 127) + ","), FULL},
    };
    for (const Case& c : cases) {
        auto release = parse_latest_release(c.body);
        ASSERT_TRUE(release) << c.body << "\n" << release.error();
        EXPECT_EQ(serialize_latest_release(release.value()), c.written) << c.body;
    }
    // The array form maps positions onto the fields in their declared order, ok first and
    // publishedAt last, as the brace-initialized LatestRelease spells out.
    auto array = parse_latest_release(cases[2].body);
    EXPECT_EQ(array.value(), (LatestRelease{true, "v", "p", "d", "s", "n", false, "m", "t"}));
}

// Whatever a release service adds under a key of its own is skipped as long as it is JSON.
TEST(ReleaseRecord, SkipsAnyWellFormedValueOfAnUnknownKey) {
    // Each value goes under the unknown key size: numbers past any integer or double range,
    // unpaired surrogate escapes and 127 nested brackets (128 levels with the record) are all
    // skipped, whereas a surrogate escape or an out-of-range number under a known key is refused
    // in the next test.
    const std::string skipped[] = {
        "1e400", "-1e-400", "123456789012345678901234567890", "1.5e+308", "-0", "0.0e0", "1E+2",
        "-123456789012345678901234567890.123456789e-99999999999999999999",
        "18446744073709551616", "-9223372036854775809",
        R"("\"\\\/\b\f\n\r\t\u0000\u00e9\uFFFF\ud83d\ude00")", "\"\xe4\xbd\xa0\"", R"("")",
        "null", "true", "false", "[]", "{}", R"({"version":1,"ok":"x"})",
        repeated('[', 127) + "1e400" + repeated(']', 127),
        repeated('[', 63) + R"({"a":)" + repeated('[', 63) + repeated(']', 63) + "}" + repeated(']', 63),
        // Any four hex digits make a well-formed escape, paired as surrogates or not.
        R"("\udc00")", R"("\ud800")", R"("\uD800\u0041")", R"("\ud800x")", R"("\udbff\udbff")",
        R"("\ude00\ud83d")", R"(["a","\udfff"])", R"({"\ud800":1})",
        R"({"a":{"\udc00\udc00":["\ud800\\u"]}})",
    };
    for (const std::string& value : skipped) {
        // The key is inserted right after the first brace of FULL, so the record's own fields are
        // untouched and writing it back must give FULL exactly.
        const std::string body = replaced(FULL, "{", "{\"size\":" + value + ",");
        auto release = parse_latest_release(body);
        ASSERT_TRUE(release) << value << "\n" << release.error();
        EXPECT_EQ(serialize_latest_release(release.value()), FULL) << value;
    }
}

TEST(ReleaseRecord, RefusesWithTheReadersTextAndPlace) {
    struct Case {
        std::string body;
        std::string cause;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\n\n", "EOF while parsing a value at line 3 column 0"},
        {R"({"ok":null})", "invalid type: null, expected a boolean at line 1 column 10"},
        {"{\n  \"ok\": null\n}", "invalid type: null, expected a boolean at line 2 column 12"},
        {replaced(FULL, R"("notes")", "null"),
         "invalid type: null, expected a string at line 1 column 116"},
        {R"({"ok":1.5})", "invalid type: floating point `1.5`, expected a boolean at line 1 column 9"},
        {R"({"ok":1e400})", "invalid type: floating point `1e400`, expected a boolean at line 1 column 11"},
        {R"({"version":123456789012345678901234567890})",
         "invalid type: floating point `1.2345678901234568e+29`, expected a string at line 1 column 41"},
        {R"({"version":-9223372036854775808})",
         "invalid type: integer `-9223372036854775808`, expected a string at line 1 column 31"},
        {R"({"ok":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 12"},
        {R"({"version":true})", "invalid type: boolean `true`, expected a string at line 1 column 15"},
        {R"({"version":[]})", "invalid type: sequence, expected a string at line 1 column 11"},
        {R"({"version":{}})", "invalid type: map, expected a string at line 1 column 11"},
        {R"([7,"v"])", "invalid type: integer `7`, expected a boolean at line 1 column 2"},
        {R"([-7])", "invalid type: integer `-7`, expected a boolean at line 1 column 3"},
        {R"("x")", "invalid type: string \"x\", expected struct LatestRelease at line 1 column 3"},
        {"5", "invalid type: integer `5`, expected struct LatestRelease at line 1 column 1"},
        {" null", "invalid type: null, expected struct LatestRelease at line 1 column 5"},
        {"false", "invalid type: boolean `false`, expected struct LatestRelease at line 1 column 5"},
        // Fields are looked for in field order; the place is the closing brace.
        {R"({"ok":false,"version":"v"})", "missing field `platform` at line 1 column 26"},
        {R"({"publishedAt":"t","ok":true})", "missing field `version` at line 1 column 29"},
        {"{}", "missing field `ok` at line 1 column 2"},
        {R"({"ok":true} trailing)", "missing field `version` at line 1 column 11"},
        {replaced(FULL, R"("version")", R"("Version")"), "missing field `version` at line 1 column 211"},
        // Refused at the second key, before its value is read.
        {R"({"version":"é","version":"b"})", "duplicate field `version` at line 1 column 25"},
        {R"({"ok":true,"ok":[)", "duplicate field `ok` at line 1 column 15"},
        {R"({"ok":true,"ok" })", "duplicate field `ok` at line 1 column 15"},
        {R"([true,"v","p","d","s","n",false,"m"])",
         "invalid length 8, expected struct LatestRelease with 9 elements at line 1 column 36"},
        {"[]", "invalid length 0, expected struct LatestRelease with 9 elements at line 1 column 2"},
        {R"([true,"v","p","d","s","n",false,"m","t","extra"])", "trailing characters at line 1 column 41"},
        {FULL + "x", "trailing characters at line 1 column 212"},
        {FULL + FULL, "trailing characters at line 1 column 212"},
        {"{\"x\":" + repeated('[', 128) + repeated(']', 128) + "}",
         "recursion limit exceeded at line 1 column 133"},
        // Malformed JSON.
        {R"({"ok":true)", "EOF while parsing an object at line 1 column 10"},
        {R"({"ok" true})", "expected `:` at line 1 column 7"},
        {R"({"ok":true "version":"v"})", "expected `,` or `}` at line 1 column 12"},
        {R"({"ok":true,})", "trailing comma at line 1 column 12"},
        {"{ok:true}", "key must be a string at line 1 column 2"},
        {R"({"ok":tru})", "expected ident at line 1 column 10"},
        {R"({"ok":01})", "invalid number at line 1 column 8"},
        {R"({"x":1e})", "invalid number at line 1 column 8"},
        {R"({"x":-})", "invalid number at line 1 column 7"},
        {R"({"x":1.})", "invalid number at line 1 column 8"},
        {R"({"x":1.5e+)", "EOF while parsing a value at line 1 column 10"},
        {R"({"version":"\x"})", "invalid escape at line 1 column 14"},
        // A bad hex escape: the place is the first byte that is not a hex digit.
        {R"({"version":"\u12G4"})", "invalid escape at line 1 column 17"},
        {R"({"version":"\u12"})", "invalid escape at line 1 column 17"},
        {R"({"version":"\uG"})", "invalid escape at line 1 column 15"},
        {R"({"x":"\u00e"})", "invalid escape at line 1 column 12"},
        {R"({"version":"\ud800\u12x4"})", "invalid escape at line 1 column 23"},
        {R"({"version":"\u12)", "EOF while parsing a string at line 1 column 16"},
        {R"({"version":"\ud800"})", "unexpected end of hex escape at line 1 column 19"},
        {R"({"version":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 18"},
        {R"({"version":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 24"},
        {R"({"\udc00":1})", "lone leading surrogate in hex escape at line 1 column 8"},
        // A skipped value's escapes still need their form.
        {R"({"x":"\ud800\u12x4"})", "invalid escape at line 1 column 17"},
        {R"({"x":["\q"]})", "invalid escape at line 1 column 9"},
        {R"({"x":{"\udc00\":1}})", "EOF while parsing a string at line 1 column 19"},
        {"{\"version\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 14"},
        {R"({"version":"abc)", "EOF while parsing a string at line 1 column 15"},
        {"{\"version\":\"a\xff\"}", "invalid unicode code point at line 1 column 14"},
        {R"([true,"v")", "EOF while parsing a list at line 1 column 9"},
        {R"({"x":[1,2})", "expected `,` or `]` at line 1 column 10"},
        {R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
        {R"({"x":})", "expected value at line 1 column 6"},
        {"x", "expected value at line 1 column 1"},
    };
    // The error is the reader's cause behind a fixed prefix; the duplicate case with é lands on
    // column 25 only because é counts as two bytes, so columns are byte offsets, not character
    // counts.
    for (const Case& c : cases) {
        auto release = parse_latest_release(c.body);
        ASSERT_FALSE(release) << c.body;
        EXPECT_EQ(release.error(), "failed to parse release metadata: " + c.cause) << c.body;
    }
}

// Answers every GET with a fixed result and keeps what was asked.
class CannedHttp : public HttpClient {
public:
    explicit CannedHttp(HttpResult answer) : m_answer(std::move(answer)) {}
    // Logs url, timeout and body limit in three parallel vectors, so entry i of each belongs to
    // call i, then returns the fixed result by value.
    HttpResult get(const std::string& url, std::chrono::milliseconds timeout,
                   std::size_t max_body) override {
        urls.push_back(url);
        timeouts.push_back(timeout);
        max_bodies.push_back(max_body);
        return m_answer;
    }
    std::vector<std::string> urls;
    std::vector<std::chrono::milliseconds> timeouts;
    std::vector<std::size_t> max_bodies;

private:
    HttpResult m_answer;
};

TEST(ReleaseCheck, CommandAnswersFromItsTask) {
    CannedHttp http(HttpResponse{200, "application/json", FULL});
    auto app = testing::FakeApp::make();
    app->services.http = &http;
    // With spawned work not run inline, the fake keeps the command's task, so dispatch accepts the
    // command without answering; the extra argument is ignored.
    app->run_spawned_inline = false;
    std::vector<Result<Json>> answers;
    ASSERT_TRUE(dispatch_command(app, {"check_latest_release", {{"extra", 1}},
                                       [&](Result<Json> r) { answers.push_back(std::move(r)); }}));
    EXPECT_TRUE(answers.empty());
    ASSERT_EQ(app->spawned.size(), 1u);
    // Running the one queued task performs the GET and delivers exactly one answer, whose JSON
    // dumps to the same text as FULL.
    app->spawned.front()();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(answers[0].value().dump(), FULL);
    // One request only, to the fixed URL built from the configured scheme and host with
    // platform=windows, and that scheme must be one the HTTP layer allows.
    EXPECT_EQ(http.urls, std::vector<std::string>{LATEST_RELEASE_URL});
    EXPECT_EQ(LATEST_RELEASE_URL, std::string(PINDLE_RELEASE_SCHEME) + "://" + PINDLE_RELEASE_HOST +
                                      "/api/pindle-voice/releases/latest?platform=windows");
    EXPECT_TRUE(allowed_http_scheme(LATEST_RELEASE_URL)) << LATEST_RELEASE_URL;
    // The check waits up to 20 seconds and accepts a body of at most 1 MiB, 1048576 bytes.
    EXPECT_EQ(http.timeouts.at(0), std::chrono::seconds(20));
    EXPECT_EQ(http.max_bodies.at(0), 1024u * 1024u);
}

// Each failing step gets its own prefix with the client's text after it. A 199 is refused by its
// status even though its body is a valid record, while a 204 with an empty body passes the status
// check and fails in parsing at column 0.
TEST(ReleaseCheck, EachStepHasItsText) {
    struct Case {
        HttpResult answer;
        std::string error;
    };
    // A page over 1024 bytes is cut at a character boundary no later than byte 1024, then the
    // marker and the full length follow: 1022 a's plus the three-byte character would end at byte
    // 1025, so that character is dropped and 3025 bytes is reported; with 1021 a's it ends at byte
    // 1024 and is kept.
    const Case cases[] = {
        {HttpFailure{HttpStep::build, "e"}, "failed to create release request: e"},
        {HttpFailure{HttpStep::request, "e"}, "release request failed: e"},
        {HttpFailure{HttpStep::body, "e"}, "failed to read release response: e"},
        {HttpResponse{199, "", FULL}, "release server returned HTTP 199: " + FULL},
        {HttpResponse{404, "text/plain", "not found"}, "release server returned HTTP 404: not found"},
        {HttpResponse{500, "", ""}, "release server returned HTTP 500: "},
        // An error page is quoted whole up to 1 KiB; a longer one up to there, between
        // characters, with its length.
        {HttpResponse{502, "", repeated('a', 1024)}, "release server returned HTTP 502: " + repeated('a', 1024)},
        {HttpResponse{502, "", repeated('a', 1025)},
         "release server returned HTTP 502: " + repeated('a', 1024) + "\xe2\x80\xa6 (1025 bytes)"},
        {HttpResponse{503, "", repeated('a', 1022) + "\xe4\xbd\xa0" + repeated('b', 2000)},
         "release server returned HTTP 503: " + repeated('a', 1022) + "\xe2\x80\xa6 (3025 bytes)"},
        {HttpResponse{503, "", repeated('a', 1021) + "\xe4\xbd\xa0" + repeated('b', 2000)},
         "release server returned HTTP 503: " + repeated('a', 1021) + "\xe4\xbd\xa0\xe2\x80\xa6 (3024 bytes)"},
        {HttpResponse{204, "", ""},
         "failed to parse release metadata: EOF while parsing a value at line 1 column 0"},
    };
    for (const Case& c : cases) {
        CannedHttp http(c.answer);
        auto release = check_latest_release(http);
        ASSERT_FALSE(release);
        EXPECT_EQ(release.error(), c.error);
    }
}

}  // namespace
}  // namespace pindle
