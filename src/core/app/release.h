#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pindle {

class HttpClient;

// The latest release as the release service describes it; the values are passed on as read.
struct LatestRelease {
    bool ok = false;
    std::string version;
    std::string platform;
    std::string downloadUrl;
    std::string sha256;
    std::string releaseNotes;
    bool forceUpdate = false;
    std::string minimumSupportedVersion;
    std::string publishedAt;

    bool operator==(const LatestRelease&) const = default;
};

// The query for the latest Windows release on a release service given as "scheme://host[:port]".
std::string latest_release_url(std::string_view service);
// The compiled-in address of the query: https, or http to a loopback test server.
extern const std::string& LATEST_RELEASE_URL;

inline constexpr std::chrono::milliseconds RELEASE_CHECK_TIMEOUT{20000};
// A record is a few kB: a body past 1 MiB is no record, and reading on would only fill memory
// for as long as the time-out lets a fast link deliver.
inline constexpr std::size_t RELEASE_BODY_LIMIT = 1024 * 1024;
// How much of an error status's body its error text quotes.
inline constexpr std::size_t RELEASE_ERROR_BODY_QUOTE = 1024;

// Reads one record, in object or nine-element array form, from the whole text.
Result<LatestRelease> parse_latest_release(std::string_view body);
// The record as one compact JSON object, keys in field order.
std::string serialize_latest_release(const LatestRelease& release);

// Asks the release service for the latest release; every failure is one error text.
Result<LatestRelease> check_latest_release(HttpClient& http);
Result<LatestRelease> check_latest_release(HttpClient& http, const std::string& url);

}  // namespace pindle
