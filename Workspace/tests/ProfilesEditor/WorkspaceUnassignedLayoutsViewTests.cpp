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

// The band lies in front of the tiles: over a tile it tints the tile with its fill and draws its dashed edge.
TEST_F(WorkspaceUnassignedLayoutsView, TheRubberBandIsDrawnInFrontOfTheTiles) {
    auto pool = makePool();
    auto* band = pool->selectionView();
    auto* grid = band->content();
    auto* tile = pool->tile(pooled[1].id);
    const QPointF corner(2, 2);
    // From the empty corner to the middle of the second tile: its upper left quarter lies under the band.
    sendMouse(*grid, QEvent::MouseButtonPress, corner);
    sendMouse(*grid, QEvent::MouseMove, corner + QPointF(4, 4));
    sendMouse(*grid, QEvent::MouseMove, centreIn(*tile, *band));
    ASSERT_TRUE(band->selectionRect());
    const QRectF bandF = band->selectionRect()->translated(band->mapTo(pool.get(), QPointF(0, 0)));
    const QRect bandRect = bandF.toRect();
    const QRect tileRect(tile->mapTo(pool.get(), QPoint(0, 0)), tile->size());
    // Drawn over the light backdrop, at two pixels a point.
    const QImage banding = viewPicture(*pool, false);
    sendMouse(*grid, QEvent::MouseButtonRelease, centreIn(*tile, *band));
    EXPECT_FALSE(band->selectionRect());
    // The same selection without the band.
    const QImage released = viewPicture(*pool, false);

    const QColor accent = Workspace::WorkspaceLayoutFileView::accentColor();
    const auto tinted = [&](QColor under) {
        return QColor::fromRgbF(under.redF() * 0.9f + accent.redF() * 0.1f, under.greenF() * 0.9f + accent.greenF() * 0.1f,
                                under.blueF() * 0.9f + accent.blueF() * 0.1f);
    };
    const auto close = [](QColor a, QColor b, int tolerance) {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    };
    // Inside both, clear of the band's edge: the tile shows through the band's 10 % accent fill, wherever such a
    // tint can be seen (the selected folder is in the accent colour itself).
    const QRect inside = bandRect.intersected(tileRect).adjusted(3, 3, -3, -3);
    ASSERT_GT(inside.width() * inside.height(), 100);
    int covered = 0;
    int visible = 0;
    for (int y = inside.top() * 2; y <= inside.bottom() * 2; ++y) {
        for (int x = inside.left() * 2; x <= inside.right() * 2; ++x) {
            const QColor under = released.pixelColor(x, y);
            if (close(under, tinted(under), 4)) {
                continue;
            }
            ++visible;
            if (close(banding.pixelColor(x, y), tinted(under), 3)) {
                ++covered;
            }
        }
    }
    EXPECT_GT(visible, 20);
    EXPECT_GT(covered, visible * 3 / 4) << covered << " of " << visible << " tile pixels tinted by the band";
    // The dashed edge crosses the tile: accent pixels on the band's bottom edge over the tile.
    int dashes = 0;
    // The 1-point edge along the band's bottom, two pixels high, centred on the rectangle's bottom.
    const int edge = qRound(bandF.bottom() * 2) - 1;
    for (int x = (tileRect.left() + 1) * 2; x < qRound(bandF.right() * 2) - 2; ++x) {
        if (close(banding.pixelColor(x, edge), accent, 40) && !close(released.pixelColor(x, edge), accent, 40)) {
            ++dashes;
        }
    }
    EXPECT_GE(dashes, 5) << "the band's outline over the tile";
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
