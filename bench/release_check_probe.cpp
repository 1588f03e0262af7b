// One update check through the curl client against the release service given as
// "scheme://host[:port]", printing its outcome; release_body_memory.sh measures its peak memory.
#include <cstdio>
#include <string>

#include "core/app/release.h"
#include "platform/linux/curl_http_client.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <scheme://host[:port]>\n", argv[0]);
        return 2;
    }
    pindle::CurlHttpClient http;
    const auto release = pindle::check_latest_release(http, pindle::latest_release_url(argv[1]));
    const std::string text = release ? pindle::serialize_latest_release(release.value()) : release.error();
    std::printf("%.200s\n", text.c_str());
    return 0;
}
