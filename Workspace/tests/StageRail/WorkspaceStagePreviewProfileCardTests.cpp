#include "Workspace/StageRail/WorkspaceStagePreviewProfileCard.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderGrid.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderView.hpp"
#include "Workspace/tests/StageRail/StageRailViewTesting.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSEvent.hpp"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace WorkspaceStagePreviewProfileCardTests {

using namespace Workspace;
using namespace WorkspaceTesting;
using namespace StageRailViewTesting;
using Grid = WorkspaceStagePreviewWindowFolderGrid;

// A profile in full mode with `desktops` regular desktops on display A, each with one recorded window.
WorkspaceProfile cardProfile(int desktops) {
    auto profile = emptyProfile("Card");
    profile.restoreMode = WorkspaceRestoreMode::full;
    TargetDisplay target{display("DISPLAY-A"), {}};
    for (int index = 0; index < desktops; ++index) {
        target.desktops.push_back(TargetDesktop{Foundation::UUID(), target.display, false});
    }
    profile.displays.push_back(target);
    for (const auto& desktop : target.desktops) {
        auto binding = layout(target.display, {window("com.app.a")});
        profile.bindings.push_back(binding);
        profile.bindingRelationships.push_back({binding.id, desktop.id});
    }
    return profile;
}

TEST(WorkspaceStagePreviewProfileCard, FolderSizeSnapsToDevicePixels) {
    struct Case {
        double cardWidth, scale, expected;
    };
    for (const auto& test : std::vector<Case>{{170, 2, 50}, {171, 2, 50}, {174, 2, 51}, {172, 3, 152.0 / 3}, {10, 2, 0}}) {
        EXPECT_DOUBLE_EQ(stageCardFolderSize(test.cardWidth, test.scale), test.expected) << test.cardWidth;
    }
}

// A card alone in a panel of its own on display A, selecting into a counter; menus hold the test's controller.
class WorkspaceStagePreviewProfileCardTest : public StageRailViewTest {
protected:
    WorkspaceStagePreviewProfileCardTest() { WorkspaceStageContextMenuView::setRailControllerForTesting(controller); }
    ~WorkspaceStagePreviewProfileCardTest() override {
        if (panel) {
            panel->orderOut();
        }
        WorkspaceStageContextMenuView::setRailControllerForTesting(nullptr);
    }

    WorkspaceStagePreviewProfileCard* makeCard(WorkspaceProfile profile,
                                               SwiftUI::ColorScheme scheme = SwiftUI::ColorScheme::dark) {
        if (panel) {
            panel->orderOut();
        }
        WorkspaceStagePreviewProfileCard::Fields fields;
        fields.colorScheme = scheme;
        fields.store = store;
        fields.profile = std::move(profile);
        fields.select = [this] { ++selected; };
        auto* card = new WorkspaceStagePreviewProfileCard(std::move(fields));
        card->adjustSize();
        panel = NSPanel::make(CGRectMake(300, 300, card->width(), card->height()), NSWindowStyleMaskNonactivatingPanel);
        panel->setContent(std::make_shared<WidgetWindowContent>(card));
        panel->orderFrontRegardless();
        return card;
    }
    CGPoint cardCentre(WorkspaceStagePreviewProfileCard* card) const {
        return serverPoint(*panel, card, QRectF(card->rect()).center());
    }

    std::shared_ptr<WorkspacePreviewWindowController> controller = WorkspacePreviewWindowController::make();
    std::shared_ptr<NSPanel> panel;
    int selected = 0;
};

TEST_F(WorkspaceStagePreviewProfileCardTest, ARightClickOrAControlClickOpensTheMenuAndAClickSelectsOnce) {
    run(controller, [this]() -> Task<void> {
        auto* card = makeCard(cardProfile(4));
        EXPECT_EQ(card->folderGrid()->fields().folderSize, 50) << "170 pt wide at scale 2";
        EXPECT_EQ(card->width(), 190);
        const CGPoint centre = cardCentre(card);
        // A right click opens the menu (holding the rail) and selects nothing.
        machine->input().click(centre, 1);
        co_await settle();
        auto menu = card->contextMenu()->menu();
        EXPECT_TRUE(menu->isTracking());
        EXPECT_EQ(selected, 0);
        EXPECT_TRUE(controller->visibilityHoldKeys().count(card->contextMenu()->visibilityKey()));
        EXPECT_EQ(menu->numberOfItems(), 3);
        EXPECT_TRUE(menu->itemAtIndex(1) && menu->itemAtIndex(1)->isSeparatorItem());
        // The open menu keeps the rail in while the pointer goes far from it; closing it lets the rail go.
        machine->input().movePointer(CGPointMake(1000, 450));
        co_await settle(1);
        EXPECT_TRUE(controller->viewModel()->isVisible());
        menu->cancelTracking();
        co_await settle();
        EXPECT_FALSE(menu->isTracking());
        EXPECT_FALSE(controller->isHeldVisible()) << "closing the menu releases its key";
        co_await settle(1);
        EXPECT_FALSE(controller->viewModel()->isVisible());

        // A plain click selects once.
        co_await settle(1);
        machine->input().click(centre);
        co_await settle();
        EXPECT_EQ(selected, 1);

        // A left click with Control held on the keyboard opens the menu too, and selects nothing.
        co_await settle(1);
        constexpr std::uint16_t controlKey = 0x3B;
        machine->keyboard().pressKey(controlKey, NSEventModifierFlagControl);
        machine->input().click(centre);
        machine->keyboard().releaseKey(controlKey);
        co_await settle();
        EXPECT_TRUE(menu->isTracking());
        EXPECT_EQ(selected, 1);
        EXPECT_TRUE(controller->visibilityHoldKeys().count(card->contextMenu()->visibilityKey()));
        menu->cancelTracking();
        co_await settle();
        EXPECT_FALSE(controller->isHeldVisible());
    });
}

TEST_F(WorkspaceStagePreviewProfileCardTest, RemovingTheCardWithItsMenuOpenReleasesTheHold) {
    run(controller, [this]() -> Task<void> {
        auto* card = makeCard(cardProfile(1));
        machine->input().click(cardCentre(card), 1);
        co_await settle();
        auto menu = card->contextMenu()->menu();
        EXPECT_TRUE(menu->isTracking());
        EXPECT_TRUE(controller->isHeldVisible());
        panel->setContent(nullptr);
        co_await settle();
        EXPECT_FALSE(menu->isTracking()) << "the menu closed with its card";
        EXPECT_FALSE(controller->isHeldVisible());
    });
}

TEST_F(WorkspaceStagePreviewProfileCardTest, TheMaterialLiesUnderTheGlassAndTheContentOverBoth) {
    run(controller, [this]() -> Task<void> {
        const QColor desktop(200, 90, 40);
        std::vector<QRgb> plates;
        for (const auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
            const bool light = scheme == SwiftUI::ColorScheme::light;
            SCOPED_TRACE(light ? "light" : "dark");
            auto* card = makeCard(cardProfile(4), scheme);
            co_await settle();
            auto* material = card->material();
            auto* glass = card->glass();
            EXPECT_TRUE(material && glass);
            if (!material || !glass) {
                co_return;
            }
            // Children stack back to front in list order: the material, the glass, then the cell and the tiles.
            std::vector<const QWidget*> layers;
            for (const auto* child : card->children()) {
                if (child->isWidgetType()) {
                    layers.push_back(static_cast<const QWidget*>(child));
                }
            }
            const auto at = [&](const QWidget* child) {
                return std::find(layers.begin(), layers.end(), child) - layers.begin();
            };
            EXPECT_LT(at(material), at(glass));
            const auto cell = std::find_if(layers.begin(), layers.end(), [](const QWidget* layer) {
                return dynamic_cast<const ProfileBriefCellView*>(layer) != nullptr;
            });
            EXPECT_LT(at(glass), cell - layers.begin());
            EXPECT_LT(at(glass), at(card->folderGrid()->parentWidget()));
            EXPECT_EQ(QRectF(material->geometry()), card->plateRect());
            EXPECT_EQ(glass->geometry(), card->rect());
            EXPECT_TRUE(material->testAttribute(Qt::WA_TransparentForMouseEvents));
            EXPECT_TRUE(glass->testAttribute(Qt::WA_TransparentForMouseEvents));
            EXPECT_DOUBLE_EQ(material->saturation(), 0.9);
            EXPECT_DOUBLE_EQ(material->blurRadius(), 5);
            EXPECT_DOUBLE_EQ(material->brightness(), 0);
            EXPECT_DOUBLE_EQ(material->bleedAmount(), 4);
            EXPECT_DOUBLE_EQ(material->cornerRadius(), 12);
            EXPECT_EQ(material->cornerMask(), 15u);
            EXPECT_DOUBLE_EQ(material->scale(), 1);
            EXPECT_FALSE(material->isContentView());

            // A point on the plate beside the content: the glass shows there, and none of it is the card's own
            // paint, which draws only the highlight beneath the material.
            const QPoint plate(5, card->height() / 2);
            const auto picture = [&](const std::string& name) {
                QImage image(card->size(), QImage::Format_ARGB32_Premultiplied);
                image.fill(desktop);
                card->render(&image, QPoint(), QRegion(card->rect()), QWidget::DrawChildren);
                if (!name.empty()) {
                    image.save(QString::fromStdString(outputPath(name)));
                }
                return image;
            };
            const QRgb whole = picture(std::string("StageRail-card-") + (light ? "light" : "dark") + ".png")
                                   .pixel(plate);
            EXPECT_NE(whole, desktop.rgb()) << "the glass covers the desktop";
            plates.push_back(whole);
            material->hide();
            glass->hide();
            EXPECT_EQ(picture("").pixel(plate), desktop.rgb()) << "the card itself paints no glass";
            material->show();
            glass->show();
        }
        if (plates.size() == 2) {
            EXPECT_GT(qGray(plates[0]), qGray(plates[1])) << "light glass is lighter than dark glass";
        }
    });
}

// The grid alone (the tooltip's panel needs a window; its states do not).
class WorkspaceStagePreviewWindowFolderGridTest : public StageRailViewTest {
protected:
    Grid* makeGrid(int count) {
        Grid::Fields fields;
        for (const auto& folder : stageFolders(cardProfile(count))) {
            fields.folders.push_back(folder);
        }
        grid = std::make_unique<Grid>(std::move(fields));
        return grid.get();
    }
    void moveTo(double x, double y) {
        pointAt(x, y);
        NSEvent::Fields fields;
        fields.type = NSEventTypeMouseMoved;
        fields.location = CGPointMake(x, y);
        grid->handlePointerEvent(NSEvent(fields));
    }
    std::optional<CGPoint> tooltipAt() const {
        return grid->tooltip() ? std::optional(grid->tooltip()->location) : std::nullopt;
    }
    std::unique_ptr<Grid> grid;
};

TEST_F(WorkspaceStagePreviewWindowFolderGridTest, RowsAndDisabledTiles) {
    auto* made = makeGrid(7);
    EXPECT_EQ(made->sizeHint(), QSize(3 * 50 + 2 * 6, 3 * 50 + 2 * 8)) << "rows of 3, 3 and 1";
    const auto folders = made->fields().folders;
    Grid::Fields fields = made->fields();
    fields.assignedBindingIDs = std::set<Foundation::UUID>{};
    Grid none(fields);
    EXPECT_TRUE(none.isDisabled(folders[0])) << "an empty set disables every tile with a layout";
    auto withoutLayout = folders[0];
    withoutLayout.binding.reset();
    EXPECT_FALSE(none.isDisabled(withoutLayout));
    EXPECT_FALSE(made->isDisabled(folders[0])) << "no set: nothing disabled";
    fields.assignedBindingIDs = std::set<Foundation::UUID>{folders[0].binding->id};
    Grid one(fields);
    EXPECT_FALSE(one.isDisabled(folders[0]));
    EXPECT_TRUE(one.isDisabled(folders[1]));
}

TEST_F(WorkspaceStagePreviewWindowFolderGridTest, TooltipTimingOnTheVirtualClock) {
    run(WorkspacePreviewWindowController::make(), [this]() -> Task<void> {
        auto* made = makeGrid(2);
        const auto a = made->fields().folders[0];
        const auto b = made->fields().folders[1];
        pointAt(100, 100);
        made->updateHover(true, a);
        co_await settle(0.29);
        EXPECT_FALSE(made->tooltip());
        co_await settle(0.02);
        EXPECT_EQ(tooltipAt().value_or(CGPointZero).x, 100) << "0.3 s later, at the pointer";

        moveTo(103, 100);
        co_await settle(0.01);
        EXPECT_TRUE(made->tooltip()) << "4 pt or less changes nothing";
        moveTo(105, 100);
        EXPECT_FALSE(made->tooltip()) << "more than 4 pt hides it";
        co_await settle(0.31);
        EXPECT_EQ(tooltipAt().value_or(CGPointZero).x, 105) << "and shows it again where the pointer rests";

        // Straight onto the neighbour, with A's leave arriving late.
        made->updateHover(true, b);
        made->updateHover(false, a);
        EXPECT_TRUE(made->hover() && made->hover()->folderID == b.id);
        co_await settle(0.31);
        EXPECT_TRUE(made->tooltip() && made->tooltip()->folderID == b.id);

        // A click anywhere, through the machine, forgets the folder; moves afterwards do nothing.
        machine->input().click(CGPointMake(1000, 100));
        co_await settle();
        EXPECT_FALSE(made->hover());
        EXPECT_FALSE(made->tooltip());
        moveTo(300, 300);
        co_await settle(0.5);
        EXPECT_FALSE(made->tooltip());
        grid.reset();
    });
}

// The tile's background is its material, drawn into the tile's picture, so a disabled tile greys it too.
class WorkspaceStagePreviewWindowFolderViewTest : public StageRailViewTest {};

TEST_F(WorkspaceStagePreviewWindowFolderViewTest, TheMaterialIsTheTintedBackgroundAndGreysWithTheTile) {
    WorkspaceStagePreviewWindowFolderView::Fields fields;
    fields.folderSize = 60;
    fields.tintColor = SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 0.9, 0.1, 0.1, 1);
    WorkspaceStagePreviewWindowFolderView tile(fields);
    auto* material = tile.material();
    ASSERT_NE(material, nullptr);
    EXPECT_FALSE(material->isVisibleTo(&tile)) << "drawn only through the tile's picture";
    EXPECT_EQ(material->geometry(), tile.rect());
    EXPECT_DOUBLE_EQ(material->cornerRadius(), 14);
    EXPECT_DOUBLE_EQ(material->saturation(), 1.2);
    EXPECT_DOUBLE_EQ(material->brightness(), 0.16);
    EXPECT_DOUBLE_EQ(material->blurRadius(), 4);
    EXPECT_DOUBLE_EQ(material->bleedAmount(), 4);
    EXPECT_DOUBLE_EQ(material->scale(), 1);

    // Beside the placeholder, on the material only.
    const QPoint edge(30, 3);
    const auto pixel = [&] {
        QImage picture(tile.size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        tile.render(&picture, QPoint(), QRegion(tile.rect()), QWidget::DrawChildren);
        return picture.pixel(edge);
    };
    const QRgb tinted = pixel();
    EXPECT_GT(qAlpha(tinted), 0);
    EXPECT_GT(qRed(tinted), qGreen(tinted) + 60) << "the material carries the full tint";
    EXPECT_EQ(qAlpha(pixel()), qAlpha(tinted)) << "the same picture again";

    fields.isDisabled = true;
    tile.setFields(fields);
    const QRgb disabled = pixel();
    EXPECT_GT(qAlpha(disabled), 0);
    EXPECT_NEAR(qRed(disabled), qGreen(disabled), 2) << "grey, the material included";
    EXPECT_NEAR(qAlpha(disabled), qAlpha(tinted) / 2, 2) << "half transparent";

    fields.isDisabled = false;
    fields.tintColor.reset();
    tile.setFields(fields);
    EXPECT_GT(qAlpha(pixel()), 0) << "without a tint the material still shows its veil";
}

TEST(WorkspaceStagePreviewWindowFolderGrid, DesktopLabels) {
    WorkspaceStageFolder folder;
    folder.desktopIndex = 2;
    EXPECT_EQ(WorkspaceStagePreviewWindowFolderGrid::desktopLabel(folder), "Desktop 3");
    folder.isFullScreen = true;
    EXPECT_EQ(WorkspaceStagePreviewWindowFolderGrid::desktopLabel(folder), "Full Screen");
}

} // namespace WorkspaceStagePreviewProfileCardTests
