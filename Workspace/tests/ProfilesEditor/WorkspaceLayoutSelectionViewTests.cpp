#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutSelectionView.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceLayoutSelectionViewTests {

using namespace ProfilesEditorViewTesting;
using Band = Workspace::WorkspaceLayoutSelectionView;
using Foundation::UUID;

// Three 40-point tiles on one line at x 10, 60 and 110, marked selectable; the content takes no presses.
struct BandWithTiles {
    BandWithTiles() {
        TestSupport::qtApplication();
        band = std::make_unique<Band>(std::vector<UUID>{ids[0], ids[1], ids[2]},
                                      SwiftUI::Binding<std::set<UUID>>::stored(selected));
        auto* content = new QWidget;
        for (int index = 0; index < 3; ++index) {
            tiles[index] = new QWidget(content);
            tiles[index]->setGeometry(10 + 50 * index, 20, 40, 40);
            Workspace::setWorkspaceLayoutSelectionFrame(tiles[index], ids[index]);
        }
        band->setContent(content);
        band->resize(200, 100);
        band->show();
    }
    void sweep(QPointF from, std::vector<QPointF> path) { drag(*band->content(), *band, from, std::move(path)); }

    UUID ids[3];
    QWidget* tiles[3] = {};
    std::shared_ptr<std::set<UUID>> selected = std::make_shared<std::set<UUID>>();
    std::unique_ptr<Band> band;
};

TEST(WorkspaceLayoutSelectionView, BandsReplaceTheSelection) {
    BandWithTiles view;
    struct Case {
        const char* name;
        QPointF from;
        QPointF to;
        std::set<UUID> expected;
    };
    const Case cases[] = {
        {"partly covers the first two", QPointF(5, 5), QPointF(65, 30), {view.ids[0], view.ids[1]}},
        {"the mirrored drag selects the same", QPointF(65, 30), QPointF(5, 5), {view.ids[0], view.ids[1]}},
        {"empty space empties it", QPointF(5, 70), QPointF(190, 90), {}},
        {"the last alone", QPointF(195, 90), QPointF(140, 50), {view.ids[2]}},
    };
    for (const auto& c : cases) {
        view.sweep(c.from, {c.from + QPointF(3, 3), c.to});
        EXPECT_EQ(*view.selected, c.expected) << c.name;
        EXPECT_FALSE(view.band->selectionRect()) << c.name;
    }
    // Over a tile and back off it before the release; a press that moves less than 3 points does nothing.
    sendMouse(*view.band->content(), QEvent::MouseButtonPress, QPointF(5, 70));
    sendMouse(*view.band->content(), QEvent::MouseMove, QPointF(30, 40));
    EXPECT_EQ(*view.selected, (std::set<UUID>{view.ids[0]}));
    EXPECT_TRUE(view.band->selectionRect());
    sendMouse(*view.band->content(), QEvent::MouseMove, QPointF(6, 72));
    sendMouse(*view.band->content(), QEvent::MouseButtonRelease, QPointF(6, 72));
    EXPECT_TRUE(view.selected->empty());
    *view.selected = {view.ids[1]};
    view.sweep(QPointF(5, 70), {QPointF(6, 71)});
    EXPECT_EQ(*view.selected, (std::set<UUID>{view.ids[1]}));
}

TEST(WorkspaceLayoutSelectionView, TilesStartTheirOwnDragsAndGoneLayoutsLeave) {
    BandWithTiles view;
    // A press on a tile (one that takes no press itself) never starts a band.
    view.sweep(QPointF(30, 40), {QPointF(35, 45), QPointF(190, 90)});
    EXPECT_TRUE(view.selected->empty());
    EXPECT_FALSE(view.band->selectionRect());

    // A selected layout that leaves the list leaves the selection and its frame is forgotten.
    view.sweep(QPointF(5, 5), {QPointF(8, 8), QPointF(190, 30)});
    ASSERT_EQ(view.selected->size(), 3u);
    view.band->setLayoutIDs({view.ids[0], view.ids[2]});
    EXPECT_EQ(*view.selected, (std::set<UUID>{view.ids[0], view.ids[2]}));
    EXPECT_FALSE(view.band->layoutFrames().count(view.ids[1]));
    // Two tiles with one identifier: the later one's frame counts.
    Workspace::setWorkspaceLayoutSelectionFrame(view.tiles[1], view.ids[0]);
    view.sweep(QPointF(195, 90), {QPointF(190, 85), QPointF(190, 85)});
    EXPECT_EQ(view.band->layoutFrames().at(view.ids[0]), QRectF(60, 20, 40, 40));
}

} // namespace WorkspaceLayoutSelectionViewTests
