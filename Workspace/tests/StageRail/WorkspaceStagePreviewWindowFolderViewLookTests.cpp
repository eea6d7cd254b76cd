#include "Workspace/StageRail/WorkspaceStagePreviewProfileCard.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderView.hpp"
#include "Workspace/tests/StageRail/StageRailLookTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceStagePreviewWindowFolderViewLookTests {

using namespace StageRailLookTesting;

class WorkspaceStagePreviewWindowFolderViewLookTest : public StageRailLookTest {};

// A desktop without windows shows "app.dashed" in the secondary colour at 0.55: over the tile's material its ink
// is the ground moved 0.55 × 0.55 of the way to white (the tiles draw dark in either rail), not the primary's
// 0.85 × 0.55.
TEST_F(WorkspaceStagePreviewWindowFolderViewLookTest, ThePlaceholderIsDrawnInTheSecondaryColour) {
    auto empty = lookProfile("Empty", 0);
    empty.restoreMode = WorkspaceRestoreMode::full;
    store->setProfiles({empty}, false);
    for (const auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme));
        pickRailScheme(scheme);
        run(controller, [&]() -> Task<void> {
            co_await showRail(controller);
            auto* rail = railView(*controller);
            CO_ASSERT_TRUE(rail && rail->cards().size() == 1u);
            const auto tiles = SymbolPictures::widgetsOfType<WorkspaceStagePreviewWindowFolderView>(*rail->cards().front());
            CO_ASSERT_EQ(tiles.size(), 1u);
            auto* tile = tiles.front();
            const QImage image = picture();
            const double side = tile->iconLayout().iconSide - 4;
            const double offset = (tile->width() - side) / 2;
            // The ground just inside the tile's corner, clear of the symbol.
            const QColor ground = at(image, *tile, QPointF(3, tile->height() / 2.0));
            const QColor ink = SymbolPictures::inkColour(image, inPicture(*tile, QRectF(offset, offset, side, side)), ground);
            const double lift = (qGray(ink.rgb()) - qGray(ground.rgb())) / double(255 - qGray(ground.rgb()));
            EXPECT_NEAR(lift, 0.55 * 0.55, 0.06) << "ground " << qGray(ground.rgb()) << ", ink " << qGray(ink.rgb());
            controller->releaseVisibilityHold(holdKey);
            co_await settle(1);
        });
    }
}

} // namespace WorkspaceStagePreviewWindowFolderViewLookTests
