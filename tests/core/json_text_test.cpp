#include "core/json_text.h"

#include <string>

#include <gtest/gtest.h>

namespace pindle {
namespace {

std::string nested(size_t depth, const std::string& inner = "1") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonBounds, DepthAndSizeAreCountedOutsideStringsOnly) {
    const JsonBounds bounds{64, 3};
    struct Case {
        std::string text;
        bool within;
    };
    const Case cases[] = {
        {"", true},
        {R"({"id":1,"cmd":"greet","args":{"name":"x"}})", true},
        {nested(3), true},
        {nested(4), false},
        {R"({"a":[{"b":1}]})", true},
        {R"({"a":[{"b":[]}]})", false},
        // Brackets inside strings, escaped quotes included, are text.
        {R"(["[[[[{{{{", "\"[[[[", "\\", [[1]]])", true},
        {R"(["\\\"[[[[[", [[[1]]]])", false},
        // Closing brackets never make room below the top.
        {"]]]]]]" + nested(3), true},
        {"]]]]]]" + nested(4), false},
        {"[[]][[]][[]][[]][[]][[]]", true},
        {std::string(64, ' '), true},
        {std::string(65, ' '), false},
    };
    for (const Case& c : cases) EXPECT_EQ(within_json_bounds(c.text, bounds), c.within) << c.text;
}

// A text far deeper than any stack is scanned without recursion.
TEST(JsonBounds, SeventyThousandLevelsAreRefused) {
    const std::string deep = R"({"id":)" + nested(70000) + R"(,"cmd":"greet"})";
    EXPECT_FALSE(within_json_bounds(deep, {1u << 20, 128}));
    EXPECT_TRUE(within_json_bounds(deep, {1u << 20, 70001}));
}

}  // namespace
}  // namespace pindle
