#include "Workspace/Stage/WorkspaceStageRailLayout.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewFolderTooltip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace WorkspaceStageRailLayoutTests {

using namespace Workspace;
using Edge = WorkspaceStageConfiguration::Edge;
namespace Layout = StageRailLayout;

const CGRect screen = CGRectMake(0, 0, 1440, 900);

bool same(CGRect lhs, CGRect rhs) {
    return CGRectEqualToRect(lhs, rhs);
}

TEST(WorkspaceStagePreviewRailView, FrameAndHiddenOffsetPerEdge) {
    const CGSize strip = CGSizeMake(210, 500);
    // The left-edge example: gap 10 on a 1440 × 900 screen at the origin.
    EXPECT_TRUE(same(Layout::railFrame(Edge::left, 10, strip, screen, {}), CGRectMake(10, 200, 210, 500)));
    EXPECT_TRUE(CGSizeEqualToSize(Layout::hiddenOffset(Edge::left, 10, strip, 20), CGSizeMake(-240, 0)));
    EXPECT_TRUE(same(Layout::railFrame(Edge::right, 10, strip, screen, {}), CGRectMake(1220, 200, 210, 500)));
    EXPECT_TRUE(CGSizeEqualToSize(Layout::hiddenOffset(Edge::right, 10, strip, 20), CGSizeMake(240, 0)));
    const CGSize row = CGSizeMake(600, 120);
    EXPECT_TRUE(same(Layout::railFrame(Edge::bottom, 10, row, screen, {}), CGRectMake(420, 10, 600, 120)));
    EXPECT_TRUE(CGSizeEqualToSize(Layout::hiddenOffset(Edge::top, 10, row, 20), CGSizeMake(0, -150)));
    EXPECT_TRUE(CGSizeEqualToSize(Layout::hiddenOffset(Edge::bottom, 10, row, 20), CGSizeMake(0, 150)));
    // Together with the gap offset the hidden strip ends the blur's reach beyond the edge.
    EXPECT_TRUE(CGSizeEqualToSize(Layout::gapOffset(Edge::left, 10), CGSizeMake(10, 0)));
    // A negative gap counts as none; the frame stays on the screen on a second display too.
    EXPECT_TRUE(same(Layout::railFrame(Edge::left, -5, strip, CGRectMake(1440, 0, 1920, 1080), {}),
                     CGRectMake(1440, 290, 210, 500)));
    EXPECT_TRUE(CGSizeEqualToSize(Layout::gapOffset(Edge::top, -5), CGSizeMake(0, 0)));
}

// The strip in y-down view coordinates on the 1440 × 900 screen, gap 10, blur outset 20: the backdrop reaches 20
// beyond the strip and, on the edge side, 10 + 2 × 20, past the screen edge by 40.
TEST(WorkspaceStagePreviewRailView, BackdropReachesAcrossTheGapAndPastTheEdge) {
    struct Case {
        Edge edge;
        double gap;
        CGRect strip;
        CGRect backdrop;
    };
    const std::vector<Case> cases = {
        {Edge::left, 10, CGRectMake(10, 200, 210, 500), CGRectMake(-40, 180, 280, 540)},
        {Edge::right, 10, CGRectMake(1220, 200, 210, 500), CGRectMake(1200, 180, 280, 540)},
        {Edge::top, 10, CGRectMake(420, 10, 600, 120), CGRectMake(400, -40, 640, 190)},
        {Edge::bottom, 10, CGRectMake(420, 770, 600, 120), CGRectMake(400, 750, 640, 190)},
        {Edge::left, -5, CGRectMake(0, 200, 210, 500), CGRectMake(-40, 180, 270, 540)},
    };
    for (const auto& entry : cases) {
        const CGRect backdrop = Layout::backdropRect(entry.edge, entry.gap, entry.strip, 20);
        EXPECT_TRUE(same(backdrop, entry.backdrop))
            << static_cast<int>(entry.edge) << " gap " << entry.gap << ": " << backdrop.origin.x << ", "
            << backdrop.origin.y << ", " << backdrop.size.width << " × " << backdrop.size.height;
    }
}

TEST(WorkspaceStagePreviewRailView, TopAndBottomSafeAreaInsets) {
    const CGSize row = CGSizeMake(600, 120);
    const auto top = Layout::railFrame(Edge::top, 10, row, screen, NSEdgeInsetsMake(32, 0, 0, 0));
    EXPECT_EQ(CGRectGetMaxY(top), 900 - 32 - 10) << "the top lies 32 + gap below the screen's top";
    const auto bottom = Layout::railFrame(Edge::bottom, 10, row, screen, NSEdgeInsetsMake(0, 0, 16, 0));
    EXPECT_EQ(CGRectGetMinY(bottom), 16 + 10);
}

TEST(WorkspaceStagePreviewRailView, ReservedLengthWithAStash) {
    EXPECT_EQ(Layout::maximumListLength(true, 900, false), 900 - 120);
    EXPECT_EQ(Layout::maximumListLength(true, 900, true), 900 - 280);
    EXPECT_EQ(Layout::maximumListLength(false, 1440, false), 1440 - 130);
    EXPECT_EQ(Layout::maximumListLength(true, 300, true), 120) << "never below the floor";
    EXPECT_EQ(Layout::maximumListLength(false, 300, true), 200);
}

TEST(WorkspaceStagePreviewRailView, DegenerateSizesAreIgnoredAndLargeOnesClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const CGSize reported : {CGSizeMake(0, 10), CGSizeMake(10, -1), CGSizeMake(nan, 10), CGSizeMake(10, infinity)}) {
        EXPECT_FALSE(Layout::measuredSize(reported, screen.size).has_value()) << reported.width << " " << reported.height;
    }
    const auto clamped = Layout::measuredSize(CGSizeMake(5000, 0.5), screen.size);
    ASSERT_TRUE(clamped);
    EXPECT_TRUE(CGSizeEqualToSize(*clamped, CGSizeMake(1440, 1)));
    // A strip larger than the screen stays inside it.
    EXPECT_TRUE(CGRectContainsRect(screen, Layout::railFrame(Edge::left, 10, CGSizeMake(1440, 900), screen, {})));
    // The container: the reader's size, else the screen's, never past the screen.
    EXPECT_TRUE(CGSizeEqualToSize(Layout::containerSize(CGSizeMake(0, 2000), screen.size), CGSizeMake(1440, 900)));
}

TEST(WorkspaceStagePreviewRailView, WheelTable) {
    struct Case {
        double deltaX, deltaY;
        bool precise;
        double origin;
        std::optional<double> expected;
    };
    // Clip 300 wide over a document from 0 to 1000 (so offsets 0 ... 700), line scroll 10.
    const std::vector<Case> cases = {
        {0, -3, false, 100, 130},    // a line wheel: deltaY × line scroll
        {0, -3, true, 100, 103},     // a precise device: deltaY points
        {0, 50, false, 100, 0},      // clamped at the start
        {0, -500, true, 650, 700},   // and at the end
        {5, 3, false, 100, std::nullopt},  // mostly horizontal: left alone
        {0, 0, false, 100, std::nullopt},  // no vertical motion
        {-2, 2, false, 100, 80},     // equal magnitudes count as vertical
    };
    for (const auto& test : cases) {
        EXPECT_EQ(Layout::wheelScrolledOffset(test.deltaX, test.deltaY, test.precise, 10, test.origin, 300, 0, 1000),
                  test.expected)
            << test.deltaX << " " << test.deltaY;
    }
    EXPECT_FALSE(Layout::wheelScrolledOffset(0, -3, false, 10, 0, 300, 0, 300)) << "nothing to scroll";
}

TEST(WorkspaceStageFadeScrollView, FadeStrengthsAndFractions) {
    struct Case {
        double lead, trail, length, fadeLength;
        WorkspaceStageScrollEdgeFade expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {0, 80, 90, 40, {}},                                  // shorter than the viewport
        {0, 400, 90, 40, {0, 1, 0, 1.0 / 3}},                 // at the start: crisp lead, full trailing fade
        {-6, 400, 300, 40, {5.0 / 11, 1, (40.0 / 300) * 5 / 11, 40.0 / 300}},  // scrolled by 6
        {-1, 301, 300, 40, {}},                               // 1 pt hidden each side: no fade yet
        {0, 400, 300, 0, {}},                                 // no fade length
        {0, 400, 0, 40, {}},                                  // no viewport
        {nan, 400, 300, 40, {}},
        {10, 5, 300, 40, {}},                                 // an inverted frame
    };
    for (const auto& test : cases) {
        const auto fade = WorkspaceStageScrollEdgeFade::compute(test.lead, test.trail, test.length, test.fadeLength);
        EXPECT_NEAR(fade.startStrength, test.expected.startStrength, 1e-9) << test.lead << " " << test.trail;
        EXPECT_NEAR(fade.endStrength, test.expected.endStrength, 1e-9) << test.lead << " " << test.trail;
        EXPECT_NEAR(fade.startFraction, test.expected.startFraction, 1e-9) << test.lead << " " << test.trail;
        EXPECT_NEAR(fade.endFraction, test.expected.endFraction, 1e-9) << test.lead << " " << test.trail;
    }
}

TEST(WorkspaceStageFadeScrollView, GradientStops) {
    using Stop = WorkspaceStageScrollEdgeFade::Stop;
    const auto near = [](const std::vector<Stop>& actual, const std::vector<Stop>& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t index = 0; index < actual.size(); ++index) {
            EXPECT_NEAR(actual[index].opacity, expected[index].opacity, 1e-9) << index;
            EXPECT_NEAR(actual[index].location, expected[index].location, 1e-9) << index;
        }
    };
    near(WorkspaceStageScrollEdgeFade{}.gradientStops(), {{1, 0}, {1, 1}});
    near(WorkspaceStageScrollEdgeFade{1, 0, 0.3, 0}.gradientStops(),
         {{0, 0}, {7.0 / 27, 0.1}, {20.0 / 27, 0.2}, {1, 0.3}, {1, 1}});
    near(WorkspaceStageScrollEdgeFade{0, 0.5, 0, 0.3}.gradientStops(),
         {{1, 0}, {1, 0.7}, {1 - 3.5 / 27, 0.8}, {1 - 10.0 / 27, 0.9}, {0.5, 1}});
    // A strength without a fraction is no fade at that end.
    near(WorkspaceStageScrollEdgeFade{1, 0, 0, 0}.gradientStops(), {{1, 0}, {1, 1}});
}

TEST(WorkspaceStagePreviewFolderTooltip, Placement) {
    const CGRect bounds = CGRectInset(CGRectMake(0, 0, 1440, 875), 8, 8);
    const CGSize size = CGSizeMake(120, 40);
    struct Case {
        CGPoint pointer;
        CGPoint expected;
    };
    const std::vector<Case> cases = {
        {{700, 450}, {712, 392}},           // right of and 18 pt below the pointer
        {{1350, 450}, {1218, 392}},         // near the right edge: to its left
        {{700, 40}, {712, 52}},             // near the bottom: above it
        {{1350, 40}, {1218, 52}},           // a corner: both
        {{700, 900}, {712, 827}},           // above the area: kept inside it
    };
    for (const auto& test : cases) {
        const auto origin = WorkspaceStagePreviewFolderTooltip::panelOrigin(test.pointer, size, bounds);
        EXPECT_EQ(origin.x, test.expected.x) << test.pointer.x << " " << test.pointer.y;
        EXPECT_EQ(origin.y, test.expected.y) << test.pointer.x << " " << test.pointer.y;
    }
    // Wider than the area: the max/min order puts the right edge at the inset edge.
    const auto wide = WorkspaceStagePreviewFolderTooltip::panelOrigin(CGPointMake(100, 450), CGSizeMake(2000, 40), bounds);
    EXPECT_EQ(wide.x + 2000, CGRectGetMaxX(bounds));
}

} // namespace WorkspaceStageRailLayoutTests
