#include "Workspace/Preview/WorkspacePreviewTiles.hpp"
#include "Workspace/tests/Preview/PreviewTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace WorkspacePreviewTilesTests {

using namespace PreviewTesting;

TEST(WorkspaceSpatialWindowTile, MetricsBySize) {
    struct Case {
        CGSize size;
        bool compact;
        bool badgeCompact;
        CGFloat iconSide;
        CGFloat iconPadding;
        CGFloat nameFontSize;
        bool showsBadges;
    };
    const Case cases[] = {
        {{100, 200}, true, false, 24, 0, 10, true},
        {{60, 100}, true, true, 24, 0, 10, true},
        {{50, 200}, true, true, 24, 0, 10, false},
        {{20, 20}, true, true, 20, 0, 10, false},
        {{200, 150}, false, false, 32, 2, 11, true},
        {{105, 95}, false, false, 32, 2, 11, true},
        {{200, 94}, true, true, 24, 0, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width << " x " << c.size.height);
        const auto metrics = WorkspaceSpatialWindowTileMetrics::make(c.size);
        EXPECT_EQ(metrics.compact, c.compact);
        EXPECT_EQ(metrics.badgeCompact, c.badgeCompact);
        EXPECT_EQ(metrics.iconSide, c.iconSide);
        EXPECT_EQ(metrics.iconPadding, c.iconPadding);
        EXPECT_EQ(metrics.nameFontSize, c.nameFontSize);
        EXPECT_EQ(metrics.nameIsMedium, !c.compact);
        EXPECT_EQ(metrics.showsBadges, c.showsBadges);
    }
}

TEST(WorkspaceSpatialWindowTile, Texts) {
    struct Case {
        bool fullScreen;
        bool minimized;
        bool hidden;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {true, true, true, "Full Screen"},   {true, false, false, "Full Screen"},
        {false, true, true, "Minimized · Hidden"}, {false, true, false, "Minimized"},
        {false, false, true, "Hidden"},      {false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto window = placedWindow(CGRectMake(0, 0, 100, 100));
        window.isFullScreen = c.fullScreen;
        window.isMinimized = c.minimized;
        window.appHidden = c.hidden;
        EXPECT_EQ(WorkspacePreviewTileText::presentationText(window), c.text);
    }

    auto window = placedWindow(CGRectMake(0, 0, 100, 100));
    window.appInfo.localizedName = "Example";
    EXPECT_EQ(WorkspacePreviewTileText::applicationName(window), "Example");
    window.appInfo.localizedName.clear();
    EXPECT_EQ(WorkspacePreviewTileText::applicationName(window), "com.example.app");
    window.appInfo.bundleIdentifier.clear();
    EXPECT_EQ(WorkspacePreviewTileText::applicationName(window), "");

    window.openArgs.args = {"a", "", "b"};
    EXPECT_EQ(WorkspacePreviewTileText::argumentsText(window), "");
    window.openArgs.enableArg = true;
    EXPECT_EQ(WorkspacePreviewTileText::argumentsText(window), "a\nb");

    EXPECT_EQ(WorkspacePreviewTileText::templateBadgeText(std::nullopt), "Custom");
    EXPECT_EQ(WorkspacePreviewTileText::templateBadgeText("Notes"), "Notes");
}

TEST(WorkspaceSpatialWindowGroupTile, GridMetrics) {
    struct Case {
        CGSize size;
        std::size_t count;
        bool showsGrid;
        std::size_t columns;
        std::size_t rows;
        CGFloat cellWidth;
        CGFloat cellHeight;
        bool compact;
        CGFloat iconSide;
    };
    const Case cases[] = {
        {{300, 200}, 2, true, 2, 1, 139, 160, false, 32},
        {{200, 100}, 3, true, 3, 1, (184 - 12) / 3.0, 60, true, 24},
        {{400, 300}, 5, true, 3, 2, 124, 127, false, 32},
        // Too small for cards: the header fills the tile.
        {{47, 200}, 2, false, 1, 2, 1, 1, true, 1},
        {{200, 71}, 2, false, 2, 1, 87, 1, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.size.width << " x " << c.size.height);
        const auto metrics = WorkspaceSpatialWindowGroupTileMetrics::make(c.size, c.count);
        EXPECT_EQ(metrics.showsGrid, c.showsGrid);
        EXPECT_EQ(metrics.headerHeight, c.showsGrid ? 24 : c.size.height);
        if (c.showsGrid) {
            EXPECT_EQ(metrics.columns, c.columns);
            EXPECT_EQ(metrics.rows, c.rows);
            EXPECT_NEAR(metrics.cellWidth, c.cellWidth, 1e-9);
            EXPECT_NEAR(metrics.cellHeight, c.cellHeight, 1e-9);
            EXPECT_EQ(metrics.compactCards, c.compact);
            EXPECT_EQ(metrics.cardIconSide, c.iconSide);
        }
        EXPECT_NEAR(metrics.tabWidth, c.size.width / static_cast<CGFloat>(c.count), 1e-9);
    }

    // Five cards: the second row holds two, from the left.
    const auto five = WorkspaceSpatialWindowGroupTileMetrics::make({400, 300}, 5);
    EXPECT_TRUE(CGRectEqualToRect(five.cardFrame(0), CGRectMake(8, 32, 124, 127)));
    EXPECT_TRUE(CGRectEqualToRect(five.cardFrame(2), CGRectMake(8 + 2 * 130, 32, 124, 127)));
    EXPECT_TRUE(CGRectEqualToRect(five.cardFrame(3), CGRectMake(8, 32 + 133, 124, 127)));
    EXPECT_TRUE(CGRectEqualToRect(five.tabFrame(4), CGRectMake(320, 0, 80, 24)));
    // A very narrow tab still gets an icon of one point.
    EXPECT_EQ(WorkspaceSpatialWindowGroupTileMetrics::make({12, 200}, 3).tabIconSide, 1);
    EXPECT_EQ(WorkspaceSpatialWindowGroupTileMetrics::make({400, 300}, 2).tabIconSide, 14);
}

TEST(WorkspaceSpatialWindowGroupTile, TabShapeShoulderAndCorners) {
    struct Case {
        CGSize size;
        CGFloat shoulder;
        CGFloat cornerRadius;
    };
    const Case cases[] = {
        {{100, 24}, 8, 6},
        // Narrower than four shoulders: a quarter of the width.
        {{20, 24}, 5, 5},
        {{40, 6}, 8, 3},
        {{0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        const auto metrics = WorkspaceTabShapeMetrics::make(c.size, 8);
        EXPECT_EQ(metrics.shoulder, c.shoulder);
        EXPECT_EQ(metrics.cornerRadius, c.cornerRadius);
    }
}

// The canvas's layout passes, without widgets.
struct CanvasFixture {
    AXWindowSnapshot left = placedWindow(CGRectMake(0, 0, 720, 875));
    AXWindowSnapshot tab1 = placedWindow(CGRectMake(720, 0, 720, 875));
    AXWindowSnapshot tab2 = placedWindow(CGRectMake(720, 0, 720, 875));
    std::shared_ptr<WorkspaceWindowPreviewInteractionViewModel> model = WorkspaceWindowPreviewInteractionViewModel::make();
};

TEST(WorkspaceWindowPreviewCanvasGeometry, TilesAndTargetsOfOneLayoutPass) {
    CanvasFixture fixture;
    fixture.model->update({fixture.left, fixture.tab1, fixture.tab2});
    const auto geometry =
        WorkspaceWindowPreviewCanvasGeometry::make(*fixture.model, CGSizeMake(296, 183), 2, CGPointMake(0, 0));
    EXPECT_TRUE(CGRectEqualToRect(geometry.area, CGRectMake(4, 4, 288, 175)));
    ASSERT_EQ(geometry.tiles.size(), 2u);
    // Tile frames on the pixel grid.
    for (const auto& tile : geometry.tiles) {
        EXPECT_EQ(std::round(tile.frame.origin.x * 2), tile.frame.origin.x * 2);
        EXPECT_EQ(std::round(tile.frame.size.width * 2), tile.frame.size.width * 2);
    }
    const auto targets = geometry.targets();
    // The lone tile, then the group's two cards and two tabs.
    ASSERT_EQ(targets.size(), 5u);
    EXPECT_EQ(targets[0].windowID, fixture.left.uuid);
    EXPECT_EQ(targets[3].windowID, fixture.tab1.uuid);
    EXPECT_FALSE(targets[3].supportsHover);
    EXPECT_FALSE(targets[4].supportsHover);
    for (const auto& target : targets) {
        EXPECT_TRUE(CGRectContainsRect(geometry.bounds, target.frame));
    }

    // Eight points or less: no area, no tiles, no targets.
    const auto tiny = WorkspaceWindowPreviewCanvasGeometry::make(*fixture.model, CGSizeMake(8, 100), 2, CGPointMake(0, 0));
    EXPECT_TRUE(tiny.tiles.empty());
    EXPECT_TRUE(tiny.targets().empty());
}

TEST(WorkspaceWindowPreviewCanvasGeometry, TargetsAreClippedToTheirTileAndTheBounds) {
    const Foundation::UUID known;
    const Foundation::UUID unknown;
    WorkspaceWindowPreviewCanvasGeometry geometry;
    geometry.bounds = CGRectMake(0, 0, 100, 100);
    geometry.windowFrames.emplace(known, std::pair{CGRectMake(50, 50, 100, 100), std::size_t{0}});
    geometry.anchors = {
        {known, CGRectMake(40, 40, 40, 40), true, 0},   // partly outside its tile
        {known, CGRectMake(90, 90, 40, 40), false, 0},  // partly outside the bounds
        {known, CGRectMake(120, 120, 10, 10), true, 0}, // entirely outside the bounds
        {unknown, CGRectMake(0, 0, 10, 10), true, 1},
        {known, CGRectMake(60, 60, 10, 10), true, 1},   // a later window with the same uuid
    };
    const std::vector<WorkspaceWindowPreviewTarget> expected = {
        {known, CGRectMake(50, 50, 30, 30), true},
        {known, CGRectMake(90, 90, 10, 10), false},
    };
    EXPECT_EQ(geometry.targets(), expected);
}

TEST(WorkspaceWindowPreviewCanvasGeometry, RepeatedWindowIdentifiersAreDrawnButTakeNoHits) {
    CanvasFixture fixture;
    auto twin = fixture.left;
    twin.frame = CGRectMake(720, 0, 720, 875);
    fixture.model->update({fixture.left, twin});
    const auto geometry =
        WorkspaceWindowPreviewCanvasGeometry::make(*fixture.model, CGSizeMake(296, 183), 1, CGPointMake(0, 0));
    ASSERT_EQ(geometry.tiles.size(), 2u);
    const auto targets = geometry.targets();
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(CGRectEqualToRect(targets[0].frame, geometry.tiles[0].frame));
}

} // namespace WorkspacePreviewTilesTests
