/*
 * Checks the UTF-8 and UTF-16 conversions: a round trip through code points of every encoded
 * length, refusal of malformed UTF-8 by both the converter and the length counter, strict and
 * lenient readings of unpaired surrogates, and wipe.
 */
#include "core/utf_text.h"

#include <utility>

#include <gtest/gtest.h>

namespace pindle {
namespace {

using namespace std::string_literals;

TEST(UtfText, RoundTripsEveryPlane) {
    const std::string text = "a \n\t\x7f\u00e9\u07ff\u0800\u8bed\uffff\U00010000\U0001F600\U0010FFFF";
    auto utf16 = utf8_to_utf16(text);
    ASSERT_TRUE(utf16);
    EXPECT_EQ(utf16->size(), *utf16_length(text));
    // Ten code points below U+10000 take one unit each and the three above take a surrogate pair
    // each, so 10 + 3 × 2 = 16.
    EXPECT_EQ(utf16->size(), 16u);
    EXPECT_EQ(utf16_to_utf8(*utf16), text);
}

TEST(UtfText, RefusesMalformedUtf8) {
    for (const std::string bad : {"\x80", "\xc3", "a\xe8\xaf", "\xc0\xaf", "\xe0\x80\xaf",
                                  "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80",
                                  "\xff", "ok\xc3(", "\xf0\x9f\x98"}) {
        EXPECT_FALSE(utf8_to_utf16(bad)) << bad;
        EXPECT_FALSE(utf16_length(bad)) << bad;
    }
}

// The strict reading refuses an unpaired surrogate; the lenient one replaces each by U+FFFD.
TEST(UtfText, UnpairedSurrogates) {
    const std::pair<std::u16string, std::string> cases[] = {
        {u"\xd800"s, "\uFFFD"},
        {u"a\xdc00"s, "a\uFFFD"},
        {u"\xd83d" u"a"s, "\uFFFD" "a"},
        {u"\xde00\xd83d"s, "\uFFFD\uFFFD"},
    };
    for (const auto& [bad, lenient] : cases) {
        EXPECT_FALSE(utf16_to_utf8(bad));
        EXPECT_EQ(utf16_to_valid_utf8(bad), lenient);
    }
}

TEST(UtfText, WipeClearsTheBuffer) {
    std::string text = "secret";
    wipe(text);
    EXPECT_TRUE(text.empty());
    // Reads the six bytes past the emptied size to see that the old contents were zeroed and not
    // just dropped.
    EXPECT_EQ(std::string(text.data(), 6), std::string(6, '\0'));
}

}  // namespace
}  // namespace pindle
