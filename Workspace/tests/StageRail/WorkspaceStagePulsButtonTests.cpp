#include "Workspace/StageRail/WorkspaceStagePulsButton.hpp"
#include "Workspace/StageRail/WorkspaceStageRailPainting.hpp"
#include "Workspace/tests/StageRail/StageRailLookTesting.hpp"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <cmath>
#include <map>

namespace WorkspaceStagePulsButtonTests {

using namespace StageRailLookTesting;

class WorkspaceStagePulsButtonTest : public StageRailLookTest {};

// Along a vertical rail and a horizontal one, in a light rail and a dark one: the capsule's glass is the rail's,
// the "+" stays light, and hovering lays the accent under the glass.
TEST_F(WorkspaceStagePulsButtonTest, TheGlassIsTheRailsTheContentIsLightAndHoverShowsTheAccent) {
    store->setProfiles({lookProfile("Mail")}, false);
    for (const auto edge : {Edge::left, Edge::bottom}) {
        const bool vertical = edge == Edge::left;
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        std::map<SwiftUI::ColorScheme, QColor> grounds;
        for (const auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
            SCOPED_TRACE(schemeName(scheme));
            pickRailScheme(scheme);
            pickEdge(edge);
            run(controller, [&]() -> Task<void> {
                co_await showRail(controller);
                auto* rail = railView(*controller);
                CO_ASSERT_TRUE(rail && rail->createButton());
                auto* button = rail->createButton();
                const double width = button->width();
                const double height = button->height();
                if (!vertical) {
                    EXPECT_EQ(button->size(), QSize(30, 30));
                }
                // Inside the capsule, clear of the glyphs.
                const QPointF ground = vertical ? QPointF(width - 5, height / 2) : QPointF(4, height / 2);
                const QImage resting = picture();
                grounds[scheme] = at(resting, *button, ground);
                const QRectF symbol = vertical ? QRectF(12, height / 2 - 6, 12, 12) : QRectF(5, 5, 20, 20);
                const QColor ink = SymbolPictures::inkColour(resting, inPicture(*button, symbol), grounds[scheme]);
                EXPECT_GT(qGray(ink.rgb()), qGray(grounds[scheme].rgb())) << "a light \"+\"";
                EXPECT_GE(qGray(ink.rgb()), 200) << "a light \"+\"";

                co_await hover(button);
                CO_ASSERT_TRUE(button->isHovered());
                const QColor lit = at(picture(), *button, ground);
                EXPECT_GE(blueLean(lit) - blueLean(grounds[scheme]), 8) << "the accent under the glass";
                controller->releaseVisibilityHold(holdKey);
                co_await settle(1);
            });
        }
        EXPECT_GE(qGray(grounds[SwiftUI::ColorScheme::light].rgb()), qGray(grounds[SwiftUI::ColorScheme::dark].rgb()) + 60)
            << "light glass in the light rail, dark glass in the dark one";
    }
}

// "Create workspace" is set in the body font the rail's texts inherit: its ink spans the 13-pt text.
TEST_F(WorkspaceStagePulsButtonTest, TheCaptionIsInTheBodyFont) {
    store->setProfiles({lookProfile("Mail")}, false);
    pickRailScheme(SwiftUI::ColorScheme::dark);
    run(controller, [&]() -> Task<void> {
        co_await showRail(controller);
        auto* rail = railView(*controller);
        CO_ASSERT_TRUE(rail && rail->createButton());
        auto* button = rail->createButton();
        const QImage image = picture();
        const QColor ground = at(image, *button, QPointF(button->width() - 5, button->height() / 2.0));
        // From past the symbol to the capsule's end.
        const QRect box = inPicture(*button, QRectF(26, 2, button->width() - 28, button->height() - 4));
        const int farthest = SymbolPictures::colourDistance(SymbolPictures::inkColour(image, box, ground), ground);
        int first = -1, last = -1;
        for (int x = box.left(); x <= box.right(); ++x) {
            for (int y = box.top(); y <= box.bottom(); ++y) {
                if (SymbolPictures::colourDistance(image.pixelColor(x, y), ground) * 2 >= farthest) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
            }
        }
        CO_ASSERT_TRUE(first >= 0);
        const double span = (last - first + 1) / pictureScale;
        const QString caption = QStringLiteral("Create workspace");
        const double body = QFontMetricsF(StageRailPainting::systemFont(13)).horizontalAdvance(caption);
        const double smaller = QFontMetricsF(StageRailPainting::systemFont(12)).horizontalAdvance(caption);
        EXPECT_LT(std::abs(span - body), (body - smaller) / 2) << "spans " << span << " of " << body;
        controller->releaseVisibilityHold(holdKey);
    });
}

} // namespace WorkspaceStagePulsButtonTests
