/*
 * Checks how text becomes a 64-bit integer under a locale's own grouping marks and digits, and how
 * text that is no integer is refused with a FormattingError. One table drives the accepted cases.
 * The second test keeps a single strategy object and changes the AppleLocale default beneath it,
 * which shows when the locale is looked up. That default lives in the shared UserDefaults, so the
 * test removes it before it goes on to compare strategies.
 */
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/Formatting/IntegerParseStrategy.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace IntegerParseStrategyTests {

using namespace Foundation;

TEST(IntegerParseStrategy, LenientParsingTakesWhatTheLocaleWrites) {
    struct Case {
        const char* locale;
        const char* text;
        std::int64_t value;
    };
    for (const auto& c : std::vector<Case>{
             {"en_US", "1,234", 1234},
             {"en_US", "  -42\t", -42},
             {"de_DE", "1.234", 1234},
             {"de_CH", "1’234", 1234},
             {"fr_FR", "1\u202f234", 1234},
             {"ar_EG", "\u0661\u0662\u0663", 123},
             {"en_US", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
             // Beyond 64 bits: the nearest 64-bit integer.
             {"en_US", "9223372036854775808", std::numeric_limits<std::int64_t>::max()},
             {"en_US", "-100000000000000000000000", std::numeric_limits<std::int64_t>::min()},
         }) {
        EXPECT_EQ(IntegerParseStrategy(Locale(c.locale), true).parse(c.text), c.value)
            << c.locale << " " << c.text;
    }
    // White space around a number passes in the table above, but "1 2" has it inside. "1.5" fails
    // because the dot is the decimal mark in en_US, so the value is not whole.
    for (const char* text : {"", "x", "1.5", "1 2", "NaN", "12%"}) {
        EXPECT_THROW(IntegerParseStrategy(Locale("en_US"), true).parse(text), FormattingError) << text;
    }
    try {
        IntegerParseStrategy(Locale("en_US"), true).parse("abc");
    } catch (const FormattingError& error) {
        EXPECT_EQ(error.value(), "abc");
        EXPECT_EQ(error.errorDescription(), "The value “abc” is invalid.");
    }
}

TEST(IntegerParseStrategy, TheCurrentLocaleIsReadAtEveryParse) {
    auto strategy = IntegerParseStrategy::autoupdatingCurrent(true);
    EXPECT_EQ(strategy.localeIdentifier(), std::nullopt);
    UserDefaults::standard().set(std::string("de_DE"), "AppleLocale");
    EXPECT_EQ(strategy.parse("2.500"), 2500);
    UserDefaults::standard().set(std::string("en_US"), "AppleLocale");
    EXPECT_EQ(strategy.parse("2,500"), 2500);
    // The same text gave 2500 under de_DE, where the dot groups digits. In en_US it marks a
    // fraction, so this throw shows that the earlier locale was not kept.
    EXPECT_THROW(strategy.parse("2.500"), FormattingError);
    UserDefaults::standard().removeObject("AppleLocale");

    EXPECT_EQ(strategy, IntegerParseStrategy::autoupdatingCurrent(true));
    EXPECT_NE(strategy, IntegerParseStrategy::autoupdatingCurrent(false));
    EXPECT_NE(strategy, IntegerParseStrategy(Locale("en_US"), true));
    // Strategies that compare equal must hash alike, or unordered containers would treat them as
    // different keys.
    EXPECT_EQ(std::hash<IntegerParseStrategy>{}(strategy),
              std::hash<IntegerParseStrategy>{}(IntegerParseStrategy::autoupdatingCurrent(true)));
}

} // namespace IntegerParseStrategyTests
