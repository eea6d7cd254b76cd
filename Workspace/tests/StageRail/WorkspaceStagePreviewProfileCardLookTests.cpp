#include "Workspace/StageRail/WorkspaceStagePreviewProfileCard.hpp"
#include "Workspace/tests/StageRail/StageRailLookTesting.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace WorkspaceStagePreviewProfileCardLookTests {

using namespace StageRailLookTesting;

class WorkspaceStagePreviewProfileCardLookTest : public StageRailLookTest {};

// The card's outermost columns, between the cell and the tiles: the plate's hairline edge lies on the card's own
// edge, and hovering lights the columns next to it, with the accent in the light rail and the quaternary fill in
// the dark one.
TEST_F(WorkspaceStagePreviewProfileCardLookTest, TheHighlightAndThePlateSpanTheCardsWholeWidthInEitherScheme) {
    store->setProfiles({lookProfile("Mail"), lookProfile("Code", 3)}, false);
    for (const auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme));
        pickRailScheme(scheme);
        run(controller, [&]() -> Task<void> {
            co_await showRail(controller);
            auto* rail = railView(*controller);
            CO_ASSERT_TRUE(rail && rail->cards().size() == 2u);
            EXPECT_EQ(rail->colorScheme(), scheme);
            auto* card = rail->cards().front();
            auto* grid = card->folderGrid();
            CO_ASSERT_TRUE(grid);
            // Between the cell and the tiles, where only the card's layers draw.
            const double y = grid->mapTo(card, QPoint(0, 0)).y() - 6;
            const double right = card->width();
            struct Column {
                QPointF hairline, inside, outside;
            };
            const std::vector<Column> columns{{QPointF(0.1, y), QPointF(0.75, y), QPointF(-1.5, y)},
                                              {QPointF(right - 0.1, y), QPointF(right - 0.75, y), QPointF(right + 1.5, y)}};
            const QImage resting = picture();
            co_await hover(card);
            CO_ASSERT_TRUE(card->isHovered());
            const QImage hovered = picture();
            resting.save(QString::fromStdString(outputPath("StageRail-card-edge-" + schemeName(scheme) + ".png")));
            hovered.save(QString::fromStdString(outputPath("StageRail-card-edge-hovered-" + schemeName(scheme) + ".png")));
            for (const auto& [hairline, edge, outside] : columns) {
                SCOPED_TRACE(edge.x());
                const QColor strip = at(resting, *card, outside);
                const QColor plate = at(resting, *card, edge);
                const QColor lit = at(hovered, *card, edge);
                EXPECT_GE(SymbolPictures::colourDistance(at(resting, *card, hairline), strip), 14)
                    << "the plate's edge on the card's edge";
                EXPECT_EQ(at(hovered, *card, outside), strip) << "nothing is lit beside the card";
                if (scheme == SwiftUI::ColorScheme::light) {
                    EXPECT_GE(blueLean(lit) - blueLean(plate), 8) << "the accent under the glass";
                } else {
                    EXPECT_GE(qGray(lit.rgb()) - qGray(plate.rgb()), 2) << "the quaternary fill under the glass";
                    EXPECT_LE(std::abs(blueLean(lit) - blueLean(plate)), 2) << "no accent in the dark rail";
                }
            }
            controller->releaseVisibilityHold(holdKey);
            co_await settle(1);
        });
    }
}

} // namespace WorkspaceStagePreviewProfileCardLookTests
