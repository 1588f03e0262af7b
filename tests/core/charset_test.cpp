/*
 * Checks the two charset helpers. content_type_charset pulls the charset parameter out of a
 * Content-Type value, and decode_body_text turns body bytes into UTF-8 text by that charset. The
 * core decodes UTF-16 in either byte order itself and hands any other name to the decoder passed
 * in. With no charset, the bytes are read as UTF-8 and a bad byte is replaced. A name the decoder
 * does not know leaves the bytes as they are.
 */
#include "core/charset.h"

#include <gtest/gtest.h>

namespace pindle {
namespace {

TEST(Charset, IsTheParameterOfAnyCaseUnquotedAndLowerCased) {
    // Each pair is a Content-Type and the charset it should yield. An empty expectation covers
    // three cases: no parameter, a parameter whose name only ends in charset, and a charset with
    // no value.
    const std::pair<std::string, std::string> cases[] = {
        {"application/json", ""},
        {"application/json; charset=UTF-8", "utf-8"},
        {"application/json; Charset=UTF-16LE", "utf-16le"},
        {"application/json;CHARSET=\"ISO-8859-1\"", "iso-8859-1"},
        {"text/plain; format=flowed;\tcharset = latin1 ", "latin1"},
        {"text/plain; xcharset=latin1", ""},
        {"text/plain; charset", ""},
    };
    for (const auto& [type, charset] : cases) EXPECT_EQ(content_type_charset(type), charset) << type;
}

// Stands in for the system's decoder: knows one charset, whose bytes it upper-cases.
std::optional<std::string> upper_decoder(const std::string& bytes, const std::string& charset) {
    // Returning nullopt for every other name lets the tests reach the path where the decoder knows
    // nothing.
    if (charset != "x-upper") return std::nullopt;
    std::string out = bytes;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

TEST(Charset, DecodesTheBodyByTheNamedCharset) {
    struct Case {
        std::string type;
        std::string bytes;
        std::string text;
    };
    using namespace std::string_literals;
    // The x-upper case shows the name reaching the decoder lower-cased, since CHARSET=X-Upper
    // still gives AB. Plain utf-16 without a leading mark reads as little-endian, and a leading
    // mark under the plain name is dropped. Under an explicit le or be name, the same bytes come
    // through as a character.
    const Case cases[] = {
        {"text/plain", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"text/plain", "a\xff", "a\xef\xbf\xbd"},
        {"text/plain; CHARSET=X-Upper", "ab", "AB"},
        {"text/plain; charset=x-unknown", "ab", "ab"},
        // UTF-16 is read by the core, the same on every platform, as iconv reads it.
        {"text/plain; charset=utf-16le", "a\0\xe9\0"s, "a\xc3\xa9"},
        {"text/plain; Charset=UTF-16BE", "\0a\xd8\x3d\xde\x00"s, "a\xf0\x9f\x98\x80"},
        {"text/plain; charset=utf-16", "a\0"s, "a"},
        {"text/plain; charset=utf-16", "\xff\xfe" "a\0"s, "a"},
        {"text/plain; charset=utf-16", "\xfe\xff\0a"s, "a"},
        {"text/plain; charset=utf-16", "\xff\xfe\xff\xfe" "a\0"s, "\xef\xbb\xbf" "a"},
        {"text/plain; charset=utf-16le", "\xff\xfe" "a\0"s, "\xef\xbb\xbf" "a"},
        {"text/plain; charset=utf-16be", "\xfe\xff\0a"s, "\xef\xbb\xbf" "a"},
        {"text/plain; charset=utf16le", "\xfe\xff"s, "\xef\xbf\xbe"},
        // A unit that does not pair and an odd last byte: one U+FFFD each, and no shift.
        {"text/plain; charset=utf-16le", "a\0\0\xd8" "b\0"s, "a\xef\xbf\xbd" "b"},
        {"text/plain; charset=utf-16le", "\0\xdc\0\xdc" "b\0"s, "\xef\xbf\xbd\xef\xbf\xbd" "b"},
        {"text/plain; charset=utf-16le", "a\0" "b"s, "a\xef\xbf\xbd"},
        {"text/plain; charset=utf-16", "\xff"s, "\xef\xbf\xbd"},
        {"text/plain; charset=utf-16", ""s, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode_body_text(c.bytes, c.type, upper_decoder), c.text) << c.type;
}

}  // namespace
}  // namespace pindle
