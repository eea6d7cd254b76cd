#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderView.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceLayoutFileViewTests {

using namespace ProfilesEditorViewTesting;
using Tile = Workspace::WorkspaceLayoutFileView;
using WorkspaceLayoutFileView = WorkspaceViewsOnAMac;

TEST_F(WorkspaceLayoutFileView, FolderNameBadgeAndSelection) {
    const auto onA = display("DISPLAY-A");
    Tile tile({layout(onA, {window("com.apple.Safari"), window("com.google.Chrome")}), 45.3, false, true, {}});
    tile.setDisplayScale(2);
    tile.resize(80, 80);
    // Rounded down to whole device pixels, inside the icon-size frame.
    EXPECT_DOUBLE_EQ(tile.folderSize(), 45);
    EXPECT_DOUBLE_EQ(tile.folderView()->fields().folderSize, 45);
    EXPECT_EQ(tile.showName(), "Browsing");
    EXPECT_FALSE(tile.showsBadge());
    EXPECT_FALSE(tile.folderView()->fields().tintColor);

    struct Case {
        const char* name;
        std::vector<AXWindowSnapshot> windows;
        bool badge;
        std::string inferred;
    };
    const Case cases[] = {
        {"no windows: no name, no badge", {}, false, ""},
        {"partly full screen", {window("com.apple.Safari", true), window("com.apple.Safari")}, false, "Browsing"},
        {"all full screen", {window("com.apple.Safari", true)}, true, "Browsing"},
    };
    for (const auto& c : cases) {
        tile.setFields({layout(onA, c.windows), 52, false, true, {}});
        EXPECT_EQ(tile.showsBadge(), c.badge) << c.name;
        EXPECT_EQ(tile.showName(), c.inferred) << c.name;
    }

    // Selection tints the glass with the accent at 60 % and blends the name a fifth toward white.
    auto selected = layout(onA, {window("com.apple.Safari")});
    tile.setFields({selected, 52, true, true, {}});
    ASSERT_TRUE(tile.folderView()->fields().tintColor);
    const auto tint = tile.folderView()->fields().tintColor->resolve({});
    EXPECT_NEAR(tint.opacity, 0.6, 0.01);
    const QColor accent = Tile::accentColor();
    EXPECT_NEAR(tile.nameColor().redF(), accent.redF() * 0.8 + 0.2, 0.01);
    tile.setFields({selected, 52, false, true, {}});
    EXPECT_FALSE(tile.folderView()->fields().tintColor);

    // The name is recomputed for a new application, not for a moved window; off, it keeps its value.
    auto moved = selected;
    moved.windows[0].frame = CGRectMake(500, 500, 100, 100);
    tile.setFields({moved, 52, false, true, {}});
    EXPECT_EQ(tile.showName(), "Browsing");
    tile.setFields({layout(onA, {window("com.example.unknown")}), 52, false, false, {}});
    EXPECT_EQ(tile.showName(), "Browsing");
    // Without the name line the tile is the folder alone.
    EXPECT_EQ(tile.sizeHint().height(), 52);
}

TEST_F(WorkspaceLayoutFileView, ClicksRunSelectOrPassThrough) {
    QWidget host;
    host.resize(200, 200);
    int selections = 0;
    auto* tile = new Tile({layout(display("DISPLAY-A"), {window("com.apple.Safari")}), 52, false, true,
                           [&] { selections += 1; }},
                          &host);
    tile->setGeometry(10, 10, 120, 120);
    host.show();
    // Anywhere in the frame, outside the folder's square too.
    click(*tile, QPointF(3, 3));
    click(*tile, QPointF(60, 60));
    EXPECT_EQ(selections, 2);
    // Without an action the tile takes no pointer: clicks reach the view beneath.
    tile->setFields({layout(display("DISPLAY-A"), {window("com.apple.Safari")}), 52, false, true, {}});
    EXPECT_TRUE(tile->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(host.childAt(60, 60), nullptr);
}

} // namespace WorkspaceLayoutFileViewTests
