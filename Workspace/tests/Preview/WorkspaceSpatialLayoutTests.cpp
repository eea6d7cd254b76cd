/*
 * Checks how window rectangles become the normalized layout behind the preview. makeGroups()
 * gathers windows whose frames nearly coincide, spatialItems() turns the groups with a usable
 * rectangle into items, make() fits the items into source bounds and stores each frame as a
 * fraction of them, and frames() projects those fractions into a target rectangle. The group id,
 * taken from the first member, is the key that ties the steps together. Most tests walk part of
 * this chain and compare with numbers worked out by hand.
 */
#include "Workspace/Preview/WorkspaceSpatialLayout.hpp"
#include "Workspace/tests/Preview/PreviewTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace WorkspaceSpatialLayoutTests {

using namespace PreviewTesting;

// Reduces the groups to uuids so that one comparison covers the order of the groups as well as the
// order of the members inside them.
std::vector<std::vector<Foundation::UUID>> memberIDs(const std::vector<WorkspaceSpatialWindowGroup>& groups) {
    std::vector<std::vector<Foundation::UUID>> ids;
    for (const auto& group : groups) {
        auto& members = ids.emplace_back();
        for (const auto& window : group.windows) {
            members.push_back(window.uuid);
        }
    }
    return ids;
}

// Normalized values such as 800 / 1440 have no exact binary form, so they are compared within 1e-9
// and not for equality.
void expectRect(const CGRect& actual, const CGRect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-9);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-9);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-9);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-9);
}

TEST(WorkspaceSpatialLayout, ValidPreviewFrameRejectsEveryUnusableRectangle) {
    constexpr auto inf = std::numeric_limits<double>::infinity();
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto huge = std::numeric_limits<double>::max();
    // Besides zero, negative, NaN and infinite values, two rows are about overflow. In the first,
    // the right edge huge + huge becomes infinite; in the second, each edge is finite but the area
    // is not. A tiny rectangle at negative coordinates is still valid.
    struct Case {
        CGRect rect;
        bool valid;
    } cases[] = {
        {CGRectMake(0, 0, 10, 10), true},      {CGRectMake(-5, -5, 0.5, 0.5), true},
        {CGRectMake(0, 0, 0, 10), false},      {CGRectMake(0, 0, 10, -1), false},
        {CGRectMake(nan, 0, 10, 10), false},   {CGRectMake(0, 0, inf, 10), false},
        {CGRectMake(huge, 0, huge, 1), false}, {CGRectMake(0, 0, huge, huge), false},
        {CGRectNull, false},
    };
    for (const auto& [rect, valid] : cases) {
        EXPECT_EQ(isValidPreviewFrame(rect), valid) << rect.origin.x << " " << rect.size.width;
    }
}

TEST(WorkspaceSpatialLayout, NoWindowsGiveAnEmptyLayout) {
    auto groups = WorkspaceSpatialWindowGroup::makeGroups({});
    EXPECT_TRUE(groups.empty());
    auto layout = WorkspaceSpatialLayout::make(spatialItems(groups), std::nullopt);
    // Without items the source bounds are the null rectangle, while the projection answers with
    // the zero rectangle; the two kinds of empty are not interchangeable.
    EXPECT_TRUE(CGRectIsNull(layout.sourceBounds));
    EXPECT_TRUE(layout.normalizedFrames.empty());
    auto projected = layout.frames(CGRectMake(0, 0, 100, 100));
    EXPECT_TRUE(projected.frames.empty());
    EXPECT_EQ(projected.bounds, CGRectZero);
}

TEST(WorkspaceSpatialLayout, GroupingFollowsTheOnePointToleranceAgainstEveryMember) {
    // The tolerance applies to edges, not to sizes. In the first row the edges 100, 100, 500, 400
    // meet 101, 99, 499, 401, each 1 apart, though the widths differ by 2. In the row "not
    // transitive" the third window is 0.7 from the second but 1.5 from the first, so it starts a
    // group of its own. Equal rectangles on two displays stay apart, and so do two equal but empty
    // ones.
    struct Case {
        const char* name;
        std::vector<AXWindowSnapshot> windows;
        std::vector<std::vector<int>> expected; // member positions in the input
    };
    const auto a = CGRectMake(100, 100, 400, 300);
    std::vector<Case> cases = {
        {"one point on every edge", {placedWindow(a), placedWindow(CGRectMake(101, 99, 398, 302))}, {{0, 1}}},
        {"1.5 points on one edge", {placedWindow(a), placedWindow(CGRectMake(100, 100, 401.5, 300))}, {{0}, {1}}},
        {"not transitive",
         {placedWindow(a), placedWindow(CGRectMake(100.8, 100, 400, 300)),
          placedWindow(CGRectMake(101.5, 100, 400, 300))},
         {{0, 1}, {2}}},
        {"two displays", {placedWindow(a, "MAIN"), placedWindow(a, "SIDE")}, {{0}, {1}}},
        {"no rectangle matches nothing",
         {placedWindow(CGRectMake(0, 0, 0, 0)), placedWindow(CGRectMake(0, 0, 0, 0))},
         {{0}, {1}}},
    };
    for (const auto& testCase : cases) {
        auto groups = WorkspaceSpatialWindowGroup::makeGroups(testCase.windows);
        std::vector<std::vector<Foundation::UUID>> expected;
        for (const auto& positions : testCase.expected) {
            auto& members = expected.emplace_back();
            // The table names members by position, because the uuids belong to the windows and are
            // not known when the rows are written.
            for (int position : positions) {
                members.push_back(testCase.windows[position].uuid);
            }
        }
        EXPECT_EQ(memberIDs(groups), expected) << testCase.name;
        for (const auto& group : groups) {
            EXPECT_EQ(group.id, group.windows.front().uuid) << testCase.name;
        }
    }
}

TEST(WorkspaceSpatialLayout, ItemsPreferAValidLogicalFrameAndGroupsUniteTheirMembers) {
    auto logical = placedWindow(CGRectMake(0, 0, 500, 500));
    logical.logicalFrame = CGRectMake(10, 10, 200, 100);
    EXPECT_EQ(WorkspaceSpatialItem::make(logical)->frame, CGRectMake(10, 10, 200, 100));
    // A zero width makes the logical frame unusable, so the item falls back to the window's plain
    // frame.
    logical.logicalFrame = CGRectMake(10, 10, 0, 100);
    EXPECT_EQ(WorkspaceSpatialItem::make(logical)->frame, CGRectMake(0, 0, 500, 500));
    auto unusable = placedWindow(CGRectMake(0, 0, 0, 0));
    unusable.logicalFrame = CGRectMake(0, 0, 5, 0);
    EXPECT_FALSE(WorkspaceSpatialItem::make(unusable));
    // A window without a usable rectangle still gets its group but no spatial item, so it is
    // missing from the layout and not from the groups.
    auto groups = WorkspaceSpatialWindowGroup::makeGroups({unusable});
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_FALSE(groups[0].spatialItem());
    EXPECT_TRUE(WorkspaceSpatialLayout::make(spatialItems(groups), std::nullopt).normalizedFrames.empty());

    auto tabs = WorkspaceSpatialWindowGroup::makeGroups(
        {placedWindow(CGRectMake(100, 100, 400, 300), "SIDE"), placedWindow(CGRectMake(99, 101, 402, 300), "SIDE")});
    ASSERT_EQ(tabs.size(), 1u);
    auto item = tabs[0].spatialItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, tabs[0].id);
    // The union runs from 99 to 501 across and from 100 to 401 down, which gives width 402 and
    // height 301.
    EXPECT_EQ(item->frame, CGRectMake(99, 100, 402, 301));
    EXPECT_EQ(item->displayIdentifier, "SIDE");
}

TEST(WorkspaceSpatialLayout, SingleWindowPlacementTable) {
    const CGSize visible{1440, 875};
    // A window at least 20 % smaller than the visible size is placed within the whole visible
    // area; otherwise its own frame is the source and it fills the preview. The limits are 0.8 *
    // 1440 = 1152 and 0.8 * 875 = 700. In the last row the width of 1152 is enough by itself,
    // although the height is full. The window at x = 2000 is moved back to 1440 - 800 = 640, so
    // that its right edge meets that of the source.
    struct Case {
        const char* name;
        CGRect window;
        CGRect source;
        CGRect normalized;
    } cases[] = {
        {"more than 20 % smaller", CGRectMake(100, 50, 800, 600), CGRectMake(0, 0, 1440, 875),
         CGRectMake(100.0 / 1440, 50.0 / 875, 800.0 / 1440, 600.0 / 875)},
        {"within 20 %", CGRectMake(0, 0, 1400, 860), CGRectMake(0, 0, 1400, 860), CGRectMake(0, 0, 1, 1)},
        {"pushed back from the right", CGRectMake(2000, 0, 800, 600), CGRectMake(0, 0, 1440, 875),
         CGRectMake(640.0 / 1440, 0, 800.0 / 1440, 600.0 / 875)},
        {"negative coordinates become 0", CGRectMake(-50, -20, 800, 600), CGRectMake(0, 0, 1440, 875),
         CGRectMake(0, 0, 800.0 / 1440, 600.0 / 875)},
        {"exactly 20 % off counts", CGRectMake(0, 0, 1152, 875), CGRectMake(0, 0, 1440, 875),
         CGRectMake(0, 0, 0.8, 1)},
    };
    for (const auto& testCase : cases) {
        auto window = placedWindow(testCase.window);
        auto groups = WorkspaceSpatialWindowGroup::makeGroups({window});
        auto layout = WorkspaceSpatialLayout::make(spatialItems(groups), singleWindowVisibleSize({window}));
        ASSERT_TRUE(layout.singleWindowVisibleSize) << testCase.name;
        EXPECT_EQ(*layout.singleWindowVisibleSize, visible) << testCase.name;
        EXPECT_EQ(layout.sourceBounds, testCase.source) << testCase.name;
        // A lone window is the first member of its group, so its uuid is also the key of the
        // normalized frame.
        ASSERT_EQ(layout.normalizedFrames.count(window.uuid), 1u) << testCase.name;
        expectRect(layout.normalizedFrames.at(window.uuid), testCase.normalized);
        EXPECT_EQ(layout.items[0].frame, testCase.window) << "items are stored unchanged: " << testCase.name;
    }
}

TEST(WorkspaceSpatialLayout, TwoWindowsOfOneGroupFillThePreviewAndProject) {
    std::vector<AXWindowSnapshot> windows = {placedWindow(CGRectMake(100, 50, 800, 600)),
                                             placedWindow(CGRectMake(100, 50, 800, 600))};
    auto groups = WorkspaceSpatialWindowGroup::makeGroups(windows);
    // Windows are counted here, not groups: two windows give no visible size even though they form
    // a single group. The source is therefore their own frame, although 800 by 600 alone would be
    // placed within the visible area.
    EXPECT_FALSE(singleWindowVisibleSize(windows));
    auto layout = WorkspaceSpatialLayout::make(spatialItems(groups), singleWindowVisibleSize(windows));
    EXPECT_EQ(layout.sourceBounds, CGRectMake(100, 50, 800, 600));
    auto projected = layout.frames(CGRectMake(10, 20, 200, 100));
    EXPECT_EQ(projected.bounds, CGRectMake(10, 20, 200, 100));
    ASSERT_EQ(projected.frames.size(), 1u);
    // The normalized frame is the whole unit square, so it projects onto the full target. Width
    // and height scale separately: 800 by 600 becomes 200 by 100.
    EXPECT_EQ(projected.frames.at(groups[0].id), CGRectMake(10, 20, 200, 100));
    EXPECT_TRUE(layout.frames(CGRectMake(0, 0, 0, 100)).frames.empty());
}

// Stored profiles can hold two windows with one uuid: the first keeps the key, nothing breaks.
TEST(WorkspaceSpatialLayout, DuplicateIdentifiersKeepTheFirstFrame) {
    auto first = placedWindow(CGRectMake(0, 0, 100, 100));
    auto second = placedWindow(CGRectMake(500, 500, 100, 100));
    second.uuid = first.uuid;
    auto groups = WorkspaceSpatialWindowGroup::makeGroups({first, second});
    // The frames differ, so the equal uuids do not merge the windows, and two groups carry the
    // same id.
    ASSERT_EQ(groups.size(), 2u);
    auto layout = WorkspaceSpatialLayout::make(spatialItems(groups), std::nullopt);
    ASSERT_EQ(layout.normalizedFrames.size(), 1u);
    // The second window still counts for the source bounds, which reach from 0 to 600, so the
    // first one's 100 points become 100 / 600.
    expectRect(layout.normalizedFrames.at(first.uuid), CGRectMake(0, 0, 100.0 / 600, 100.0 / 600));
}

} // namespace WorkspaceSpatialLayoutTests
