#include "core/app/release.h"

#include <variant>

#include "core/json_text.h"
#include "core/services/http_client.h"
#include "core/utf_text.h"

#if !defined(PINDLE_RELEASE_SCHEME) || !defined(PINDLE_RELEASE_HOST)
#error "PINDLE_RELEASE_SCHEME and PINDLE_RELEASE_HOST name the release service (see cmake/release_host.cmake)"
#endif

namespace pindle {

std::string latest_release_url(std::string_view service) {
    return std::string(service) + "/api/pindle-voice/releases/latest?platform=windows";
}

// Never destroyed: an update check's task may still read it while static objects go at exit.
const std::string& LATEST_RELEASE_URL = *new std::string(latest_release_url(PINDLE_RELEASE_SCHEME "://" PINDLE_RELEASE_HOST));

std::string serialize_latest_release(const LatestRelease& r) {
    Json j = Json::object();
    j["ok"] = r.ok;
    j["version"] = r.version;
    j["platform"] = r.platform;
    j["downloadUrl"] = r.downloadUrl;
    j["sha256"] = r.sha256;
    j["releaseNotes"] = r.releaseNotes;
    j["forceUpdate"] = r.forceUpdate;
    j["minimumSupportedVersion"] = r.minimumSupportedVersion;
    j["publishedAt"] = r.publishedAt;
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// An error page as its error text quotes it: whole when short, else its start, cut between
// characters, and how long it was.
std::string quoted_body(const std::string& body) {
    if (body.size() <= RELEASE_ERROR_BODY_QUOTE) return body;
    std::size_t end = 0;
    while (end < body.size()) {
        const std::size_t next = end + next_utf8(body, end).length;
        if (next > RELEASE_ERROR_BODY_QUOTE) break;
        end = next;
    }
    return body.substr(0, end) + "\xe2\x80\xa6 (" + std::to_string(body.size()) + " bytes)";
}

}  // namespace

Result<LatestRelease> check_latest_release(HttpClient& http) {
    return check_latest_release(http, LATEST_RELEASE_URL);
}

Result<LatestRelease> check_latest_release(HttpClient& http, const std::string& url) {
    HttpResult result = http.get(url, RELEASE_CHECK_TIMEOUT, RELEASE_BODY_LIMIT);
    if (const auto* failure = std::get_if<HttpFailure>(&result)) {
        switch (failure->step) {
        case HttpStep::build:
            return fail("failed to create release request: " + failure->text);
        case HttpStep::request:
            return fail("release request failed: " + failure->text);
        case HttpStep::body:
            break;
        }
        return fail("failed to read release response: " + failure->text);
    }
    // The status counts only once the whole body has been read, which the client has done.
    const HttpResponse& response = std::get<HttpResponse>(result);
    if (response.status < 200 || response.status > 299) {
        return fail("release server returned HTTP " + std::to_string(response.status) + ": " +
                    quoted_body(response.body));
    }
    return parse_latest_release(response.body);
}

}  // namespace pindle
