/*
 * Checks that integer text is read by the current locale's rules, moved into a closed range, and
 * written back as plain ASCII digits. The first three tests hold a UserLocale for their scope,
 * because a strategy built from a range alone looks up the user's locale when it parses. An
 * integer outside the range goes to the nearer bound, whereas text that is no integer throws
 * FormattingError.
 */
#include "FigmaColorPicker/Inputs/RangeIntegerStyle.hpp"
#include "FigmaColorPicker/tests/UserLocale.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RangeIntegerStrategyTests {

using namespace FigmaColorPicker;
using FigmaColorPickerTestSupport::UserLocale;

TEST(RangeIntegerStrategy, ClampsWhatParsesAndRejectsTheRest) {
    UserLocale english("en_US");
    RangeIntegerStrategy hue(ClosedIntegerRange(0, 360));
    struct Case {
        const char* text;
        std::int64_t value;
    };
    // The comma groups thousands in en_US, so "1,000" is read as 1000 and then lowered to 360;
    // stopping at the comma would give 1.
    for (const auto& c : std::vector<Case>{
             {"90", 90},
             {" 90\n", 90},
             {"400", 360},
             {"-5", 0},
             {"1,000", 360},
             // Beyond 64 bits: the nearest bound, never a wrapped value.
             {"99999999999999999999999", 360},
             {"-99999999999999999999999", 0},
         }) {
        EXPECT_EQ(hue.parse(c.text), c.value) << c.text;
    }
    // The whole text has to be an integer: "12abc" does not yield its leading 12, and "1.5" is not
    // rounded.
    for (const char* text : {"", "  ", "abc", "12abc", "1.5", "NaN"}) {
        EXPECT_THROW(hue.parse(text), Foundation::FormattingError) << text;
    }
}

TEST(RangeIntegerStrategy, ParsesLenientlyInTheCurrentLocaleAsItChanges) {
    UserLocale locale("de_DE");
    // The range is wide enough that no case below is clamped, so the results show the parsing
    // alone.
    RangeIntegerStrategy strategy(ClosedIntegerRange(-100000, 100000));
    struct Case {
        const char* text;
        std::int64_t value;
    };
    // In de_DE the full stop groups and the comma marks decimals. The third text opens with
    // U+2212, the minus sign, instead of the ASCII hyphen.
    for (const auto& c : std::vector<Case>{
             {"1.234", 1234},
             {"12.34", 1234}, // lenient: grouping wherever it stands
             {"\u2212"
              "7",
              -7},
             {"42", 42},
         }) {
        EXPECT_EQ(strategy.parse(c.text), c.value) << c.text;
    }
    EXPECT_THROW(strategy.parse("12,5"), Foundation::FormattingError); // a fraction is no integer

    // The same strategy follows the user's next locale.
    locale.set("en_US");
    // In en_US the full stop is the decimal separator, so the text that gave 1234 above is now a
    // fraction.
    EXPECT_THROW(strategy.parse("1.234"), Foundation::FormattingError);
    EXPECT_EQ(strategy.parse("1,234"), 1234);
}

TEST(RangeIntegerStrategy, TheStyleWritesASCIIDigitsInEveryLocale) {
    UserLocale arabic("ar_EG");
    RangeIntegerStyle style(RangeIntegerStrategy(ClosedIntegerRange(-1000000, 1000000)));
    // The value lies above the upper bound of 1000000 and is still written in full: formatting
    // does not clamp.
    EXPECT_EQ(style.format(1234567), "1234567");
    EXPECT_EQ(style.format(-5), "-5");
    // Asking for another locale gives back an equal style, so the output cannot be switched to
    // German grouping.
    EXPECT_EQ(style.locale(Foundation::Locale("de_DE")), style);
    // Reading still follows the locale: its own digits are taken.
    EXPECT_EQ(style.parseStrategy().parse("\u0664\u0662"), 42);
}

TEST(RangeIntegerStrategy, EqualityAndHashCoverTheParserAndBothBounds) {
    RangeIntegerStrategy hue(ClosedIntegerRange(0, 360));
    EXPECT_EQ(hue, RangeIntegerStrategy(ClosedIntegerRange(0, 360)));
    // The second strategy is built separately, so the hash has to come from the values and not
    // from the object's identity.
    EXPECT_EQ(std::hash<RangeIntegerStrategy>{}(hue),
              std::hash<RangeIntegerStrategy>{}(RangeIntegerStrategy(ClosedIntegerRange(0, 360))));
    // Each of the next three differs from hue in one part alone: the upper bound, the lower bound,
    // then the parser, here tied to a fixed locale.
    EXPECT_NE(hue, RangeIntegerStrategy(ClosedIntegerRange(0, 100)));
    EXPECT_NE(hue, RangeIntegerStrategy(ClosedIntegerRange(1, 360)));
    EXPECT_NE(hue, RangeIntegerStrategy(Foundation::IntegerParseStrategy(Foundation::Locale("de_DE"), true),
                                        ClosedIntegerRange(0, 360)));
    EXPECT_EQ(RangeIntegerStyle(hue), RangeIntegerStyle(hue));
    // A lower bound above the upper one is refused when the range is built, before a strategy can
    // clamp to it.
    EXPECT_THROW(ClosedIntegerRange(5, 4), std::invalid_argument);
}

} // namespace RangeIntegerStrategyTests
