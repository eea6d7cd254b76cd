#include "Utils/Views/AutoScrollbarMetrics.hpp"

#include <gtest/gtest.h>

namespace AutoScrollbarScrollViewTests {

using Utils::AutoScrollbarMetrics;

TEST(AutoScrollbarScrollView, ThumbAndTrackOfContent1000WideIn250) {
    AutoScrollbarMetrics metrics{CGRectMake(0, 0, 1000, 40), 250, 250 - 2 * 8};
    EXPECT_TRUE(metrics.overflows());
    EXPECT_DOUBLE_EQ(metrics.thumbWidth(), 58.5);
    EXPECT_DOUBLE_EQ(metrics.freeTrack(), 175.5);
    EXPECT_DOUBLE_EQ(metrics.thumbOffset(), 0);
    metrics.contentFrame.origin.x = -750;
    EXPECT_DOUBLE_EQ(metrics.progress(), 1);
    EXPECT_DOUBLE_EQ(metrics.thumbOffset() + metrics.thumbWidth(), 234);
    metrics.contentFrame.origin.x = -375;
    EXPECT_DOUBLE_EQ(metrics.progress(), 0.5);
    // Rubber-banding past either end keeps the thumb inside the track.
    metrics.contentFrame.origin.x = 20;
    EXPECT_DOUBLE_EQ(metrics.progress(), 0);
    metrics.contentFrame.origin.x = -900;
    EXPECT_DOUBLE_EQ(metrics.progress(), 1);

    for (double width : {250.0, 200.0}) {
        AutoScrollbarMetrics fits{CGRectMake(0, 0, width, 40), 250, 234};
        EXPECT_FALSE(fits.overflows()) << width;
    }
    EXPECT_FALSE((AutoScrollbarMetrics{CGRectMake(0, 0, 1000, 40), 0, 0}.overflows()));
}

TEST(AutoScrollbarScrollView, ThumbDragsAreClampedToTheContent) {
    AutoScrollbarMetrics metrics{CGRectMake(-100, 0, 1000, 40), 250, 234};
    // One point of thumb is maximum ÷ free track points of content.
    EXPECT_DOUBLE_EQ(metrics.dragTarget(17.55, 100), 175);
    EXPECT_DOUBLE_EQ(metrics.dragTarget(-500, 100), 0);
    EXPECT_DOUBLE_EQ(metrics.dragTarget(5000, 100), 750);
}

TEST(AutoScrollbarScrollView, WheelDeltas) {
    struct Case {
        double x, y;
        bool precise;
        double expected;
    };
    for (auto c : {Case{3, -3, true, -3}, Case{-4, 2, true, -4}, Case{0, 5, true, 5}, Case{1, 2, false, 20},
                   Case{-3, 1, false, -30}}) {
        EXPECT_DOUBLE_EQ(AutoScrollbarMetrics::wheelDelta(c.x, c.y, c.precise, 10), c.expected) << c.x << "," << c.y;
    }
}

} // namespace AutoScrollbarScrollViewTests
