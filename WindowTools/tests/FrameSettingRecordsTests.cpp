/*
 * Checks the geometry behind window placement: whether a frame fills a screen, whether a window
 * has settled after a frame was written, how a window's own size changes a requested frame, how
 * neighbours are scored and what default frame a window gets. The tests pass plain values to
 * functions and share no state; a simulated laptop screen stands in where a screen is needed. The
 * settling checks compare the frame asked for, the frame last written and the frame the window has
 * now. In the settling and direction tests y grows downwards.
 */
#include "WindowTools/Geometry/AXFilledScreenGeometry.hpp"
#include "WindowTools/Geometry/AXWindowInDirection.hpp"
#include "WindowTools/Geometry/AXWindowSetFrameError.hpp"
#include "WindowTools/Geometry/AXWindowSetFrameSettling.hpp"
#include "WindowTools/Geometry/CGRect+Edges.hpp"
#include "WindowTools/Geometry/SingleWindowFrameDefaults.hpp"
#include "WindowTools/Geometry/WindowInstricSize.hpp"

#include <gtest/gtest.h>

namespace FrameSettingRecordsTests {

namespace WT = WindowTools;
namespace Settling = WindowTools::AXWindowSetFrameSettling;

namespace {
// A screen whose visible frame is 1440 × 875 under a 25-point menu bar.
std::shared_ptr<NSScreen> laptopScreen() {
    return NSScreen::make(CGRectMake(0, 0, 1440, 900), CGRectMake(0, 0, 1440, 875), {}, "Laptop");
}
} // namespace

TEST(AXFilledScreenGeometry, AFrameFillsItsScreenWithinTwoPointsOfAVisibleFullOrInsetFrame) {
    auto screen = laptopScreen();
    auto insets = NSEdgeInsetsMake(10, 10, 10, 10);
    struct Case {
        CGRect frame;
        bool fills;
    };
    // Three references count: the visible 1440 × 875, the full 1440 × 900 and the visible frame
    // inset to 1420 × 855. Matching one is enough. The negative size standardises to (0, 0, 1440,
    // 875), which is the visible frame.
    const Case cases[] = {
        {CGRectMake(1, 1, 1439, 875), true},
        // A width off by exactly 2 is not within 2.
        {CGRectMake(0, 0, 1438, 875), false},
        {CGRectMake(0, 0, 1440, 900), true},
        {CGRectMake(10, 10, 1420, 855), true},
        {CGRectMake(1440, 875, -1440, -875), true},
        {CGRectMake(100, 100, 800, 600), false},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(WT::AXFilledScreenGeometry::isFilledScreenFrame(*screen, entry.frame, insets), entry.fills)
            << entry.frame.origin.x << " " << entry.frame.size.width;
    }
    EXPECT_EQ(WT::filledScreenFrame(*screen, insets), CGRectMake(10, 10, 1420, 855));
    // The size test ignores positions and allows 8 points.
    EXPECT_TRUE(WT::AXFilledScreenGeometry::isFilledScreenSize(*screen, CGRectMake(300, 300, 1433, 869), insets));
    // 1432 is exactly 8 short of 1440 and fails, so the limit itself is excluded; 1433 and 869
    // above are 7 and 6 short and pass.
    EXPECT_FALSE(WT::AXFilledScreenGeometry::isFilledScreenSize(*screen, CGRectMake(0, 0, 1432, 875), {}));
}

TEST(CGRect, EdgeTestsCountTouchingAsInside) {
    auto bounds = CGRectMake(0, 0, 100, 100);
    EXPECT_FALSE(WT::extendsBeyond(bounds, bounds));
    EXPECT_TRUE(WT::extendsBeyond(bounds, CGRectMake(-1, 0, 50, 50)));
    // The right edge lies at 60 + 41 = 101, and one overshooting edge is enough.
    EXPECT_TRUE(WT::extendsBeyond(bounds, CGRectMake(60, 60, 41, 10)));
    // Insets run top, left, bottom, right: x moves by 2 and y by 1, the width loses 2 + 4 and the
    // height 1 + 3.
    EXPECT_EQ(WT::insetByEdgeInsets(NSEdgeInsetsMake(1, 2, 3, 4), bounds), CGRectMake(2, 1, 94, 96));
    // Origin and size are compared, not the far edges: the right edge here is at 103.8, which is
    // 3.8 off, and the frames still match.
    EXPECT_TRUE(WT::isApproximatelyEqual(bounds, CGRectMake(1.9, -1.9, 101.9, 98.1)));
    EXPECT_FALSE(WT::isApproximatelyEqual(bounds, CGRectMake(2, 0, 100, 100)));
    // This one does compare edges: they lie at 4 and 96, each 4 away from the bounds. An edge
    // exactly 5 away fails below.
    EXPECT_TRUE(WT::edgesWithin(bounds, 5, CGRectMake(4, 4, 92, 92)));
    EXPECT_FALSE(WT::edgesWithin(bounds, 5, CGRectMake(5, 0, 100, 100)));
}

TEST(AXWindowSetFrameSettling, DecidesWhetherAWindowHasComeToRest) {
    struct Case {
        const char* name;
        CGRect target;
        CGRect applied;
        CGRect current;
        bool settled;
    };
    auto full = CGRectMake(0, 0, 1000, 800);
    // A window narrower than the target is settled at the applied frame, or when the applied width
    // was itself clearly below the target: 950 written and 900 reached passes, but 999 written
    // counts as the full 1000 and fails. A window larger than the target is settled if it kept the
    // applied origin, so 1050 passes at x 0 but not after x went from 50 to 10.
    const Case cases[] = {
        {"stayed narrower than asked", full, full, CGRectMake(0, 0, 900, 800), false},
        {"where it was last put", full, CGRectMake(0, 0, 900, 800), CGRectMake(0, 0, 900, 800), true},
        {"narrower, a narrower size was written", full, CGRectMake(0, 0, 950, 800), CGRectMake(0, 0, 900, 800), true},
        {"narrower, the written size was close", full, CGRectMake(0, 0, 999, 800), CGRectMake(0, 0, 900, 800), false},
        {"wider, where it was put and held", full, CGRectMake(0, 0, 1100, 800), CGRectMake(0, 0, 1050, 800), true},
        {"wider, moved elsewhere", full, CGRectMake(50, 0, 1100, 800), CGRectMake(10, 0, 1050, 800), false},
        {"moved off the target and the written place", full, CGRectMake(5, 0, 1000, 790),
         CGRectMake(20, 0, 1000, 800), false},
        {"taller than asked and held", full, CGRectMake(0, 0, 1000, 900), CGRectMake(0, 0, 1000, 860), true},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(Settling::isSettled(entry.target, entry.applied, entry.current), entry.settled) << entry.name;
    }
    EXPECT_TRUE(Settling::isWidthBelowApplied(full, CGRectMake(0, 0, 900, 800), CGRectMake(0, 0, 850, 800)));
    EXPECT_FALSE(Settling::isWidthBelowApplied(full, CGRectMake(0, 0, 999, 800), CGRectMake(0, 0, 850, 800)));
    EXPECT_TRUE(Settling::isHeightBelowApplied(full, CGRectMake(0, 0, 1000, 700), CGRectMake(0, 0, 1000, 690)));
}

TEST(AXWindowSetFrameSettling, LearnsAWindowsOwnSizeAndRespectsIt) {
    auto target = CGRectMake(0, 0, 600, 400);
    WT::WindowInstricSize known{700.0, std::nullopt};
    // Larger than asked: unchanged; smaller and where it was put: the applied size; otherwise unknown.
    EXPECT_EQ(Settling::updatedIntrinsicSize(known, true, true, target, CGRectMake(0, 0, 600, 400),
                                             CGRectMake(0, 0, 650, 399)),
              (WT::WindowInstricSize{700.0, 400.0}));
    // With the third argument false, the narrower 450 teaches nothing, and the known 700 is
    // dropped rather than kept.
    EXPECT_EQ(Settling::updatedIntrinsicSize(known, true, false, target, CGRectMake(0, 0, 500, 400),
                                             CGRectMake(0, 0, 450, 400)),
              (WT::WindowInstricSize{std::nullopt, std::nullopt}));

    // Grown towards the top-left, then kept inside the bounds.
    WT::WindowInstricSize limits{800.0, 600.0};
    // Each dimension grows by 200 and the origin moves back by the same 200.
    EXPECT_EQ(Settling::frameRespectingIntrinsicSize(limits, std::nullopt, CGRectMake(1000, 700, 600, 400)),
              CGRectMake(800, 500, 800, 600));
    // Moving back by 200 would put the origin at -100, so it stays at 100.
    EXPECT_EQ(Settling::frameRespectingIntrinsicSize(limits, std::nullopt, CGRectMake(100, 100, 600, 400)),
              CGRectMake(100, 100, 800, 600));
    // From (800, 500) the window would end at 1600 and 1100, so it is pushed back to 1440 - 800 =
    // 640 and 875 - 600 = 275.
    EXPECT_EQ(Settling::frameRespectingIntrinsicSize(limits, CGRectMake(0, 0, 1440, 875), CGRectMake(1000, 700, 600, 400)),
              CGRectMake(640, 275, 800, 600));
    // The size wins over the bounds: the window keeps its 800, starts at the left edge and
    // overhangs the 700 by 100.
    EXPECT_EQ(Settling::frameRespectingIntrinsicSize(limits, CGRectMake(0, 0, 700, 875), CGRectMake(300, 0, 600, 400)),
              CGRectMake(0, 0, 800, 600));
}

TEST(AXWindowSetFrameSettling, ShortensAWindowThatStoppedJustAboveTheScreensBottom) {
    auto screen = CGRectMake(0, 0, 1440, 900);
    // The window was to reach 900 but stopped at 100 + 780 = 880, 20 above the bottom. The new
    // height of 748 is 32 less than the 780 it reached.
    auto shortened = Settling::shortenedFrameNearScreenBottom(CGRectMake(0, 100, 800, 800), CGRectMake(0, 100, 800, 800),
                                                              CGRectMake(0, 100, 800, 780), screen);
    EXPECT_EQ(shortened, CGRectMake(0, 100, 800, 748));
    // Ending 30 points above the bottom is too far.
    EXPECT_FALSE(Settling::shortenedFrameNearScreenBottom(CGRectMake(0, 100, 800, 800), CGRectMake(0, 100, 800, 800),
                                                          CGRectMake(0, 100, 800, 770), screen));
}

TEST(AXWindowInDirection, ScoresNeighboursByDistanceAndSidewaysOffset) {
    auto source = CGRectMake(0, 0, 100, 100);
    // Scores are negative, and nearer windows score closer to zero. The centres here are 100
    // apart, which gives -(100 × 100); a sideways offset of 10 costs 1600 more below.
    EXPECT_EQ(WT::score(WT::AXWindowInDirection::right, source, CGRectMake(100, 0, 100, 100)), -10000);
    EXPECT_EQ(WT::score(WT::AXWindowInDirection::right, source, CGRectMake(100, 10, 100, 100)), -11600);
    EXPECT_FALSE(WT::score(WT::AXWindowInDirection::left, source, CGRectMake(100, 0, 100, 100)));
    // The vertical range 101 to 201 misses the source's 0 to 100, so there is no score.
    EXPECT_FALSE(WT::score(WT::AXWindowInDirection::right, source, CGRectMake(100, 101, 100, 100)));
    EXPECT_EQ(WT::score(WT::AXWindowInDirection::top, source, CGRectMake(0, -50, 100, 50)), -5625);
}

TEST(SingleWindowFrameDefaults, CentresThreeQuartersOfTheShorterSide) {
    // The height is three quarters of 1000, and the width stops at 1.25 times that height, short
    // of three quarters of 1600.
    EXPECT_EQ(WT::SingleWindowFrameDefaults::defaultFrame(CGRectMake(0, 0, 1600, 1000), 0, 0),
              CGRectMake(331.25, 125, 937.5, 750));
    EXPECT_EQ(WT::SingleWindowFrameDefaults::defaultFrame(CGRectMake(0, 0, 800, 800), 0, 0),
              CGRectMake(100, 100, 600, 600));
    // Grown to a minimum, but never beyond the area.
    auto grown = WT::SingleWindowFrameDefaults::defaultFrame(CGRectMake(0, 0, 1600, 1000), 1250, -5);
    // The minimum width of 1250 takes the height along at the same 1.25 ratio, to the area's full
    // 1000. The negative minimum has no effect.
    EXPECT_NEAR(grown.origin.x, 175, 1e-9);
    EXPECT_NEAR(grown.origin.y, 0, 1e-9);
    EXPECT_NEAR(grown.size.width, 1250, 1e-9);
    EXPECT_NEAR(grown.size.height, 1000, 1e-9);
    EXPECT_EQ(WT::SingleWindowFrameDefaults::defaultFrame(CGRectMake(5, 5, 0, 100), 0, 0), CGRectMake(5, 5, 0, 100));
}

TEST(WindowInstricSize, PrintsAndHashesAbsentDimensionsApart) {
    EXPECT_EQ((WT::WindowInstricSize{800.0, std::nullopt}).description(), "instric(w:800.0 h:nil)");
    EXPECT_EQ((WT::WindowInstricSize{}).description(), "instric(w:nil h:nil)");
    EXPECT_EQ((WT::WindowInstricSize{0.5, 1e16}).description(), "instric(w:0.5 h:1e+16)");
    std::hash<WT::WindowInstricSize> hash;
    // -0.0 and 0.0 compare equal, so their hashes have to agree.
    EXPECT_EQ(hash({-0.0, std::nullopt}), hash({0.0, std::nullopt}));
    EXPECT_NE(hash({std::nullopt, 0.0}), hash({0.0, std::nullopt}));
    WT::AXWindowSetFrameError error(CGRectMake(0, 0, 1, 1), CGRectMake(0, 0, 2, 2), {800.0, std::nullopt},
                                    WT::AXWindowSetFrameReason::intrinsicClamp);
    EXPECT_EQ(error.reason(), WT::AXWindowSetFrameReason::intrinsicClamp);
    EXPECT_EQ(error.instricSize().instricWidth, 800.0);
}

} // namespace FrameSettingRecordsTests
