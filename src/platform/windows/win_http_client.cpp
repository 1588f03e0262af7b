#include "platform/windows/win_http_client.h"

#include <windows.h>
#include <winhttp.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "core/charset.h"
#include "core/http_url.h"
#include "core/utf_text.h"

namespace pindle {

namespace {

std::string narrow(std::wstring_view wide) {
    return utf16_to_valid_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::string message_of(HMODULE module, DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                        (module ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
    const DWORD length = FormatMessageW(flags, module, code, 0,
                                        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 && buffer ? narrow(std::wstring_view(buffer, length)) : "";
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.'))
        text.pop_back();
    return text;
}

// WinHTTP's own text for an error code, with the code itself. Wine's winhttp.dll carries no
// messages; its wininet.dll has those of the shared 12000 range.
std::string describe(DWORD code) {
    std::string text;
    if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_BASE + 999) {
        text = message_of(GetModuleHandleW(L"winhttp.dll"), code);
        if (text.empty()) {
            static const HMODULE wininet =
                LoadLibraryExW(L"wininet.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
            if (wininet) text = message_of(wininet, code);
        }
    }
    if (text.empty()) text = message_of(nullptr, code);
    const std::string number = "(error " + std::to_string(code) + ")";
    return text.empty() ? number : text + " " + number;
}

// The charset's Windows code page; 0 when there is none for it.
UINT code_page_of(const std::string& charset) {
    struct Name {
        const char* name;
        UINT code_page;
    };
    static const Name names[] = {
        {"us-ascii", 20127},     {"ascii", 20127},       {"iso-8859-1", 28591},
        {"iso8859-1", 28591},    {"latin1", 28591},      {"l1", 28591},
        {"iso-8859-2", 28592},   {"latin2", 28592},      {"iso-8859-3", 28593},
        {"iso-8859-4", 28594},   {"iso-8859-5", 28595},  {"iso-8859-6", 28596},
        {"iso-8859-7", 28597},   {"iso-8859-8", 28598},  {"iso-8859-9", 28599},
        {"latin5", 28599},       {"iso-8859-13", 28603}, {"iso-8859-15", 28605},
        {"latin-9", 28605},      {"windows-1250", 1250}, {"windows-1251", 1251},
        {"windows-1252", 1252},  {"windows-1253", 1253}, {"windows-1254", 1254},
        {"windows-1255", 1255},  {"windows-1256", 1256}, {"windows-1257", 1257},
        {"windows-1258", 1258},  {"cp1250", 1250},       {"cp1251", 1251},
        {"cp1252", 1252},        {"shift_jis", 932},     {"shift-jis", 932},
        {"sjis", 932},           {"ms_kanji", 932},      {"windows-31j", 932},
        {"cp932", 932},          {"euc-jp", 20932},      {"gbk", 936},
        {"gb2312", 936},         {"cp936", 936},         {"gb18030", 54936},
        {"big5", 950},           {"cp950", 950},         {"euc-kr", 949},
        {"ks_c_5601-1987", 949}, {"cp949", 949},         {"koi8-r", 20866},
        {"koi8-u", 21866},       {"ibm866", 866},        {"cp866", 866},
        {"ibm437", 437},         {"cp437", 437},         {"ibm850", 850},
        {"cp850", 850},          {"windows-874", 874},   {"tis-620", 874},
    };
    for (const Name& n : names)
        if (charset == n.name) return n.code_page;
    return 0;
}

// Bytes of a code page to UTF-8, character by character so that each byte that does not
// decode becomes one U+FFFD, as iconv gives on Linux.
std::optional<std::string> code_page_decode(const std::string& bytes, const std::string& charset) {
    const UINT code_page = code_page_of(charset);
    if (code_page == 20127) {  // Windows turns bytes past 0x7F into letters ("\xe9" into "i")
        std::string out;
        for (char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80) out += c;
            else out += "\xef\xbf\xbd";
        }
        return out;
    }
    CPINFO info;
    if (!code_page || !GetCPInfo(code_page, &info)) return std::nullopt;
    std::string out;
    wchar_t wide[8];
    for (std::size_t i = 0; i < bytes.size();) {
        int used = 0;
        int made = 0;
        for (int n = 1; n <= 4 && i + static_cast<std::size_t>(n) <= bytes.size() && !made; ++n) {
            made = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data() + i, n, wide, 8);
            used = n;
        }
        if (made > 0) {
            out += narrow(std::wstring_view(wide, static_cast<std::size_t>(made)));
            i += static_cast<std::size_t>(used);
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

HttpFailure failure(HttpStep step, DWORD code) { return HttpFailure{step, describe(code)}; }

// The handles of one exchange, closed together.
struct Handles {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    ~Handles() {
        for (HINTERNET h : {request, connection, session})
            if (h) WinHttpCloseHandle(h);
    }
};

// What the caller and the thread of the exchange share; the last of them frees it.
struct Shared {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<HttpResult> result;
    bool head_read = false;
};

// The whole exchange, synchronous; `deadline` bounds the reading of the body between calls.
HttpResult exchange(const std::wstring& url, std::chrono::milliseconds total_timeout,
                    std::size_t max_body, std::chrono::steady_clock::time_point deadline,
                    Shared& shared) {
    Handles h;
    h.session = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h.session) return failure(HttpStep::build, GetLastError());

    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return failure(HttpStep::request, GetLastError());
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    h.connection = WinHttpConnect(h.session, host.c_str(), parts.nPort, 0);
    if (!h.connection) return failure(HttpStep::request, GetLastError());
    h.request = WinHttpOpenRequest(h.connection, L"GET", target.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (!h.request) return failure(HttpStep::request, GetLastError());
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    // WinHTTP's per-phase limits are no shorter than the total, which the caller keeps; they
    // only end this thread's wait after the caller has given up.
    const int limit = static_cast<int>(total_timeout.count());
    if (!WinHttpSetOption(h.request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) ||
        !WinHttpSetTimeouts(h.request, limit, limit, limit, limit))
        return failure(HttpStep::build, GetLastError());

    if (!WinHttpSendRequest(h.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                            0, 0, 0) ||
        !WinHttpReceiveResponse(h.request, nullptr))
        return failure(HttpStep::request, GetLastError());
    {
        std::lock_guard lock(shared.mutex);
        shared.head_read = true;
    }

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return failure(HttpStep::request, GetLastError());
    response.status = static_cast<int>(status);
    wchar_t type[512];
    size = sizeof type;
    if (WinHttpQueryHeaders(h.request, WINHTTP_QUERY_CONTENT_TYPE, WINHTTP_HEADER_NAME_BY_INDEX,
                            type, &size, WINHTTP_NO_HEADER_INDEX))
        response.content_type = narrow(std::wstring_view(type, size / sizeof(wchar_t)));
    std::optional<unsigned long long> announced;
    wchar_t length_text[32];
    size = sizeof length_text;
    if (WinHttpQueryHeaders(h.request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                            length_text, &size, WINHTTP_NO_HEADER_INDEX))
        announced = wcstoull(length_text, nullptr, 10);
    if (announced && *announced > max_body) return body_too_large(max_body);

    std::string bytes;
    char buffer[16384];
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline)
            return failure(HttpStep::body, ERROR_WINHTTP_TIMEOUT);
        DWORD read = 0;
        if (!WinHttpReadData(h.request, buffer, sizeof buffer, &read))
            return failure(HttpStep::body, GetLastError());
        if (read == 0) break;
        if (read > max_body - bytes.size()) return body_too_large(max_body);
        bytes.append(buffer, read);
    }
    // WinHTTP ends a body that the server cut short as if it were whole.
    if (announced && bytes.size() < *announced)
        return HttpFailure{HttpStep::body, describe(ERROR_WINHTTP_CONNECTION_ERROR) + ": " +
                                               std::to_string(bytes.size()) + " of " +
                                               std::to_string(*announced) + " bytes arrived"};
    response.body = decode_body_text(bytes, response.content_type, code_page_decode);
    return response;
}

}  // namespace

HttpResult WinHttpClient::get(const std::string& url, std::chrono::milliseconds total_timeout,
                              std::size_t max_body) {
    auto allowed = allowed_http_scheme(url);
    if (!allowed) return HttpFailure{HttpStep::build, allowed.error()};
    std::optional<std::u16string> url16 = utf8_to_utf16(url);
    if (!url16) return HttpFailure{HttpStep::request, "the address is not UTF-8 text"};
    std::wstring wide_url(url16->begin(), url16->end());

    // Wine does not end a waiting call when another thread closes its handle, so the exchange
    // runs on a thread of its own and the caller keeps the deadline; a thread that outlives
    // it ends with WinHTTP's own limits and drops its result.
    const auto deadline = std::chrono::steady_clock::now() + total_timeout;
    auto shared = std::make_shared<Shared>();
    try {
        std::thread([shared, wide_url = std::move(wide_url), total_timeout, max_body, deadline] {
            HttpResult result = exchange(wide_url, total_timeout, max_body, deadline, *shared);
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(result);
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        return HttpFailure{HttpStep::build, std::string("cannot start the request: ") + e.what()};
    }
    std::unique_lock lock(shared->mutex);
    if (shared->done.wait_until(lock, deadline, [&] { return shared->result.has_value(); }))
        return std::move(*shared->result);
    return failure(shared->head_read ? HttpStep::body : HttpStep::request, ERROR_WINHTTP_TIMEOUT);
}

}  // namespace pindle
