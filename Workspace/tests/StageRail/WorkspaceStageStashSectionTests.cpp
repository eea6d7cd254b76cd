#include "Workspace/StageRail/WorkspaceStageStashSection.hpp"
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/tests/StageRail/StageRailLookTesting.hpp"

#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Utils/Views/HoverAwareView.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace WorkspaceStageStashSectionTests {

using namespace StageRailLookTesting;

class WorkspaceStageStashSectionTest : public StageRailLookTest {
protected:
    void stash() {
        store->applyStashedWorkspace(StashedWorkspace{lookProfile("Stashed", 3), "Back after lunch", Foundation::Date::now()});
    }
};

// Back to front: the material, the plate (glass, accent fill, dashed edge), then the content; the material and the
// plate cover the whole card and take no clicks, and hovering emphasises the fill out to the card's edge.
TEST_F(WorkspaceStageStashSectionTest, TheCardsLayersStartWithTheMaterial) {
    store->setProfiles({lookProfile("Mail")}, false);
    stash();
    for (const auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme));
        pickRailScheme(scheme);
        run(controller, [&]() -> Task<void> {
            co_await showRail(controller);
            auto* rail = railView(*controller);
            CO_ASSERT_TRUE(rail && rail->stashSection() && rail->stashSection()->card());
            auto* card = rail->stashSection()->card();
            auto* material = card->material();
            auto* plate = card->plate();
            CO_ASSERT_TRUE(material && plate);
            std::vector<const QWidget*> layers;
            for (const auto* child : card->children()) {
                if (child->isWidgetType()) {
                    layers.push_back(static_cast<const QWidget*>(child));
                }
            }
            const auto materialAt = std::find(layers.begin(), layers.end(), material);
            CO_ASSERT_TRUE(materialAt != layers.end() && materialAt + 1 != layers.end());
            EXPECT_EQ(*(materialAt + 1), plate) << "the plate right over the material";
            // Beneath the material only the pointer tracking, which draws nothing.
            for (auto layer = layers.begin(); layer != materialAt; ++layer) {
                EXPECT_TRUE(dynamic_cast<const Utils::NSHoverAwareView*>(*layer)) << "nothing under the material";
            }
            for (const auto* layer : {static_cast<const QWidget*>(material), static_cast<const QWidget*>(plate)}) {
                EXPECT_EQ(layer->geometry(), card->rect());
                EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
            }
            EXPECT_DOUBLE_EQ(material->saturation(), 0.9);
            EXPECT_DOUBLE_EQ(material->brightness(), 0);
            EXPECT_DOUBLE_EQ(material->blurRadius(), 5);
            EXPECT_DOUBLE_EQ(material->bleedAmount(), 4);
            EXPECT_DOUBLE_EQ(material->cornerRadius(), 12);
            EXPECT_EQ(material->cornerMask(), 15u);
            EXPECT_DOUBLE_EQ(material->scale(), 1);
            EXPECT_FALSE(material->isContentView());

            // A column just inside the card's side, below the header.
            const QPointF edge(1.5, card->height() - 30);
            const QPointF outside(-1.5, card->height() - 30);
            const QImage resting = picture();
            EXPECT_GE(SymbolPictures::colourDistance(at(resting, *card, edge), at(resting, *card, outside)), 4)
                << "the plate reaches the card's edge";
            co_await hover(card);
            CO_ASSERT_TRUE(card->isHovered());
            const QImage hovered = picture();
            EXPECT_GE(SymbolPictures::colourDistance(at(hovered, *card, edge), at(resting, *card, edge)), 2)
                << "the emphasised fill";
            controller->releaseVisibilityHold(holdKey);
            co_await settle(1);
        });
    }
}

// The stash button's "tray.and.arrow.down" sits on its bottom padding (2 pt beside the caption, 4 pt alone), so
// it is drawn half that higher than a centred symbol; the capsule's glass is the rail's.
TEST_F(WorkspaceStageStashSectionTest, TheButtonsSymbolSitsOnItsPaddingOnTheRailsGlass) {
    store->setProfiles({lookProfile("Mail")}, false);
    struct Case {
        Edge edge;
        double pointSize;
        SwiftUI::FontWeight weight;
        double bottomPadding;
    };
    for (const auto& test : {Case{Edge::left, 12, SwiftUI::FontWeight::semibold, 2},
                             Case{Edge::bottom, 16, SwiftUI::FontWeight::medium, 4}}) {
        const bool vertical = test.edge == Edge::left;
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        // Where the ink of the symbol lies in its own square.
        const QImage alone = SwiftUI::symbolImage(std::string(StashTheme::stashActionSymbolName), test.pointSize,
                                                  test.weight, Qt::white, pictureScale);
        double weight = 0, inkY = 0;
        for (int y = 0; y < alone.height(); ++y) {
            for (int x = 0; x < alone.width(); ++x) {
                const int alpha = qAlpha(alone.pixel(x, y));
                weight += alpha;
                inkY += alpha * (y + 0.5);
            }
        }
        ASSERT_GT(weight, 0);
        const double inkInSquare = inkY / weight / pictureScale;
        std::map<SwiftUI::ColorScheme, QColor> grounds;
        for (const auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
            SCOPED_TRACE(schemeName(scheme));
            pickRailScheme(scheme);
            pickEdge(test.edge);
            run(controller, [&]() -> Task<void> {
                co_await showRail(controller);
                auto* rail = railView(*controller);
                CO_ASSERT_TRUE(rail && rail->stashSection() && rail->stashSection()->button());
                auto* button = rail->stashSection()->button();
                const double height = button->height();
                const QImage image = picture();
                const QPointF groundPoint = vertical ? QPointF(button->width() - 5, height / 2) : QPointF(4, height / 2);
                grounds[scheme] = at(image, *button, groundPoint);
                const double left = vertical ? 12 : (30 - test.pointSize) / 2;
                const QRect box = inPicture(*button, QRectF(left, 0, test.pointSize, height));
                const auto ink = inkCentre(image, box, grounds[scheme]);
                CO_ASSERT_TRUE(ink.found);
                const double squareTop = (height - test.pointSize - test.bottomPadding) / 2;
                const double expected =
                    inPicture(*button, QRectF(0, 0, 1, 1)).top() + (squareTop + inkInSquare) * pictureScale;
                EXPECT_NEAR(ink.y, expected, 0.5 * pictureScale)
                    << "lifted by " << test.bottomPadding / 2 << " pt";
                controller->releaseVisibilityHold(holdKey);
                co_await settle(1);
            });
        }
        EXPECT_GE(qGray(grounds[SwiftUI::ColorScheme::light].rgb()), qGray(grounds[SwiftUI::ColorScheme::dark].rgb()) + 60)
            << "light glass in the light rail, dark glass in the dark one";
    }
}

} // namespace WorkspaceStageStashSectionTests
