/*
 * Checks that integer and decimal text parses only as a whole and only within the given inclusive
 * bounds, with std::nullopt for anything else.
 */
#include <gtest/gtest.h>

#include "platform/number_text.h"

namespace vistrel {
namespace {

TEST(NumberText, IntegersWithinTheirRangeOnly) {
    const struct {
        const char* text;
        int64_t low, high;
        std::optional<int64_t> value;
    } cases[] = {
        {"80", 1, 65535, 80},
        {"65535", 1, 65535, 65535},
        {"65536", 1, 65535, std::nullopt},
        {"0", 1, 65535, std::nullopt},
        {"99999999999", 1, 65535, std::nullopt},
        {"99999999999999999999999", 0, INT64_MAX, std::nullopt},  // overflow
        {"", 0, 10, std::nullopt},
        {"8O", 0, 100, std::nullopt},
        {" 8", 0, 100, std::nullopt},
        {"8 ", 0, 100, std::nullopt},
        {"+8", 0, 100, std::nullopt},
        {"-1", 0, 100, std::nullopt},
        {"-1", -5, 5, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseInteger(c.text, c.low, c.high), c.value) << '"' << c.text << '"';
    }
}

TEST(NumberText, Decimals) {
    // Decimals follow the same inclusive range; "nan", trailing text and empty input give no
    // value.
    EXPECT_EQ(ParseDecimal("0.3", 0, 1), 0.3);
    EXPECT_EQ(ParseDecimal("1", 0, 1), 1.0);
    EXPECT_FALSE(ParseDecimal("1.5", 0, 1));
    EXPECT_FALSE(ParseDecimal("nan", 0, 1));
    EXPECT_FALSE(ParseDecimal("0.3x", 0, 1));
    EXPECT_FALSE(ParseDecimal("", 0, 1));
}

}  // namespace
}  // namespace vistrel
