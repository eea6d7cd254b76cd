/*
 * Pins the geometry of the overlay's grid, and the rules for what it shows, to worked numbers.
 * Rows built in memory go through two layouts: the overview, which treats its rows alike, and the
 * stage, which sets small completed clusters above a large active one. Placements come back keyed
 * by batch id, so the tests keep their batches and look the results up with them. The last tests
 * cover the choice of visible and waiting batches and the timing of the sweep across waiting
 * icons.
 */
#include "Workspace/RestoreOverlay/WorkspaceRestoreAppGridLayout.hpp"
#include "Workspace/tests/RestoreOverlay/RestoreOverlayTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace WorkspaceRestoreAppGridLayoutTests {

using namespace RestoreOverlayTesting;
using Layout = Workspace::WorkspaceRestoreAppGridLayout;
using BatchState = Layout::BatchState;

// The regular tier at W 820, available height 400: A 788, B 176.
Layout regularGrid(double width = 820) {
    // The layout holds just width and tier here. Height enters through the base height passed to
    // each layout call, so a test can change it without a new grid.
    Layout layout;
    layout.availableWidth = width;
    layout.compact = false;
    return layout;
}

// One batch per count, in the given order and all in the same state. Tests that mix states append
// the odd batch themselves. Order matters, since position and zIndex follow it.
std::vector<Layout::VisibleBatch> batches(std::initializer_list<std::size_t> windowCounts, BatchState state) {
    std::vector<Layout::VisibleBatch> result;
    for (auto count : windowCounts) {
        result.push_back(Layout::VisibleBatch{overlayRow(count), state});
    }
    return result;
}

// The tolerance absorbs rounding from halved widths and summed gaps; a real shift of even a
// fraction of a point still fails.
void expectPoint(CGPoint actual, double x, double y) {
    EXPECT_NEAR(actual.x, x, 1e-9);
    EXPECT_NEAR(actual.y, y, 1e-9);
}

// A count of zero or below gives no runs, a run length of 0 acts as 1, and a run longer than the
// count gives one short run. The last run keeps the remainder: 5 by 2 ends in {4}.
TEST(WorkspaceRestoreAppGridView, ChunkIndicesSplitsIntoRuns) {
    struct Case {
        std::int64_t count;
        std::int64_t run;
        std::vector<std::vector<std::int64_t>> expected;
    };
    const std::vector<Case> cases = {
        {0, 3, {}},
        {-2, 3, {}},
        {5, 2, {{0, 1}, {2, 3}, {4}}},
        {3, 0, {{0}, {1}, {2}}},
        {3, 7, {{0, 1, 2}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Layout::chunkIndices(c.count, c.run), c.expected) << c.count << " by " << c.run;
    }
}

TEST(WorkspaceRestoreAppGridView, OverviewExamples) {
    const auto grid = regularGrid();
    const double base = Layout::baseHeight(false, 400);
    ASSERT_EQ(base, 176);

    const auto single = batches({1}, BatchState::completed);
    auto layout = grid.overviewLayout(single, Layout::margin, base);
    EXPECT_EQ(layout.contentHeight, 176);
    EXPECT_EQ(layout.placements.at(single[0].id()).metrics.iconSize, 50);
    expectPoint(layout.placements.at(single[0].id()).center, 410, 88);

    const auto three = batches({3, 2, 5}, BatchState::completed);
    layout = grid.overviewLayout(three, Layout::margin, base);
    EXPECT_EQ(layout.contentHeight, 176);
    // At icon 36 and spacing 10 the clusters are 128, 82 and 220 wide. With gaps of 28 between
    // them the row takes 486, so it starts at (820 − 486) / 2 = 167 and the first centre is 167 +
    // 64 = 231.
    const double xs[] = {231, 364, 543};
    for (std::size_t index = 0; index < three.size(); ++index) {
        const auto& placement = layout.placements.at(three[index].id());
        EXPECT_EQ(placement.metrics.iconSize, 36);
        EXPECT_EQ(placement.metrics.spacing, 10);
        EXPECT_EQ(placement.scale, 1);
        EXPECT_EQ(placement.opacity, 1);
        EXPECT_EQ(placement.zIndex, static_cast<double>(index + 1));
        EXPECT_TRUE(placement.isOverview);
        expectPoint(placement.center, xs[index], 88);
    }

    std::vector<Layout::VisibleBatch> twelve;
    for (int index = 0; index < 12; ++index) {
        twelve.push_back(Layout::VisibleBatch{overlayRow(2), BatchState::completed});
    }
    layout = grid.overviewLayout(twelve, Layout::margin, base);
    EXPECT_EQ(layout.contentHeight, 200);
    // Twelve clusters wrap into three rows of four, 66 apart. The last centre, 166, keeps the same
    // 34 below it as the first has above, which makes 200. That exceeds the base height of 176, so
    // the content grows instead of squeezing the rows.
    const double rowsY[] = {34, 100, 166};
    for (std::size_t index = 0; index < twelve.size(); ++index) {
        const auto& placement = layout.placements.at(twelve[index].id());
        EXPECT_EQ(placement.metrics.iconSize, 26);
        EXPECT_EQ(placement.metrics.spacing, 7);
        EXPECT_NEAR(placement.center.y, rowsY[index / 4], 1e-9) << index;
    }
}

TEST(WorkspaceRestoreAppGridView, StageExamples) {
    const auto grid = regularGrid();
    const double base = 176;

    // Completed clusters share a row above the active one. At icon 26 the centres 370 and 466 fit
    // widths of 90 and 58 with a gap of 22: 325 to 415, then 437 to 495, centred on 410. Completed
    // batches take zIndex index + 1 and the active one 10 + index, so the active cluster at index
    // 2 gets 12 and lies on top.
    auto rows = batches({3, 2}, BatchState::completed);
    rows.push_back(Layout::VisibleBatch{overlayRow(4), BatchState::active});
    auto layout = grid.stageLayout(rows, Layout::margin, base);
    EXPECT_EQ(layout.contentHeight, 178);
    // These references point into layout's placements, so their checks must stay ahead of the next
    // assignment to layout.
    const auto& first = layout.placements.at(rows[0].id());
    const auto& second = layout.placements.at(rows[1].id());
    const auto& active = layout.placements.at(rows[2].id());
    EXPECT_EQ(first.metrics.iconSize, 26);
    expectPoint(first.center, 370, 34);
    expectPoint(second.center, 466, 34);
    EXPECT_EQ(first.opacity, 0.9);
    EXPECT_EQ(first.zIndex, 1);
    EXPECT_EQ(second.zIndex, 2);
    EXPECT_FALSE(first.isOverview);
    EXPECT_EQ(active.metrics.iconSize, 58);
    expectPoint(active.center, 410, 126);
    EXPECT_EQ(active.zIndex, 12);
    EXPECT_EQ(active.opacity, 1);

    // With no completed row above it the active cluster is centred in the base height, 176 / 2 =
    // 88.
    const auto alone = batches({4}, BatchState::active);
    layout = grid.stageLayout(alone, Layout::margin, base);
    EXPECT_EQ(layout.contentHeight, 176);
    expectPoint(layout.placements.at(alone[0].id()).center, 410, 88);
    EXPECT_EQ(layout.placements.at(alone[0].id()).zIndex, 10);
}

TEST(WorkspaceRestoreAppGridView, ActiveClusterShrinksThenWraps) {
    const auto grid = regularGrid();
    // Icons shrink to 36 before a second line opens. With spacing 8, 18 icons take 18 × 36 + 17 ×
    // 8 = 784 of the 788 points; a 19th would need 828. Twenty windows therefore need two lines.
    const auto wide = batches({20}, BatchState::active);
    auto metrics = grid.stageLayout(wide, Layout::margin, 176).placements.at(wide[0].id()).metrics;
    EXPECT_EQ(metrics.iconSize, 36);
    EXPECT_EQ(metrics.spacing, 8);
    EXPECT_EQ(metrics.lineCount, 2);
    EXPECT_EQ(metrics.maxPerLine, 18);

    // Twelve still fit on one line by shrinking: 12 × 51 + 11 × 15 = 777. Icons of 52 at the same
    // spacing would need 789, one point too many.
    const auto twelve = batches({12}, BatchState::active);
    metrics = grid.stageLayout(twelve, Layout::margin, 176).placements.at(twelve[0].id()).metrics;
    EXPECT_EQ(metrics.iconSize, 51);
    EXPECT_EQ(metrics.spacing, 15);
    EXPECT_EQ(metrics.lineCount, 1);
}

TEST(WorkspaceRestoreAppGridView, CompletedRowsScaleThenSplit) {
    const auto grid = regularGrid();
    // Four icons of 22 with spacing 4 make a cluster 100 wide. Eight of these and seven gaps of 22
    // need 954, so the row is scaled by 788 / 954, about 0.83, and stays on one line.
    auto eight = batches({4, 4, 4, 4, 4, 4, 4, 4}, BatchState::completed);
    auto layout = grid.stageLayout(eight, Layout::margin, 176);
    for (const auto& batch : eight) {
        const auto& placement = layout.placements.at(batch.id());
        EXPECT_EQ(placement.metrics.iconSize, 22);
        EXPECT_EQ(placement.metrics.spacing, 4);
        EXPECT_NEAR(placement.scale, 788.0 / 954.0, 1e-12);
        EXPECT_NEAR(placement.center.y, layout.placements.at(eight[0].id()).center.y, 1e-12);
    }

    // Seven desktops of eight windows would need a scale near 0.5: two rows, four then three.
    auto seven = batches({8, 8, 8, 8, 8, 8, 8}, BatchState::completed);
    // Each cluster is 8 × 22 + 7 × 4 = 204 wide, so a single row would need 7 × 204 + 6 × 22 =
    // 1560 against 788.
    layout = grid.stageLayout(seven, Layout::margin, 176);
    const double firstRowY = layout.placements.at(seven[0].id()).center.y;
    for (std::size_t index = 0; index < seven.size(); ++index) {
        const double y = layout.placements.at(seven[index].id()).center.y;
        if (index < 4) {
            EXPECT_EQ(y, firstRowY) << index;
        } else {
            EXPECT_GT(y, firstRowY) << index;
        }
    }
}

TEST(WorkspaceRestoreAppGridView, EdgeSizes) {
    // A desktop without windows keeps one slot.
    const auto empty = batches({0}, BatchState::completed);
    // Copied by value: the layout and its placements are temporaries that are gone after this
    // statement.
    const auto metrics = regularGrid().overviewLayout(empty, Layout::margin, 176).placements.at(empty[0].id()).metrics;
    EXPECT_EQ(metrics.windowCount, 1);
    EXPECT_EQ(metrics.width(), 50);
    EXPECT_EQ(metrics.height(), 50 + 8 + 2);

    // However narrow the grid, clusters fit 160; a row then starts left of the grid.
    const auto narrow = regularGrid(100);
    EXPECT_EQ(narrow.workingWidth(), 160);
    const auto two = batches({6, 6}, BatchState::completed);
    const auto layout = narrow.overviewLayout(two, Layout::margin, 100);
    const auto& left = layout.placements.at(two[0].id());
    EXPECT_LT(left.center.x - left.metrics.width() * left.scale / 2, 0);

    // Many rows make the content taller than the available height.
    std::vector<Layout::VisibleBatch> many;
    for (int index = 0; index < 40; ++index) {
        many.push_back(Layout::VisibleBatch{overlayRow(3), BatchState::completed});
    }
    EXPECT_GT(regularGrid().overviewLayout(many, Layout::margin, 176).contentHeight, 400);
}

// A running restore shows its first row as active even before anything has started; after that the
// last started row is active and the ones before it count as completed. Once settled, or with
// every row finished, pending rows included, the overview takes over. A batch waits while it is
// active, the restore runs and none of its windows has an entry order.
TEST(WorkspaceRestoreAppGridView, VisibleBatchesAndWaitingBatch) {
    struct Case {
        const char* name;
        std::vector<Binding> rows;
        bool settled;
        bool running;
        // Index into rows and state, in visible order.
        std::vector<std::pair<std::size_t, BatchState>> expected;
        bool overview;
        std::optional<std::size_t> waiting;
    };
    // Functions rather than shared rows, so that each use has its own id and the id checks below
    // can tell two rows of one case apart.
    auto pending = [] { return overlayRow(2); };
    auto started = [] { return overlayRow(2, "display-1", BindingPhase::pending, true); };
    auto done = [] { return overlayRow(2, "display-1", BindingPhase::finished, true); };
    auto startedWithWindow = [] {
        auto row = overlayRow(2, "display-1", BindingPhase::pending, true);
        row.windows[0].entryOrder = 1;
        return row;
    };
    const std::vector<Case> cases = {
        {"no rows", {}, false, true, {}, false, std::nullopt},
        {"not running, nothing started", {pending(), pending()}, false, false, {}, false, std::nullopt},
        {"running, nothing started", {pending(), pending()}, false, true, {{0, BatchState::active}}, false, 0},
        {"two started, later active", {started(), started(), pending()}, false, true,
         {{0, BatchState::completed}, {1, BatchState::active}}, false, 1},
        {"done rows and a waiting row", {done(), started(), pending()}, false, true,
         {{0, BatchState::completed}, {1, BatchState::active}}, false, 1},
        {"first window begun: no sweep", {done(), startedWithWindow()}, false, true,
         {{0, BatchState::completed}, {1, BatchState::active}}, false, std::nullopt},
        {"settled with pending rows", {done(), pending()}, true, true,
         {{0, BatchState::completed}, {1, BatchState::completed}}, true, std::nullopt},
        {"all done", {done(), done()}, false, true, {{0, BatchState::completed}, {1, BatchState::completed}}, true,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto visible = Layout::visibleBatches(c.rows, c.settled, c.running);
        // Stops the test on a wrong count, since the loop below indexes the expected list by
        // visible position.
        ASSERT_EQ(visible.size(), c.expected.size()) << c.name;
        for (std::size_t index = 0; index < visible.size(); ++index) {
            EXPECT_EQ(visible[index].id(), c.rows[c.expected[index].first].id) << c.name;
            EXPECT_EQ(visible[index].state, c.expected[index].second) << c.name;
        }
        const bool overview = Layout::isOverviewMode(c.rows, c.settled);
        EXPECT_EQ(overview, c.overview) << c.name;
        const auto waiting = Layout::waitingBatchID(visible, c.running, overview);
        // The table names the waiting row by its index, because ids are not known until the rows
        // are built; here the index becomes that row's id.
        EXPECT_EQ(waiting, c.waiting ? std::optional(c.rows[*c.waiting].id) : std::nullopt) << c.name;
    }
}

TEST(WorkspaceRestoreAppGridView, SweepAndGlint) {
    struct SweepCase {
        double seconds;
        double progress;
    };
    // Negative time counts as 0. The sweep crosses in 0.675 seconds, so 0.3375 is halfway, and it
    // begins again at 1.35: 2.025 is 1.35 + 0.675 and gives 1 once more.
    for (const auto& c : std::vector<SweepCase>{{-3, 0}, {0, 0}, {0.3375, 0.5}, {0.675, 1}, {1.35, 0}, {2.025, 1}}) {
        EXPECT_NEAR(Layout::sweepProgress(c.seconds), c.progress, 1e-12) << c.seconds;
    }
    struct GlintCase {
        std::optional<double> progress;
        std::int64_t index;
        std::int64_t count;
        double glint;
    };
    // An icon's glint depends on the distance between the sweep and the icon's own place: 0.5 for
    // a lone icon, otherwise spread from 0 for the first to 1 for the last. It peaks at 1 on that
    // place and is 0 from the half-width outwards. Without a progress there is no glint.
    const std::vector<GlintCase> glints = {
        {std::nullopt, 0, 1, 0},
        {0.5, 0, 1, 1},
        {0.05, 0, 1, 0},    // |0.05 − 0.5| / 0.45 = 1
        {0, 0, 2, 1},
        {0.225, 0, 2, 0.5}, // half the half-width of 0.45
        {0.5, 1, 3, 1},
        {0.36, 1, 3, 0.5},  // half of 0.28 from the middle
        {0, 2, 3, 0},
    };
    for (const auto& c : glints) {
        EXPECT_NEAR(Layout::sweepGlint(c.progress, c.index, c.count), c.glint, 1e-12)
            << c.index << " of " << c.count;
    }
}

} // namespace WorkspaceRestoreAppGridLayoutTests
