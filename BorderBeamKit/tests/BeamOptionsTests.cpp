/*
 * Checks the option enums' text forms, the default tuning and the arithmetic of a fade. These are
 * plain values with fixed dates, so no window or event loop is needed.
 */
#include "BorderBeamKit/BeamFade.hpp"
#include "BorderBeamKit/BeamOptions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <unordered_set>

namespace BeamOptionsTests {

namespace {

using namespace BorderBeamKit;

TEST(BeamOptions, RawValuesMatchExactlyAndListEveryCaseInOrder) {
    EXPECT_EQ(fromRawValue<BeamSize>("pulse-outside"), BeamSize::pulseOutside);
    EXPECT_EQ(fromRawValue<BeamSize>("pulse_outside"), std::nullopt);
    EXPECT_EQ(fromRawValue<BeamSize>("Pulse-Outside"), std::nullopt);
    EXPECT_EQ(fromRawValue<BeamTheme>("auto"), BeamTheme::auto_);
    EXPECT_EQ(fromRawValue<BeamColorVariant>("sunset"), BeamColorVariant::sunset);
    EXPECT_EQ(fromRawValue<BeamColorVariant>(" mono"), std::nullopt);
    auto sizes = allCases<BeamSize>();
    // Stops the test on a wrong count, since `sizes[4]` below would read out of range.
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_EQ(rawValue(sizes[0]), "sm");
    EXPECT_EQ(rawValue(sizes[4]), "pulse-inner");
    EXPECT_TRUE(isPulse(BeamSize::pulseInner));
    EXPECT_FALSE(isPulse(BeamSize::line));
    auto cases = allCases<BeamColorVariant>();
    // The set merges duplicates, so a size of 4 shows four distinct variants.
    std::unordered_set<BeamColorVariant> variants(cases.begin(), cases.end());
    EXPECT_EQ(variants.size(), 4u);
}

TEST(BeamOptions, DefaultTuningIsAllOnesWithoutOverrides) {
    BeamTuning plain{1.0, 1.0, 1.0, 1.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1.0};
    EXPECT_EQ(BeamTuning::defaultTuning(), plain);
    // Equal addresses show that one shared object is returned, so the change below is made on a
    // copy.
    EXPECT_EQ(&BeamTuning::defaultTuning(), &BeamTuning::defaultTuning());
    BeamTuning changed = BeamTuning::defaultTuning();
    changed.coreBlur = 0;
    EXPECT_NE(changed, BeamTuning::defaultTuning());
}

TEST(BeamFade, ValueRunsFromTheStartOnTheEaseCurve) {
    auto start = Foundation::Date::fromTimeIntervalSinceReferenceDate(800'000'000);
    BeamFade fade{0.2, 1, start, 2};
    struct Case {
        double offset;
        double expected;
    };
    // At offset 1 half of the 2 seconds has passed and the ease curve gives 0.8024, so the value
    // is 0.2 + 0.8 * 0.8024 = 0.8419. Outside the run it holds the start or the target value.
    const Case cases[] = {{-1, 0.2}, {0, 0.2}, {1, 0.2 + 0.8 * 0.8024}, {2, 1}, {50, 1}};
    for (const auto& entry : cases) {
        EXPECT_NEAR(fade.value(start + entry.offset), entry.expected, 0.0001) << entry.offset;
    }
    // A duration of zero or less gives the target at once, even ten seconds before the start.
    EXPECT_EQ((BeamFade{0.3, 0.7, start, 0}).value(start - 10), 0.7);
    EXPECT_EQ((BeamFade{0.3, 0.7, start, -1}).value(start + 10), 0.7);
    for (double at : {-1e9, 0.0, 8e8}) {
        EXPECT_EQ(BeamFade::resting().value(Foundation::Date::fromTimeIntervalSinceReferenceDate(at)), 0);
    }
}

} // namespace

} // namespace BeamOptionsTests
