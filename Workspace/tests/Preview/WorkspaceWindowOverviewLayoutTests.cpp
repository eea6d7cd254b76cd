/*
 * Checks how window groups are turned into tiles laid out in rows. Frames become groups, the
 * layout makes one slot per group when it is constructed, and `arrange` packs the slots into a
 * given rectangle, yielding a scale, a row count and a frame per group. Expected frames are worked
 * numbers, so a change to spacing, tile sizes or packing shows up here first. The tests also pin
 * down the slot order, the reuse of the last arrangement and the answers for empty input.
 */
#include "Workspace/Preview/WorkspaceWindowOverviewLayout.hpp"
#include "Workspace/tests/Preview/PreviewTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace WorkspaceWindowOverviewLayoutTests {

using namespace PreviewTesting;

// The tests address groups by their frame's position in the list, so they rely on `makeGroups`
// giving one group per frame in input order. The layout's slots may be ordered differently.
std::vector<WorkspaceSpatialWindowGroup> groupsOf(const std::vector<CGRect>& frames) {
    std::vector<AXWindowSnapshot> windows;
    for (const auto& frame : frames) {
        windows.push_back(placedWindow(frame));
    }
    return WorkspaceSpatialWindowGroup::makeGroups(windows);
}

void expectFrame(const WorkspaceWindowOverviewLayout::Arrangement& arrangement, const Foundation::UUID& id,
                 CGRect expected) {
    // Stops this helper before `at` could throw for an unknown id; the calling test goes on. The
    // tolerance of 0.005 suits expected values written to two decimals.
    ASSERT_EQ(arrangement.frames.count(id), 1u);
    const auto& frame = arrangement.frames.at(id);
    EXPECT_NEAR(frame.origin.x, expected.origin.x, 0.005);
    EXPECT_NEAR(frame.origin.y, expected.origin.y, 0.005);
    EXPECT_NEAR(frame.size.width, expected.size.width, 0.005);
    EXPECT_NEAR(frame.size.height, expected.size.height, 0.005);
}

TEST(WorkspaceWindowOverviewLayout, TwoSideBySideWindowsShareOneRow) {
    auto groups = groupsOf({CGRectMake(0, 0, 960, 1080), CGRectMake(960, 0, 960, 1080)});
    WorkspaceWindowOverviewLayout layout(groups);
    ASSERT_EQ(layout.slots().size(), 2u);
    EXPECT_NEAR(layout.slots()[0].aspectRatio, 960.0 / 1080, 1e-12);
    const auto& arrangement = layout.arrange(CGRectMake(0, 0, 600, 400));
    EXPECT_EQ(arrangement.rowCount, 1);
    EXPECT_NEAR(arrangement.scale, 414.79, 0.005);
    // With 12 points of margin and gap, the width left is 600 - 3 * 12 = 564, or 282 a tile. The
    // height is 282 / (960 / 1080) = 317.25, and (400 - 317.25) / 2 centres the row at about
    // 41.37.
    expectFrame(arrangement, groups[0].id, CGRectMake(12.00, 41.37, 282.00, 317.25));
    expectFrame(arrangement, groups[1].id, CGRectMake(306.00, 41.37, 282.00, 317.25));
}

TEST(WorkspaceWindowOverviewLayout, ThreeWindowsInReadingOrderAndTwoRows) {
    auto groups = groupsOf({CGRectMake(0, 0, 1920, 1080), CGRectMake(100, 100, 800, 600),
                            CGRectMake(1000, 500, 800, 500)});
    const auto &a = groups[0].id, &b = groups[1].id, &c = groups[2].id;
    WorkspaceWindowOverviewLayout layout(groups);
    std::vector<Foundation::UUID> order;
    for (const auto& slot : layout.slots()) {
        order.push_back(slot.groupID);
    }
    // Slots run from the top down by window centre: 400 for b, 540 for a and 750 for c.
    EXPECT_EQ(order, (std::vector<Foundation::UUID>{b, a, c}));
    const auto& arrangement = layout.arrange(CGRectMake(0, 0, 600, 400));
    EXPECT_EQ(arrangement.rowCount, 2);
    EXPECT_NEAR(arrangement.scale, 293.04, 0.005);
    // The first row fills the width: 173.28 + 12 + 390.72 = 576. Its tiles share a middle line at
    // about 139.03, so the lower b starts further down than a. The second row begins at 29.14 +
    // 219.78 + 12 = 260.92, with c centred across the canvas.
    expectFrame(arrangement, b, CGRectMake(12.00, 74.05, 173.28, 129.96));
    expectFrame(arrangement, a, CGRectMake(197.28, 29.14, 390.72, 219.78));
    expectFrame(arrangement, c, CGRectMake(212.05, 260.92, 175.90, 109.94));
}

TEST(WorkspaceWindowOverviewLayout, KeepsOneArrangementForTheExactRectangle) {
    WorkspaceWindowOverviewLayout layout(groupsOf({CGRectMake(0, 0, 800, 600)}));
    const auto* first = &layout.arrange(CGRectMake(0, 0, 300, 200));
    // Copied out, so that the comparison below does not depend on what the next call does to the
    // object behind `first`.
    const auto firstScale = first->scale;
    EXPECT_EQ(&layout.arrange(CGRectMake(0, 0, 300, 200)), first);
    const auto& other = layout.arrange(CGRectMake(0, 0, 300, 201));
    // One point of height is enough to change the scale, because a single 4:3 tile is limited by
    // the height here: 200 - 24 = 176 points high needs about 235 of the 276 available.
    EXPECT_NE(other.scale, firstScale);
    EXPECT_EQ(other.contentBounds, CGRectMake(0, 0, 300, 201));
    // Not cached: an empty answer leaves the kept arrangement alone.
    EXPECT_EQ(layout.arrange(CGRectMake(0, 0, 0, 200)).rowCount, 0);
    EXPECT_EQ(&layout.arrange(CGRectMake(0, 0, 300, 201)), &other);
    EXPECT_EQ(other.contentBounds, CGRectMake(0, 0, 300, 201));
}

TEST(WorkspaceWindowOverviewLayout, EmptyArrangements) {
    WorkspaceWindowOverviewLayout none({});
    const auto& empty = none.arrange(CGRectMake(0, 0, 300, 200));
    EXPECT_TRUE(empty.frames.empty());
    EXPECT_EQ(empty.contentBounds, CGRectMake(0, 0, 300, 200));
    EXPECT_EQ(empty.rowCount, 0);
    EXPECT_EQ(empty.scale, 0);

    WorkspaceWindowOverviewLayout one(groupsOf({CGRectMake(0, 0, 800, 600)}));
    // No height means no tiles, yet the requested rectangle is handed back unchanged, origin
    // included.
    const auto& flat = one.arrange(CGRectMake(5, 5, 300, 0));
    EXPECT_TRUE(flat.frames.empty());
    EXPECT_EQ(flat.contentBounds, CGRectMake(5, 5, 300, 0));
    EXPECT_EQ(flat.scale, 0);
}

TEST(WorkspaceWindowOverviewLayout, OneSlotIsCentred) {
    auto groups = groupsOf({CGRectMake(0, 0, 800, 600)});
    WorkspaceWindowOverviewLayout layout(groups);
    const auto& arrangement = layout.arrange(CGRectMake(0, 0, 90, 300));
    EXPECT_EQ(arrangement.rowCount, 1);
    const auto& frame = arrangement.frames.at(groups[0].id);
    // Spacing min(90, 300) / 9 = 10: the tile fills the width less the margins, centred.
    EXPECT_NEAR(frame.size.width, 70, 1e-6);
    EXPECT_NEAR(CGRectGetMidX(frame), 45, 1e-6);
    EXPECT_NEAR(CGRectGetMidY(frame), 150, 1e-6);
}

TEST(WorkspaceWindowOverviewLayout, RowsGoByCentreAndUnplacedGroupsComeLast) {
    // X: band 1 at centre x 0.8; Y: band 3 at centre x 0.2; a wide canvas puts both in one row.
    auto groups = groupsOf({CGRectMake(700, 100, 200, 100), CGRectMake(100, 300, 200, 100),
                            CGRectMake(0, 0, 1000, 0), CGRectMake(0, 0, 1000, 800)});
    const auto &x = groups[0].id, &y = groups[1].id, &unplaced = groups[2].id;
    WorkspaceWindowOverviewLayout layout(groups);
    ASSERT_EQ(layout.slots().size(), 4u);
    const auto& last = layout.slots().back();
    EXPECT_EQ(last.groupID, unplaced);
    EXPECT_EQ(last.aspectRatio, 1.4);
    EXPECT_NEAR(last.naturalSize.width * last.naturalSize.height, 0.1936, 1e-12);
    EXPECT_EQ(last.center, CGPointMake(0.5, 0.5));
    const auto& arrangement = layout.arrange(CGRectMake(0, 0, 4000, 300));
    ASSERT_EQ(arrangement.rowCount, 1);
    // X precedes Y in slot order because its band is higher, but within the shared row the smaller
    // centre x goes first.
    EXPECT_LT(arrangement.frames.at(y).origin.x, arrangement.frames.at(x).origin.x);
}

TEST(WorkspaceWindowOverviewLayout, AspectRatiosAreClamped) {
    auto groups = groupsOf({CGRectMake(0, 0, 1000, 200), CGRectMake(2000, 0, 200, 1000)});
    WorkspaceWindowOverviewLayout layout(groups);
    for (const auto& slot : layout.slots()) {
        // The raw ratios are 1000 / 200 = 5 and 200 / 1000 = 0.2, cut to 2.4 and 0.65. The natural
        // size must follow the clamped ratio, not the raw one.
        EXPECT_EQ(slot.aspectRatio, slot.groupID == groups[0].id ? 2.4 : 0.65);
        EXPECT_NEAR(slot.naturalSize.width / slot.naturalSize.height, slot.aspectRatio, 1e-12);
    }
}

TEST(WorkspaceWindowOverviewLayout, PackingPrefersLeastHeightThenEvenRows) {
    // Four equal squares of unit width 1 at scale 100, 10 pt apart.
    auto groups = groupsOf({CGRectMake(0, 0, 100, 100), CGRectMake(200, 0, 100, 100), CGRectMake(0, 200, 100, 100),
                            CGRectMake(200, 200, 100, 100)});
    WorkspaceWindowOverviewLayout layout(groups);
    const auto unit = layout.slots()[0].naturalSize.width;
    // Room for three a row: two rows either way; 2 + 2 fills the rows more evenly than 3 + 1.
    auto packing = layout.packRows(100 / unit, 330, 10);
    ASSERT_EQ(packing.rows.size(), 2u);
    EXPECT_EQ(packing.rows[0].size(), 2u);
    EXPECT_NEAR(packing.totalHeight, 210, 1e-6);
    // Wider than the row: nothing fits.
    EXPECT_TRUE(std::isinf(layout.packRows(100 / unit, 99, 10).totalHeight));
}

} // namespace WorkspaceWindowOverviewLayoutTests
