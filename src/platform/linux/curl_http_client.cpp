/*
 * Performs HTTP GETs with libcurl for the HttpClient interface. Each get checks the address's
 * scheme, builds one easy handle limited to that protocol, and lets two callbacks fill an
 * Exchange: on_header notes when the final response head has ended and on_body collects the body
 * up to a byte limit. After the transfer, the outcome is sorted into a too-large body, a request
 * or body failure, or a response whose body is decoded to UTF-8 through iconv.
 */
#include "platform/linux/curl_http_client.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include <curl/curl.h>
#include <iconv.h>

#include "core/charset.h"
#include "core/http_url.h"

namespace pindle {

namespace {

// Per-transfer state shared by both callbacks and read by get after curl_easy_perform returns.
struct Exchange {
    std::string body;
    std::size_t max_body = 0;
    bool too_large = false;  // the body went past max_body, and reading stopped
    bool head_done = false;  // the final (non-1xx) response head has been read
    CURL* easy = nullptr;
};

// Each header line arrives separately; a bare line ends a head.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t length = size * count;
    const std::string_view line(data, length);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &status);
        // Interim 1xx heads leave head_done false, so a transfer failing after a 100 Continue
        // still counts as a request failure.
        exchange->head_done = status >= 200;
    }
    return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    const size_t length = size * count;
    // Written as a subtraction so it cannot overflow; body.size() never exceeds max_body. With
    // max_body 10, 8 bytes held and a 3-byte chunk, 3 > 2 ends the transfer.
    if (length > exchange->max_body - exchange->body.size()) {
        exchange->too_large = true;
        // Returning fewer bytes than given makes libcurl fail the transfer with a write error.
        return 0;  // ends the transfer
    }
    exchange->body.append(data, length);
    return length;
}

// Decodes with iconv, putting U+FFFD for each byte that does not decode; nullopt when iconv
// does not know the charset.
std::optional<std::string> iconv_decode(const std::string& bytes, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // iconv_open reports failure as (iconv_t)-1, not null.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // One reused 4096-byte output buffer; whatever each call wrote is appended, so any body length
    // fits.
    std::string chunk(4096, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    bool flushed = false;
    while (!flushed) {
        char* dst = chunk.data();
        size_t dst_left = chunk.size();
        const bool at_end = in_left == 0;
        // At the end, a call without input flushes a stateful decoder.
        const size_t rc = at_end ? iconv(cd, nullptr, nullptr, &dst, &dst_left)
                                 : iconv(cd, &in, &in_left, &dst, &dst_left);
        out.append(chunk.data(), chunk.size() - dst_left);
        if (rc != static_cast<size_t>(-1)) {
            flushed = at_end;
            continue;
        }
        // E2BIG only means the buffer filled; the loop appends it and continues from where iconv
        // stopped.
        if (errno == E2BIG) continue;
        if (errno == EILSEQ && in_left > 0) {
            out.append("\xef\xbf\xbd");
            ++in;
            // An undecodable byte becomes one U+FFFD and decoding resumes at the next byte.
            --in_left;
        } else {  // EINVAL: the input ends inside a character
            out.append("\xef\xbf\xbd");
            in += in_left;
            // Otherwise the remaining input is replaced by a single U+FFFD and the next pass
            // flushes and ends.
            in_left = 0;
        }
    }
    iconv_close(cd);
    return out;
}

std::string decode_body(const std::string& bytes, const std::string& content_type) {
    return decode_body_text(bytes, content_type, iconv_decode);
}

}  // namespace

// Each client's global init is paired with the cleanup in its destructor.
CurlHttpClient::CurlHttpClient() { curl_global_init(CURL_GLOBAL_DEFAULT); }

CurlHttpClient::~CurlHttpClient() { curl_global_cleanup(); }

HttpResult CurlHttpClient::get(const std::string& url, std::chrono::milliseconds total_timeout,
                               std::size_t max_body) {
    // A refused address fails before any handle exists, as a build failure.
    const Result<std::string> scheme = allowed_http_scheme(url);
    if (!scheme) return HttpFailure{HttpStep::build, scheme.error()};
    Exchange exchange;
    exchange.max_body = max_body;
    exchange.easy = curl_easy_init();
    if (!exchange.easy) return HttpFailure{HttpStep::build, "cannot create a curl handle"};
    CURL* easy = exchange.easy;
    // libcurl writes its error text here during the transfer, so it must outlive
    // curl_easy_perform.
    char detail[CURL_ERROR_SIZE] = {};
    // Only the address's own protocol, for the request and for any redirect.
    if (curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, scheme.value().c_str()) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme.value().c_str()) != CURLE_OK) {
        curl_easy_cleanup(easy);
        return HttpFailure{HttpStep::build, "cannot limit curl to " + scheme.value()};
    }
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange);
    // Refuses a longer body as soon as its length is announced, before any of it is read.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body));

    const CURLcode code = curl_easy_perform(easy);
    HttpResult result;
    // Checked first because on_body's refusal surfaces as a write error, not as CURLE_OK.
    if (exchange.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        result = body_too_large(max_body);
    } else if (code != CURLE_OK) {
        std::string text = detail[0] ? detail : curl_easy_strerror(code);
        // Failures after the final head count as body failures, earlier ones as request failures.
        result = HttpFailure{exchange.head_done ? HttpStep::body : HttpStep::request, std::move(text)};
    } else {
        long status = 0;
        char* type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
        HttpResponse response;
        response.status = static_cast<int>(status);
        response.content_type = type ? type : "";
        // An absent content type becomes empty, which decode_body reads as UTF-8.
        response.body = decode_body(exchange.body, response.content_type);
        result = std::move(response);
    }
    // Every path after curl_easy_init reaches a cleanup of the handle.
    curl_easy_cleanup(easy);
    return result;
}

}  // namespace pindle
