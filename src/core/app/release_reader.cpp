// The reader of the release record. Its fault texts and places follow the usual wording of
// JSON record readers, so it is written by hand: a general JSON library reports neither.

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/app/release.h"
#include "core/json_text.h"
#include "core/utf_text.h"

namespace pindle {

namespace {

constexpr int MAX_DEPTH = 128;  // arrays and objects, the record's own level included
constexpr std::size_t FIELD_COUNT = 9;
// The JSON keys in field order, which is also the order of the array form.
constexpr std::array<std::string_view, FIELD_COUNT> FIELDS = {
    "ok",           "version",     "platform",                "downloadUrl", "sha256",
    "releaseNotes", "forceUpdate", "minimumSupportedVersion", "publishedAt",
};
constexpr std::string_view RECORD = "struct LatestRelease";
constexpr std::string_view RECORD_ARRAY = "struct LatestRelease with 9 elements";

bool is_bool_field(std::size_t field) { return field == 0 || field == 6; }

void set_field(LatestRelease& r, std::size_t field, bool flag, std::string text) {
    switch (field) {
    case 0: r.ok = flag; break;
    case 1: r.version = std::move(text); break;
    case 2: r.platform = std::move(text); break;
    case 3: r.downloadUrl = std::move(text); break;
    case 4: r.sha256 = std::move(text); break;
    case 5: r.releaseNotes = std::move(text); break;
    case 6: r.forceUpdate = flag; break;
    case 7: r.minimumSupportedVersion = std::move(text); break;
    default: r.publishedAt = std::move(text); break;
    }
}

// A number found where a field's value stands, named as a JSON reader names it; one that no
// double holds is named by its text.
std::string describe_number(std::string_view text) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (text.find_first_of(".eE") == std::string_view::npos) {
        if (text.front() == '-') {
            int64_t v = 0;
            if (std::from_chars(first, last, v).ec == std::errc()) return describe_json_value(Json(v));
        } else {
            uint64_t v = 0;
            if (std::from_chars(first, last, v).ec == std::errc()) return describe_json_value(Json(v));
        }
    }
    double v = 0;
    if (std::from_chars(first, last, v).ec == std::errc()) return describe_json_value(Json(v));
    return "floating point `" + std::string(text) + "`";
}

// A fault and the number of bytes read when it was met.
struct Fault {
    std::string text;
    std::size_t at = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    LatestRelease read();
    std::string place(std::size_t at) const;

private:
    // The fault after the bytes read so far, or with the next byte counted as read too.
    [[noreturn]] void fault_here(std::string text) const { throw Fault{std::move(text), i_}; }
    [[noreturn]] void fault_next(std::string text) const {
        throw Fault{std::move(text), std::min(s_.size(), i_ + 1)};
    }

    std::optional<char> skip_white();
    void enter();
    void leave() { ++depth_left_; }
    void expect_ident(std::string_view rest);
    void read_colon();

    void read_object(LatestRelease& r);
    void read_array(LatestRelease& r);
    void end_array();
    void read_field(LatestRelease& r, std::size_t field);
    [[noreturn]] void wrong_type(std::string_view expected);

    // After the opening quote, up to and including the closing one. A skipped string's escapes
    // are only checked for their form: any four hex digits after \u are well-formed JSON.
    std::string read_string() {
        std::string out;
        scan_string(&out);
        return out;
    }
    void skip_string() { scan_string(nullptr); }
    void scan_string(std::string* out);  // decodes into *out, or only checks when out is null
    void read_escape(std::string* out);  // after the backslash; decodes into *out when given
    uint16_t read_hex4();
    std::string_view scan_number();  // at '-' or a digit
    void skip_value();
    void skip_array();
    void skip_object();
    // Steps over the separator to the next member's key, just read; false at the closing brace.
    // A key of the record itself is read in full; a key inside a skipped value only checked.
    bool next_key(bool first, std::string* key);

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_left_ = MAX_DEPTH;
};

std::optional<char> Reader::skip_white() {
    while (i_ < s_.size()) {
        const char c = s_[i_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
        ++i_;
    }
    return std::nullopt;
}

void Reader::enter() {
    if (depth_left_ == 0) fault_next("recursion limit exceeded");
    --depth_left_;
}

void Reader::expect_ident(std::string_view rest) {
    for (char expected : rest) {
        if (i_ >= s_.size()) fault_here("EOF while parsing a value");
        if (s_[i_++] != expected) fault_here("expected ident");
    }
}

void Reader::read_colon() {
    auto c = skip_white();
    if (!c) fault_next("EOF while parsing an object");
    if (*c != ':') fault_next("expected `:`");
    ++i_;
}

LatestRelease Reader::read() {
    auto c = skip_white();
    if (!c) fault_next("EOF while parsing a value");
    if (*c != '{' && *c != '[') wrong_type(RECORD);
    const bool object = *c == '{';
    enter();
    ++i_;
    LatestRelease r;
    if (object) {
        read_object(r);  // up to and including the closing brace
    } else {
        read_array(r);
        end_array();
    }
    leave();
    if (skip_white()) fault_next("trailing characters");
    return r;
}

// After the ninth element: the closing bracket, or a fault about what stands there.
void Reader::end_array() {
    auto c = skip_white();
    if (!c) {
        fault_next("EOF while parsing a list");
    } else if (*c == ']') {
        ++i_;
    } else if (*c == ',') {
        ++i_;
        fault_next(skip_white() == ']' ? "trailing comma" : "trailing characters");
    } else {
        fault_next("trailing characters");
    }
}

void Reader::read_object(LatestRelease& r) {
    std::bitset<FIELD_COUNT> seen;
    std::string key;
    for (bool first = true; next_key(first, &key); first = false) {
        const auto it = std::find(FIELDS.begin(), FIELDS.end(), key);
        if (it == FIELDS.end()) {
            read_colon();
            skip_value();
            continue;
        }
        const auto field = static_cast<std::size_t>(it - FIELDS.begin());
        if (seen[field]) fault_here("duplicate field `" + key + "`");
        read_colon();
        read_field(r, field);
        seen[field] = true;
    }
    for (std::size_t field = 0; field < FIELD_COUNT; ++field) {
        if (!seen[field]) fault_here("missing field `" + std::string(FIELDS[field]) + "`");
    }
}

void Reader::read_array(LatestRelease& r) {
    for (std::size_t field = 0; field < FIELD_COUNT; ++field) {
        auto c = skip_white();
        if (!c) fault_next("EOF while parsing a list");
        if (*c == ']') {
            ++i_;
            fault_here("invalid length " + std::to_string(field) + ", expected " +
                       std::string(RECORD_ARRAY));
        }
        if (field > 0) {
            if (*c != ',') fault_next("expected `,` or `]`");
            ++i_;
            c = skip_white();
            if (!c) fault_next("EOF while parsing a value");
            if (*c == ']') fault_next("trailing comma");
        }
        read_field(r, field);
    }
}

void Reader::read_field(LatestRelease& r, std::size_t field) {
    auto c = skip_white();
    if (!c) fault_next("EOF while parsing a value");
    if (is_bool_field(field)) {
        if (*c == 't') {
            ++i_;
            expect_ident("rue");
            set_field(r, field, true, {});
        } else if (*c == 'f') {
            ++i_;
            expect_ident("alse");
            set_field(r, field, false, {});
        } else {
            wrong_type("a boolean");
        }
    } else {
        if (*c != '"') wrong_type("a string");
        ++i_;
        set_field(r, field, false, read_string());
    }
}

// Reads the value that is there to name it in the fault; a value that is not even well-formed
// gets its own fault instead.
void Reader::wrong_type(std::string_view expected) {
    Json found;
    switch (i_ < s_.size() ? s_[i_] : '\0') {
    case 'n': ++i_; expect_ident("ull"); break;
    case 't': ++i_; expect_ident("rue"); found = true; break;
    case 'f': ++i_; expect_ident("alse"); found = false; break;
    case '"': ++i_; found = read_string(); break;
    case '[': found = Json::array(); break;
    case '{': found = Json::object(); break;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        fault_here("invalid type: " + describe_number(scan_number()) + ", expected " +
                   std::string(expected));
    default:
        fault_next("expected value");
    }
    fault_here("invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

void Reader::scan_string(std::string* out) {
    for (;;) {
        if (i_ >= s_.size()) fault_here("EOF while parsing a string");
        const auto c = static_cast<unsigned char>(s_[i_]);
        if (c == '"') {
            ++i_;
            return;
        }
        if (c == '\\') {
            ++i_;
            read_escape(out);
        } else if (c < 0x20) {
            ++i_;
            fault_here("control character (\\u0000-\\u001F) found while parsing a string");
        } else {
            const Utf8Step step = next_utf8(s_, i_);
            if (!step.valid) {
                i_ += step.length;
                fault_here("invalid unicode code point");
            }
            if (out) out->append(s_.substr(i_, step.length));
            i_ += step.length;
        }
    }
}

void Reader::read_escape(std::string* out) {
    if (i_ >= s_.size()) fault_here("EOF while parsing a string");
    const char kind = s_[i_++];
    if (kind != 'u') {
        static constexpr std::string_view letters = "\"\\/bfnrt";
        static constexpr std::string_view meant = "\"\\/\b\f\n\r\t";
        const std::size_t at = letters.find(kind);
        if (at == std::string_view::npos) fault_here("invalid escape");
        if (out) *out += meant[at];
        return;
    }
    const uint16_t first = read_hex4();
    if (!out) return;
    if (first >= 0xdc00 && first <= 0xdfff) fault_here("lone leading surrogate in hex escape");
    if (first < 0xd800 || first > 0xdbff) {
        append_utf8(*out, first);
        return;
    }
    // A leading surrogate needs its trailing half as the next escape.
    for (char expected : {'\\', 'u'}) {
        if (i_ >= s_.size()) fault_here("EOF while parsing a string");
        if (s_[i_++] != expected) fault_here("unexpected end of hex escape");
    }
    const uint16_t second = read_hex4();
    if (second < 0xdc00 || second > 0xdfff) fault_here("lone leading surrogate in hex escape");
    append_utf8(*out, 0x10000 + ((char32_t{first} - 0xd800) << 10) + (char32_t{second} - 0xdc00));
}

uint16_t Reader::read_hex4() {
    uint16_t value = 0;
    for (int k = 0; k < 4; ++k) {
        if (i_ >= s_.size()) fault_here("EOF while parsing a string");
        const char c = s_[i_];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) fault_next("invalid escape");
        ++i_;
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

// Checks the number's syntax and steps over it; its value is never needed to skip it.
std::string_view Reader::scan_number() {
    const std::size_t start = i_;
    const auto digit_next = [&] { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; };
    if (s_[i_] == '-') {
        ++i_;
        if (i_ >= s_.size()) fault_here("EOF while parsing a value");
        if (!digit_next()) fault_next("invalid number");
    }
    if (s_[i_++] == '0') {
        if (digit_next()) fault_next("invalid number");
    } else {
        while (digit_next()) ++i_;
    }
    if (i_ < s_.size() && s_[i_] == '.') {
        ++i_;
        if (!digit_next()) fault_next(i_ < s_.size() ? "invalid number" : "EOF while parsing a value");
        while (digit_next()) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
        ++i_;
        if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
        if (i_ >= s_.size()) fault_here("EOF while parsing a value");
        if (!digit_next()) fault_next("invalid number");
        while (digit_next()) ++i_;
    }
    return s_.substr(start, i_ - start);
}

void Reader::skip_value() {
    auto c = skip_white();
    if (!c) fault_next("EOF while parsing a value");
    switch (*c) {
    case 'n': ++i_; expect_ident("ull"); break;
    case 't': ++i_; expect_ident("rue"); break;
    case 'f': ++i_; expect_ident("alse"); break;
    case '"': ++i_; skip_string(); break;
    case '[': enter(); ++i_; skip_array(); leave(); break;
    case '{': enter(); ++i_; skip_object(); leave(); break;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        (void)scan_number();
        break;
    default:
        fault_next("expected value");
    }
}

void Reader::skip_array() {
    for (bool first = true;; first = false) {
        auto c = skip_white();
        if (!c) fault_next("EOF while parsing a list");
        if (*c == ']') {
            ++i_;
            return;
        }
        if (!first) {
            if (*c != ',') fault_next("expected `,` or `]`");
            ++i_;
            if (skip_white() == ']') fault_next("trailing comma");
        }
        skip_value();
    }
}

void Reader::skip_object() {
    for (bool first = true; next_key(first, nullptr); first = false) {
        read_colon();
        skip_value();
    }
}

bool Reader::next_key(bool first, std::string* key) {
    auto c = skip_white();
    if (!c) fault_next("EOF while parsing an object");
    if (*c == '}') {
        ++i_;
        return false;
    }
    if (!first) {
        if (*c != ',') fault_next("expected `,` or `}`");
        ++i_;
        c = skip_white();
        if (!c) fault_next("EOF while parsing a value");
        if (*c == '}') fault_next("trailing comma");
    }
    if (*c != '"') fault_next("key must be a string");
    ++i_;
    if (key) *key = read_string();
    else skip_string();
    return true;
}

// Line 1-based; column in bytes from the start of the line up to and including byte at - 1.
std::string Reader::place(std::size_t at) const {
    const std::string_view before = s_.substr(0, at);
    const std::size_t newline = before.rfind('\n');
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const auto line = 1 + std::count(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(line_start), '\n');
    return " at line " + std::to_string(line) + " column " + std::to_string(at - line_start);
}

}  // namespace

Result<LatestRelease> parse_latest_release(std::string_view body) {
    Reader reader(body);
    try {
        return reader.read();
    } catch (const Fault& f) {
        return fail("failed to parse release metadata: " + f.text + reader.place(f.at));
    }
}

}  // namespace pindle
