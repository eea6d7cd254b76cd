/*
 * Checks two fields that show a fraction as a whole number, one scaled to a given range and one as
 * a percentage. A field is built over a counted binding, focused, and given a text by Return or by
 * leaving. The text is parsed, clamped and compared with the integer shown, and the fraction is
 * written only when that integer differs. Changes from outside travel the other way, through
 * update.
 */
#include "FigmaColorPicker/Inputs/NumberInput.hpp"
#include "FigmaColorPicker/Inputs/PercentageInput.hpp"
#include "FigmaColorPicker/tests/ChannelStorage.hpp"
#include "FigmaColorPicker/tests/UserLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace NumberInputTests {

using namespace FigmaColorPicker;
using FigmaColorPickerTestSupport::CountedStorage;
using FigmaColorPickerTestSupport::UserLocale;

// What the user does in a field: Return with a text, or leaving it with a text.
enum class Commit { submit, leave };

struct Edit {
    double fraction;
    std::int64_t upperBound;
    Commit commit;
    const char* typed;
    std::int64_t shownBefore;
    double fractionAfter;
    int writes;
};

TEST(NumberInput, CommitsWriteOnlyAChangedInteger) {
    UserLocale english("en_US");
    // 90 / 360 = 0.25. The fraction 0.333 over 100 shows 33, and writing back 33 / 100 would alter
    // it just because the field was visited. 400 is clamped to 360, fraction 1, and -5 to 0.
    for (const auto& c : std::vector<Edit>{
             {0.5, 360, Commit::submit, "90", 180, 0.25, 1},
             // Unedited or retyped: the fraction is not rounded to the field's grid.
             {0.333, 100, Commit::leave, "33", 33, 0.333, 0},
             {0.333, 100, Commit::submit, "33", 33, 0.333, 0},
             {0.5, 255, Commit::leave, "128", 128, 0.5, 0}, // 127.5 shows as 128
             {0.5, 360, Commit::submit, "400", 180, 1, 1},
             {0.5, 360, Commit::submit, "-5", 180, 0, 1},
             {0.5, 360, Commit::submit, "abc", 180, 0.5, 0},
             {0.5, 360, Commit::leave, "", 180, 0.5, 0},
         }) {
        CountedStorage<double> fraction(c.fraction);
        NumberInput input("H", fraction.binding(), ClosedIntegerRange(0, c.upperBound));
        std::string label = std::string(c.typed) + " over " + std::to_string(c.fraction);
        EXPECT_EQ(input.text(), std::to_string(c.shownBefore)) << label;
        input.focus();
        if (c.commit == Commit::submit) {
            input.submit(c.typed);
        } else {
            input.loseFocus(c.typed);
        }
        // Lets the field look at the fraction it may just have written, as a redraw would.
        input.update();
        EXPECT_DOUBLE_EQ(*fraction.value, c.fractionAfter) << label;
        EXPECT_EQ(*fraction.writes, c.writes) << label;
        // Return leaves the field focused.
        EXPECT_EQ(input.isFocused(), c.commit == Commit::submit) << label;
    }
}

TEST(NumberInput, TheIntegerFollowsTheFractionOnlyWhenItChanges) {
    CountedStorage<double> fraction(0.5);
    NumberInput input("R", fraction.binding(), ClosedIntegerRange(0, 255));
    input.focus();
    // A slider moves the channel: the focused field follows.
    *fraction.value = 0.25;
    // 0.25 * 255 = 63.75, which rounds to 64.
    input.update();
    EXPECT_EQ(input.value(), 64);
    // Fractions that have no integer leave the one shown.
    for (double unusable : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        *fraction.value = unusable;
        // Converting such a value to an integer is undefined in C++, so the field has to keep 64
        // instead.
        input.update();
        EXPECT_EQ(input.value(), 64) << unusable;
    }
    EXPECT_EQ(*fraction.writes, 0);
}

TEST(PercentageInput, ShowsRoundedPercentAndWritesOnlyAChangedOne) {
    UserLocale english("en_US");
    struct Case {
        double opacity;
        std::int64_t shown;
        const char* typed;
        double opacityAfter;
        int writes;
    };
    // 0.333 * 100 = 33.3 shows as 33, so committing 33 is no change. 250 is clamped to 100
    // percent, opacity 1, and "x" is dropped.
    for (const auto& c : std::vector<Case>{
             {0.005, 1, "1", 0.005, 0}, // 0.5 rounds away from zero
             {0.004, 0, "0", 0.004, 0},
             {0.333, 33, "33", 0.333, 0}, // leaving an unedited field keeps the opacity
             {0.333, 33, "250", 1, 1},
             {0.333, 33, "50", 0.5, 1},
             {0.333, 33, "x", 0.333, 0},
         }) {
        CountedStorage<double> opacity(c.opacity);
        // The field works in whole percent over a binding derived from the opacity, so writes are
        // counted on the opacity itself.
        PercentageInput input("A", percentageBinding(opacity.binding()));
        EXPECT_EQ(input.value(), c.shown) << c.opacity;
        input.focus();
        input.loseFocus(c.typed);
        EXPECT_DOUBLE_EQ(*opacity.value, c.opacityAfter) << c.typed;
        EXPECT_EQ(*opacity.writes, c.writes) << c.typed;
        EXPECT_FALSE(input.isFocused());
    }
}

} // namespace NumberInputTests
