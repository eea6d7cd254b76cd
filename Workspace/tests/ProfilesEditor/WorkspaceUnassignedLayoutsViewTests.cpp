#include "Workspace/ProfilesEditor/Views/WorkspaceCanvasDragSource.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutFileView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutMenuPresenter.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutSelectionView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceUnassignedLayoutsView.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace WorkspaceUnassignedLayoutsViewTests {

using namespace ProfilesEditorViewTesting;
using Pool = Workspace::WorkspaceUnassignedLayoutsView;
using Band = Workspace::WorkspaceLayoutSelectionView;
using Foundation::UUID;

// Four unassigned layouts (one without windows, never shown) and one on a desktop.
class PoolOnAMac : public ProfilesEditorTest {
protected:
    PoolOnAMac() {
        TestSupport::qtApplication();
        auto& profile = *edited;
        profile = emptyProfile("Work");
        desktop = *profile.addDesktop(display("DISPLAY-A"));
        for (const char* bundle : {"com.apple.mail", "com.apple.Notes", "com.apple.Safari"}) {
            pooled.push_back(layout(display("DISPLAY-A"), {window(bundle)}));
        }
        assigned = layout(display("DISPLAY-A"), {window("com.apple.Terminal")});
        empty = layout(display("DISPLAY-A"), {});
        profile.bindings = {pooled[0], assigned, pooled[1], empty, pooled[2]};
        profile.assign(assigned.id, desktop.id);
    }

    std::unique_ptr<Pool> makePool(WorkspaceCanvasDragContext context = {}) {
        Pool::Fields fields;
        fields.profile = SwiftUI::Binding<WorkspaceProfile>::stored(edited);
        fields.store = store;
        fields.dragContext = std::move(context);
        fields.previewLayout = [this](std::optional<UUID> id) { previews.push_back(id); };
        auto pool = std::make_unique<Pool>(std::move(fields));
        // Two tiles a row.
        pool->resize(190, 320);
        pool->show();
        settleViews();
        return pool;
    }

    std::shared_ptr<WorkspaceProfile> edited = std::make_shared<WorkspaceProfile>();
    TargetDesktop desktop;
    std::vector<WorkspaceBinding> pooled;
    WorkspaceBinding assigned, empty;
    std::vector<std::optional<UUID>> previews;
};

using WorkspaceUnassignedLayoutsView = PoolOnAMac;

TEST_F(WorkspaceUnassignedLayoutsView, EntriesMarkersAndTheEmptyState) {
    auto pool = makePool();
    std::vector<UUID> shown;
    for (const auto& entry : pool->poolEntries()) {
        shown.push_back(entry.id);
    }
    EXPECT_EQ(shown, (std::vector<UUID>{pooled[0].id, pooled[1].id, pooled[2].id}));
    EXPECT_FALSE(pool->emptyLabel()->isVisible());
    EXPECT_FALSE(pool->isPoolTargeted());

    // While the last tile is dragged to the end, the trailing marker stands on the tile before it.
    WorkspaceCanvasDragContext context;
    context.bindingID = pooled[2].id;
    context.target = WorkspaceCanvasDropTarget::pool(std::nullopt);
    pool->setFields({SwiftUI::Binding<WorkspaceProfile>::stored(edited), std::nullopt, store, context, {}});
    EXPECT_TRUE(pool->isPoolTargeted());
    EXPECT_EQ(pool->trailingAnchor(), pooled[1].id);
    EXPECT_TRUE(pool->showsTrailingMarker(pooled[1].id));
    EXPECT_FALSE(pool->showsTrailingMarker(pooled[2].id));
    context.target = WorkspaceCanvasDropTarget::pool(pooled[1].id);
    pool->setFields({SwiftUI::Binding<WorkspaceProfile>::stored(edited), std::nullopt, store, context, {}});
    EXPECT_TRUE(pool->showsLeadingMarker(pooled[1].id));
    EXPECT_FALSE(pool->showsTrailingMarker(pooled[1].id));
    EXPECT_TRUE(std::filesystem::exists(writeViewPNG(*pool, "UnassignedLayoutsTargeted-light", false)));

    // Every layout on a desktop: the empty text, and the area still takes drops.
    edited->bindings = {assigned};
    pool->setFields({SwiftUI::Binding<WorkspaceProfile>::stored(edited), std::nullopt, store, {}, {}});
    EXPECT_TRUE(pool->poolEntries().empty());
    EXPECT_TRUE(pool->emptyLabel()->isVisibleTo(pool.get()));
    EXPECT_EQ(pool->emptyLabel()->text().toStdString(), "Drag a layout here to remove it from a Desktop.");
    EXPECT_TRUE(Workspace::workspaceCanvasFrameID(pool->area()));
    EXPECT_GE(pool->area()->height(), Pool::minimumAreaHeight);
}

TEST_F(WorkspaceUnassignedLayoutsView, RubberBandSelectsAndClicksPreview) {
    auto pool = makePool();
    auto* band = pool->selectionView();
    auto* grid = band->content();
    auto centreOf = [&](const UUID& id) { return centreIn(*pool->tile(id), *band); };
    // Tiles 0 and 1 share the first row, tile 2 is below tile 0.
    const QPointF corner(2, 2);
    // Down and right over the first row, then back up and left mirrored: the same selection.
    drag(*grid, *band, corner, {corner + QPointF(4, 4), centreOf(pooled[1].id)});
    EXPECT_EQ(pool->selectedBindingIDs(), (std::set<UUID>{pooled[0].id, pooled[1].id}));
    const QPointF farCorner = centreOf(pooled[1].id) + QPointF(45, 0);
    drag(*grid, *band, farCorner, {farCorner - QPointF(4, 4), QPointF(centreOf(pooled[0].id).x(), 2)});
    EXPECT_EQ(pool->selectedBindingIDs(), (std::set<UUID>{pooled[0].id, pooled[1].id}));
    // Over a tile and back off it before the release; a band over empty space empties the selection.
    sendMouse(*grid, QEvent::MouseButtonPress, corner);
    sendMouse(*grid, QEvent::MouseMove, corner + QPointF(4, 4));
    sendMouse(*grid, QEvent::MouseMove, centreOf(pooled[2].id));
    EXPECT_TRUE(band->selectionRect());
    EXPECT_TRUE(pool->selectedBindingIDs().count(pooled[2].id));
    sendMouse(*grid, QEvent::MouseMove, corner + QPointF(3, 3));
    sendMouse(*grid, QEvent::MouseButtonRelease, corner + QPointF(3, 3));
    EXPECT_TRUE(pool->selectedBindingIDs().empty());
    EXPECT_FALSE(band->selectionRect());

    // A drag that starts on a tile is the tile's: no band.
    auto* tile = pool->tile(pooled[0].id);
    drag(*tile, *band, QPointF(10, 10), {centreOf(pooled[1].id)});
    EXPECT_TRUE(pool->selectedBindingIDs().empty());

    // A click on a tile inside a selection clears it and previews that layout alone.
    drag(*grid, *band, corner, {corner + QPointF(4, 4), centreOf(pooled[1].id)});
    ASSERT_EQ(pool->selectedBindingIDs().size(), 2u);
    EXPECT_TRUE(pool->tile(pooled[0].id)->fields().isSelected);
    click(*pool->tile(pooled[1].id), QPointF(20, 20));
    EXPECT_TRUE(pool->selectedBindingIDs().empty());
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0], pooled[1].id);
    // A selected layout that leaves the pool leaves the selection.
    drag(*grid, *band, corner, {corner + QPointF(4, 4), centreOf(pooled[1].id)});
    edited->assign(pooled[0].id, desktop.id);
    pool->setFields(pool->fields());
    EXPECT_EQ(pool->selectedBindingIDs(), (std::set<UUID>{pooled[1].id}));
}

// The band lies in front of the tiles: down the tile it crosses, its dashed edge is drawn in the accent colour over
// whatever the tile draws there (the folder, its shadow, the letters of its name), which would hide or dim it if
// the band lay behind the tile.
TEST_F(WorkspaceUnassignedLayoutsView, TheRubberBandIsDrawnInFrontOfTheTiles) {
    auto pool = makePool();
    auto* band = pool->selectionView();
    auto* grid = band->content();
    // The browsing layout's tile, alone on the second row.
    auto* tile = pool->tile(pooled[2].id);
    const QRectF tileInBand(tile->mapTo(band, QPointF(0, 0)), QSizeF(tile->size()));
    // From the empty space after it, up and left to its middle: the band's left edge runs down through the lower
    // half of its folder, the folder's shadow and its name.
    const QPointF start(tileInBand.right() + 30, tileInBand.bottom() + 4);
    ASSERT_TRUE(QRectF(band->rect()).contains(start));
    sendMouse(*grid, QEvent::MouseButtonPress, start);
    sendMouse(*grid, QEvent::MouseMove, start - QPointF(4, 4));
    sendMouse(*grid, QEvent::MouseMove, tileInBand.center());
    ASSERT_TRUE(band->selectionRect());
    EXPECT_EQ(pool->selectedBindingIDs(), (std::set<UUID>{pooled[2].id})) << "the band touches this tile alone";
    const QRectF bandInPool = band->selectionRect()->translated(band->mapTo(pool.get(), QPointF(0, 0)));
    const QRectF tileInPool(tile->mapTo(pool.get(), QPointF(0, 0)), QSizeF(tile->size()));
    // Drawn over the light backdrop, at two pixels a point.
    const QImage banding = viewPicture(*pool, false);
    sendMouse(*grid, QEvent::MouseButtonRelease, tileInBand.center());
    EXPECT_FALSE(band->selectionRect());
    // The same selection without the band.
    const QImage released = viewPicture(*pool, false);

    const QColor accent = Workspace::WorkspaceLayoutFileView::accentColor();
    const QColor backdrop = viewBackdrop(false);
    const int column = qRound(bandInPool.left() * 2);
    int drawnByTile = 0;
    int dashes = 0;
    for (int y = qRound(bandInPool.top() * 2) + 2; y < qRound(tileInPool.bottom() * 2); ++y) {
        if (nearColor(released.pixelColor(column, y), backdrop, 6)) {
            continue;
        }
        ++drawnByTile;
        dashes += nearColor(banding.pixelColor(column, y), accent, 4) ? 1 : 0;
    }
    EXPECT_GT(drawnByTile, 40) << "the edge runs down the tile";
    EXPECT_GT(dashes, drawnByTile / 3) << dashes << " of " << drawnByTile << " pixels of the tile under the edge show its dashes";
}

// A single layout's menu keeps "Move To" when no display lists a desktop for it, and draws "Delete..." in red.
TEST_F(WorkspaceUnassignedLayoutsView, TheLayoutMenuKeepsAnEmptyMoveToAndDrawsDeleteInRed) {
    // No regular desktop anywhere: the regular layout's "Move To" lists nothing.
    edited->displays[0].desktops = {TargetDesktop{UUID(), display("DISPLAY-A"), true}};
    edited->bindingRelationships.clear();
    auto pool = makePool();
    QMenu* menu = Workspace::WorkspaceLayoutMenuPresenter::makeMenu(pool.get(), pool->contextMenu(pooled[0].id));
    QAction* moveTo = nullptr;
    QAction* remove = nullptr;
    QAction* other = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Move To")) {
            moveTo = action;
        } else if (action->text() == QStringLiteral("Delete...")) {
            remove = action;
        }
    }
    ASSERT_NE(moveTo, nullptr);
    ASSERT_NE(remove, nullptr);
    ASSERT_NE(moveTo->menu(), nullptr);
    EXPECT_TRUE(moveTo->isEnabled()) << "present and enabled, though empty";
    EXPECT_TRUE(moveTo->menu()->isEnabled());
    EXPECT_TRUE(moveTo->menu()->actions().isEmpty());
    other = moveTo;

    // The rows as drawn: red label and symbol on "Delete...", none on "Move To".
    menu->adjustSize();
    const QImage drawn = menu->grab().toImage();
    const double ratio = drawn.devicePixelRatio();
    const auto reds = [&](QAction* action) {
        const QRect row = menu->actionGeometry(action);
        int count = 0;
        for (int y = qRound(row.top() * ratio); y < qRound(row.bottom() * ratio); ++y) {
            for (int x = qRound(row.left() * ratio); x < qRound(row.right() * ratio); ++x) {
                const QColor pixel = drawn.pixelColor(x, y);
                if (pixel.red() > 150 && pixel.red() > pixel.green() + 80 && pixel.red() > pixel.blue() + 80) {
                    ++count;
                }
            }
        }
        return count;
    };
    EXPECT_GT(reds(remove), 20) << "\"Delete...\" in red";
    EXPECT_EQ(reds(other), 0);
    delete menu;
}

TEST_F(WorkspaceUnassignedLayoutsView, MenuActsOnTheSelectionOrTheTileAlone) {
    auto pool = makePool();
    auto* band = pool->selectionView();
    auto* grid = band->content();
    drag(*grid, *band, QPointF(2, 2), {QPointF(6, 6), centreIn(*pool->tile(pooled[1].id), *band)});
    ASSERT_EQ(pool->selectedBindingIDs().size(), 2u);
    // Inside the selection: "Delete..." for both; outside: the single layout's menu, without "Update...".
    auto titles = [](const std::vector<WorkspaceLayoutMenuEntry>& entries) {
        std::vector<std::string> listed;
        for (const auto& entry : entries) {
            if (entry.kind != WorkspaceLayoutMenuEntry::Kind::divider) {
                listed.push_back(entry.title);
            }
        }
        return listed;
    };
    auto inside = pool->contextMenu(pooled[0].id);
    EXPECT_EQ(titles(inside->entries()), (std::vector<std::string>{"Delete..."}));
    auto outside = pool->contextMenu(pooled[2].id);
    const auto single = titles(outside->entries());
    EXPECT_EQ(std::count(single.begin(), single.end(), "Update..."), 0);
    EXPECT_EQ(std::count(single.begin(), single.end(), "Delete..."), 1);

    // The pop-up's "Delete..." asks first; Delete removes both in one write.
    onTheVirtualClock([&]() -> Concurrency::Task<void> {
        NSScriptedPresenter::Installation presenter;
        presenter->answerNextAlertWithButton("Delete");
        QMenu* menu = Workspace::WorkspaceLayoutMenuPresenter::makeMenu(pool.get(), inside);
        EXPECT_EQ(menu->actions().size(), 1);
        if (!menu->actions().empty()) {
            menu->actions()[0]->trigger();
        }
        co_await Concurrency::sleep(Concurrency::seconds(0.1));
        EXPECT_EQ(presenter->alerts().size(), 1u);
        EXPECT_EQ(edited->bindings.size(), 3u);
        delete menu;
    });
    settleViews();
    pool->setFields(pool->fields());
    EXPECT_EQ(pool->poolEntries().size(), 1u);
}

TEST_F(WorkspaceUnassignedLayoutsView, AddLayoutsOpensTheSheetForSeveralDesktops) {
    FakeAddLayoutsSheet sheet;
    auto pool = makePool();
    pool->addLayoutsButton()->click();
    ASSERT_EQ(sheet.requests.size(), 1u);
    EXPECT_TRUE(sheet.requests[0].allowsMultipleSelection);
    EXPECT_FALSE(sheet.requests[0].isUpdating);
    EXPECT_TRUE(pool->isAddingLayouts());
    pool->addLayoutsButton()->click();
    EXPECT_EQ(sheet.requests.size(), 1u) << "one sheet at a time";
    const auto added = sheet.finish({layout(display("DISPLAY-A"), {window("com.apple.Music")})});
    EXPECT_FALSE(pool->isAddingLayouts());
    pool->setFields(pool->fields());
    EXPECT_TRUE(pool->tile(added[0])) << "added layouts wait in the pool";
    EXPECT_TRUE(std::filesystem::exists(writeViewPNG(*pool, "UnassignedLayouts-light", false)));
    pool->setColorScheme(SwiftUI::ColorScheme::dark);
    EXPECT_TRUE(std::filesystem::exists(writeViewPNG(*pool, "UnassignedLayouts-dark", true)));
}

} // namespace WorkspaceUnassignedLayoutsViewTests
