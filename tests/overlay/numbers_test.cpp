/*
 * Checks readReal against a table of texts and then checks its precision: a plain decimal real,
 * blanks around it allowed, gives a value, and other text gives nullopt.
 */
#include "overlay/numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(Numbers, ReadsRealsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<long double> value;
    };
    // 1e400 lies past a double's range but fits the extended type, while 1e5000 overflows that as
    // well (its top is near 1.19e4932) and is refused.
    const Case cases[] = {
        {"2", 2.0L},
        {" 2.5 ", 2.5L},
        {"-5", -5.0L},
        {"+3", 3.0L},
        {"1e3", 1000.0L},
        {"1E-2", 0.01L},
        {".5", 0.5L},
        {"5.", 5.0L},
        {"2147483647", 2147483647.0L},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1e400", 1e400L},
        {"1e5000", std::nullopt},
        {"inf", std::nullopt},
        {"-inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"５", std::nullopt},
        {"1,000", std::nullopt},
        {"2 5", std::nullopt},
        {"3abc", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlay::readReal(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

// The value keeps a 64-bit significand: "0.1" is the extended 0.1, not a double's.
TEST(Numbers, KeepsExtendedPrecision) {
    const std::optional<long double> v = overlay::readReal(QStringLiteral("0.1"));
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 0.1L);
    // Had the text gone through a double on its way, v would equal this value.
    EXPECT_NE(*v, static_cast<long double>(0.1));
}

}  // namespace
