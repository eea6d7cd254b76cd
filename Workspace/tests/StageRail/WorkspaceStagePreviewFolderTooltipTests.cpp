#include "Workspace/StageRail/WorkspaceStagePreviewFolderTooltip.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewProfileCard.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderGrid.hpp"
#include "Workspace/StageRail/WorkspaceStageRailPainting.hpp"
#include "Workspace/tests/StageRail/StageRailLookTesting.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QScrollBar>

namespace WorkspaceStagePreviewFolderTooltipTests {

using namespace StageRailLookTesting;
using Appearance = Simulator::Machine::Appearance;

class WorkspaceStagePreviewFolderTooltipTest : public StageRailLookTest {
protected:
    // Rests the pointer on the first folder of `card` until its tooltip shows; its panel, or none.
    Task<std::shared_ptr<NSPanel>> restOnFolder(WorkspaceStagePreviewProfileCard* card) {
        auto* grid = card->folderGrid();
        if (!grid || grid->fields().folders.empty()) {
            co_return nullptr;
        }
        const auto& folder = grid->fields().folders.front();
        auto* tile = grid->tileOf(folder.id);
        moveOnto(tile, QRectF(tile->rect()).center());
        co_await settle(0.4);
        auto* anchor = grid->tooltipOf(folder.id);
        co_return anchor ? anchor->panel() : nullptr;
    }
};

// The rail stays in its own (dark) scheme; the tooltip takes the appearance the person picked for the Mac, as the
// folder's window has it: the regular material with primary and secondary text of that appearance.
TEST_F(WorkspaceStagePreviewFolderTooltipTest, TakesTheAppearanceOfItsAnchorsWindow) {
    store->setProfiles({lookProfile("Mail")}, false);
    for (const auto appearance : {Appearance::light, Appearance::dark}) {
        const bool dark = appearance == Appearance::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        machine->setAppearance(appearance);
        pickRailScheme(SwiftUI::ColorScheme::dark);
        run(controller, [&]() -> Task<void> {
            co_await showRail(controller);
            auto* rail = railView(*controller);
            CO_ASSERT_TRUE(rail && rail->cards().size() == 1u);
            const auto panel = co_await restOnFolder(rail->cards().front());
            CO_ASSERT_TRUE(panel && panel->isVisible());
            const QImage image = NSWindowImage(*panel, pictureScale);
            image.save(QString::fromStdString(outputPath(std::string("StageRail-tooltip-look-") +
                                                          (dark ? "dark" : "light") + ".png")));
            auto* content = NSWindowContentView(*panel);
            CO_ASSERT_TRUE(content);
            const double height = content->height();
            const double width = content->width();
            // The plate beside the text, then each line's ink against it.
            const QColor plate = image.pixelColor(SymbolPictures::rectInWindowPicture(*panel, *content, QRectF(width - 3, height / 2, 1, 1), pictureScale).topLeft());
            if (dark) {
                EXPECT_LE(qGray(plate.rgb()), 80) << "the dark material";
            } else {
                EXPECT_GE(qGray(plate.rgb()), 200) << "the light material";
            }
            const QFontMetricsF metrics(StageRailPainting::systemFont(11));
            const QRectF first(8, 5, width - 16, metrics.height());
            const QRectF second(8, 5 + metrics.height() + 2, width - 16, metrics.height());
            const QColor display = SymbolPictures::inkColour(image, SymbolPictures::rectInWindowPicture(*panel, *content, first, pictureScale), plate);
            const QColor desktop = SymbolPictures::inkColour(image, SymbolPictures::rectInWindowPicture(*panel, *content, second, pictureScale), plate);
            if (dark) {
                EXPECT_GE(qGray(display.rgb()), 180) << "light primary text";
            } else {
                EXPECT_LE(qGray(display.rgb()), 80) << "dark primary text";
            }
            EXPECT_LT(SymbolPictures::colourDistance(desktop, plate), SymbolPictures::colourDistance(display, plate))
                << "the desktop's name in the secondary colour";
            EXPECT_GT(SymbolPictures::colourDistance(desktop, plate), 40);
            controller->releaseVisibilityHold(holdKey);
            co_await settle(1);
        });
    }
    machine->setAppearance(Appearance::light);
}

// A folder half scrolled out of the rail's list: the pointer over its hidden half brings no tooltip (and takes a
// shown one away), over its visible half it does.
TEST_F(WorkspaceStagePreviewFolderTooltipTest, ShowsOnlyWhereTheFolderIsInView) {
    std::vector<WorkspaceProfile> profiles;
    for (int index = 0; index < 10; ++index) {
        profiles.push_back(lookProfile("Profile " + std::to_string(index)));
    }
    store->setProfiles(profiles, false);
    run(controller, [&]() -> Task<void> {
        co_await showRail(controller);
        auto* rail = railView(*controller);
        CO_ASSERT_TRUE(rail && rail->scrollView());
        auto* scroll = rail->scrollView();
        auto* viewport = scroll->viewport();
        // The first folder below the list's visible part, scrolled to show its top 10 points.
        WorkspaceStagePreviewFolderTooltip* anchor = nullptr;
        for (auto* card : rail->cards()) {
            auto* grid = card->folderGrid();
            auto* candidate = grid ? grid->tooltipOf(grid->fields().folders.front().id) : nullptr;
            if (candidate && candidate->mapTo(viewport, QPoint(0, 0)).y() >= viewport->height()) {
                anchor = candidate;
                break;
            }
        }
        CO_ASSERT_TRUE(anchor);
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(bar->value() + anchor->mapTo(viewport, QPoint(0, 0)).y() - (viewport->height() - 10));
        co_await settle(0.05);
        CO_ASSERT_EQ(anchor->mapTo(viewport, QPoint(0, 0)).y(), viewport->height() - 10);

        const auto& panel = *controller->panel();
        const QPointF hidden(anchor->width() / 2.0, 30);
        const QPointF shown(anchor->width() / 2.0, 5);
        machine->input().movePointer(serverPoint(panel, anchor, shown));
        co_await settle(0.01);
        anchor->show("Display", "Desktop 1", appKitPoint(panel, anchor, shown));
        EXPECT_TRUE(anchor->panel() && anchor->panel()->isVisible()) << "over the folder's visible top";
        machine->input().movePointer(serverPoint(panel, anchor, hidden));
        co_await settle(0.01);
        const auto wasShown = anchor->panel();
        anchor->show("Display", "Desktop 1", appKitPoint(panel, anchor, hidden));
        EXPECT_FALSE(anchor->panel()) << "the pointer is where the folder is scrolled away";
        EXPECT_FALSE(wasShown && wasShown->isVisible()) << "the shown one is taken away";
        controller->releaseVisibilityHold(holdKey);
    });
}

} // namespace WorkspaceStagePreviewFolderTooltipTests
