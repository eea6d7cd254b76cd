#include "CoreSupport/UserDefaultsDataSyncer.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/StageRail/ProfileBriefCellView.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewFolderTooltip.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewProfileCard.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderGrid.hpp"
#include "Workspace/StageRail/WorkspaceStagePreviewWindowFolderView.hpp"
#include "Workspace/StageRail/WorkspaceStagePulsButton.hpp"
#include "Workspace/StageRail/WorkspaceStageStashSection.hpp"
#include "Workspace/tests/StageRail/StageRailViewTesting.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace WorkspaceStagePreviewRailViewTests {

using namespace Workspace;
using namespace WorkspaceTesting;
using namespace StageRailViewTesting;
using Edge = WorkspaceStageConfiguration::Edge;

// A profile with one desktop on display A holding `windows` recorded windows (full mode: the desktop shows).
WorkspaceProfile railProfile(const std::string& name, int windows = 1) {
    auto profile = emptyProfile(name);
    TargetDisplay target{display("DISPLAY-A"), {}};
    target.desktops.push_back(TargetDesktop{Foundation::UUID(), target.display, false});
    profile.displays.push_back(target);
    std::vector<AXWindowSnapshot> recorded;
    for (int index = 0; index < windows; ++index) {
        recorded.push_back(window(index % 2 ? "com.app.b" : "com.app.a"));
    }
    auto binding = layout(target.display, std::move(recorded));
    profile.bindings.push_back(binding);
    profile.bindingRelationships.push_back({binding.id, target.desktops[0].id});
    return profile;
}

std::vector<std::string> names(const WorkspaceStore& store) {
    std::vector<std::string> result;
    for (const auto& profile : store.profiles()) {
        result.push_back(profile.name);
    }
    return result;
}

class WorkspaceStagePreviewRailViewTest : public StageRailViewTest {
protected:
    // Moves the machine's pointer to the centre of `widget` in the rail's panel.
    CGPoint moveOnto(QWidget* widget, QPointF offset = {}) {
        const CGPoint point = serverPoint(*controller->panel(), widget, QRectF(widget->rect()).center() + offset);
        machine->input().movePointer(point);
        return point;
    }
    std::shared_ptr<WorkspacePreviewWindowController> controller = WorkspacePreviewWindowController::make();
};

TEST_F(WorkspaceStagePreviewRailViewTest, TheRegisteredViewListsTheCardsAndKeepsTheRailFrame) {
    store->setProfiles({railProfile("Mail"), railProfile("Code", 3)}, false);
    provider->configuration.gap = 10;
    run(controller, [this]() -> Task<void> {
        co_await showRail(controller);
        auto* rail = railView(*controller);
        EXPECT_TRUE(rail);
        if (!rail) {
            co_return;
        }
        EXPECT_EQ(rail->cards().size(), 2u);
        EXPECT_FALSE(rail->showsEmptyState());
        const CGSize size = rail->measuredRailSize();
        EXPECT_GT(size.width, 170);
        EXPECT_GT(size.height, 0);
        const auto frame = controller->viewModel()->railFrame();
        EXPECT_TRUE(frame);
        if (frame) {
            EXPECT_TRUE(CGRectEqualToRect(*frame, StageRailLayout::railFrame(Edge::left, 10, size, CGRectMake(0, 0, 1440, 900), {})));
        }

        // The feathered blur sits behind the strip, 20 beyond it and across the gap and past the edge.
        const auto* backdrop = rail->backdrop();
        EXPECT_TRUE(backdrop && backdrop->isVisible() && backdrop->testAttribute(Qt::WA_TransparentForMouseEvents));
        if (backdrop) {
            const QRect strip = rail->strip()->geometry();
            EXPECT_EQ(backdrop->geometry(), QRect(strip.x() - 50, strip.y() - 20, strip.width() + 70, strip.height() + 40));
            EXPECT_LT(rail->children().indexOf(backdrop), rail->children().indexOf(rail->strip())) << "behind the strip";
            const auto& configuration = backdrop->configuration();
            EXPECT_EQ(configuration.blurRadius, 2);
            EXPECT_EQ(configuration.featherWidth, 50);
            EXPECT_EQ(configuration.cornerRadius, 16);
            EXPECT_DOUBLE_EQ(configuration.tintColor.alphaComponent(), 0.08);
            EXPECT_EQ(configuration.dimmingAmount, 0);
        }

        // Another edge moves the strip there and recomputes the frame at once.
        provider->configuration.edge = Edge::bottom;
        controller->applyConfiguration();
        co_await settle(0.5);
        rail = railView(*controller);
        const auto bottom = controller->viewModel()->railFrame();
        EXPECT_TRUE(rail && bottom);
        if (rail && bottom) {
            EXPECT_EQ(CGRectGetMinY(*bottom), 10);
            EXPECT_GT(rail->measuredRailSize().width, rail->measuredRailSize().height) << "a row along the bottom";
        }
        // Hidden, the strip takes its blur with it past the edge.
        controller->releaseVisibilityHold(holdKey);
        co_await settle(1);
        EXPECT_FALSE(controller->viewModel()->isVisible());
        rail = railView(*controller);
        if (rail && rail->backdrop()) {
            EXPECT_GE(rail->backdrop()->geometry().top(), 900);
        }
    });
}

TEST_F(WorkspaceStagePreviewRailViewTest, EmptyStateAndStashSection) {
    run(controller, [this]() -> Task<void> {
        co_await showRail(controller);
        auto* rail = railView(*controller);
        EXPECT_TRUE(rail);
        if (!rail) {
            co_return;
        }
        EXPECT_TRUE(rail->showsEmptyState());
        EXPECT_TRUE(rail->cards().empty());
        EXPECT_TRUE(rail->stashSection() && rail->stashSection()->button());
        EXPECT_FALSE(rail->stashSection()->card()) << "no stash: only the button";
        const double before = rail->measuredRailSize().height;

        StashedWorkspace stash{railProfile("Stashed", 2), "  \n ", Foundation::Date::now()};
        store->applyStashedWorkspace(stash);
        co_await settle();
        rail = railView(*controller);
        auto* card = rail && rail->stashSection() ? rail->stashSection()->card() : nullptr;
        EXPECT_TRUE(card);
        if (card) {
            EXPECT_FALSE(card->showsNote()) << "a blank note shows no block";
            EXPECT_EQ(card->windowCountText(), "2 windows");
            EXPECT_EQ(card->shortcutText(), "") << "no resume shortcut configured";
            EXPECT_TRUE(card->folderGrid());
            EXPECT_GT(rail->measuredRailSize().height, before);
        }
        controller->releaseVisibilityHold(holdKey);
    });
}

TEST_F(WorkspaceStagePreviewRailViewTest, TheCreateButtonOpensThePanelAndTheRailStays) {
    int presented = 0;
    WorkspaceUIHooks::setCreatePanelHooks({[&](std::shared_ptr<WorkspaceStore>, std::function<void(WorkspaceCUResult)>) { ++presented; }, {}});
    run(controller, [&]() -> Task<void> {
        co_await showRail(controller);
        auto* rail = railView(*controller);
        EXPECT_TRUE(rail && rail->createButton());
        if (!rail || !rail->createButton()) {
            co_return;
        }
        controller->releaseVisibilityHold(holdKey);
        auto* button = rail->createButton();
        const QPointF centre = QRectF(button->rect()).center();
        QMouseEvent press(QEvent::MouseButtonPress, centre, button->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, centre, button->mapToGlobal(centre), Qt::LeftButton, {}, {});
        QApplication::sendEvent(button, &press);
        QApplication::sendEvent(button, &release);
        co_await settle(0.05);
        EXPECT_EQ(presented, 1);
        EXPECT_TRUE(controller->viewModel()->isVisible()) << "the rail stays on screen";
    });
    WorkspaceUIHooks::setCreatePanelHooks({});
}

bool nearColour(const QColor& a, const QColor& b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The strip with a margin, cut out of a rail view drawn over the desktop colour, probed at points of the widgets in
// it.
struct StripPicture {
    QImage image;
    QPoint origin;
    const WorkspaceStagePreviewRailView* rail = nullptr;

    static constexpr QRgb desktop = qRgb(40, 60, 90);

    QPoint pixelOf(const QWidget& widget, QPointF point) const {
        return widget.mapTo(rail, point).toPoint() - origin;
    }
    // The pixels of a rectangle of `widget`, and how many of them stand out from the desktop colour.
    struct Area {
        int pixels = 0;
        int drawn = 0;
        double grey = 0;
        double warmth = 0;
    };
    Area area(const QWidget& widget, QRectF rect) const {
        Area result;
        const QPoint from = pixelOf(widget, rect.topLeft());
        const QPoint to = pixelOf(widget, rect.bottomRight());
        for (int y = std::max(from.y(), 0); y < std::min(to.y(), image.height()); ++y) {
            for (int x = std::max(from.x(), 0); x < std::min(to.x(), image.width()); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                ++result.pixels;
                result.drawn += nearColour(pixel, QColor(desktop), 12) ? 0 : 1;
                result.grey += qGray(pixel.rgb());
                result.warmth += pixel.red() - pixel.blue();
            }
        }
        if (result.pixels > 0) {
            result.grey /= result.pixels;
            result.warmth /= result.pixels;
        }
        return result;
    }
};

StripPicture stripPicture(WorkspaceStagePreviewRailView& rail, const std::string& name) {
    const QRect area = rail.strip()->geometry().adjusted(-30, -30, 30, 30).intersected(rail.rect());
    return {StageRailViewTest::render(rail, name, area), area.topLeft(), &rail};
}

// The rail drawn at each edge in both schemes, and its empty state and stash card, probed where they put their
// colours: every card's plate stands out from the desktop behind it with the profile's name in white on it, lighter
// in the light scheme than in the dark one; the strip lies along its edge; the empty state shows its text; the stash card
// is amber.
TEST_F(WorkspaceStagePreviewRailViewTest, PicturesLightAndDark) {
    store->setProfiles({railProfile("Mail"), railProfile("Code", 3), railProfile("Design", 6)}, false);
    run(controller, [this]() -> Task<void> {
        const auto screen = NSScreen::screens().front();
        std::map<SwiftUI::ColorScheme, double> plateGrey;
        for (const auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
            const std::string suffix = scheme == SwiftUI::ColorScheme::light ? "light" : "dark";
            SCOPED_TRACE(suffix);
            const std::vector<std::pair<Edge, std::string>> edges = {
                {Edge::left, "left"}, {Edge::right, "right"}, {Edge::top, "top"}, {Edge::bottom, "bottom"}};
            for (const auto& [edge, edgeName] : edges) {
                SCOPED_TRACE(edgeName);
                auto model = std::make_shared<WorkspaceStagePreviewRailViewModel>(store);
                model->setEdge(edge);
                model->setGap(10);
                model->setIsVisible(true);
                WorkspaceStagePreviewRailView rail(screen, model, {}, 20, scheme);
                rail.resize(1440, 900);
                co_await settle(0.5);
                const auto picture = stripPicture(rail, "StageRail-" + edgeName + "-" + suffix + ".png");
                CO_ASSERT_TRUE(!picture.image.isNull());
                EXPECT_FALSE(rail.strip()->isHidden()) << "shown once measured";
                // Along its edge: the strip's near side lies within the gap and its margin of that edge.
                const QRect strip = rail.strip()->geometry();
                const int near = edge == Edge::left     ? strip.left()
                                 : edge == Edge::right  ? rail.width() - strip.right()
                                 : edge == Edge::top    ? strip.top()
                                                        : rail.height() - strip.bottom();
                EXPECT_LT(near, 60) << "at the " << edgeName << " edge";
                const auto cards = rail.cards();
                CO_ASSERT_EQ(cards.size(), 3u);
                for (auto* card : cards) {
                    const QRectF plate = card->plateRect();
                    const auto drawn = picture.area(*card, plate.adjusted(6, 6, -6, -6));
                    CO_ASSERT_TRUE(drawn.pixels > 400);
                    EXPECT_GT(drawn.drawn, drawn.pixels * 9 / 10) << "the plate covers the desktop";
                    if (edge == Edge::left && card == cards.front()) {
                        plateGrey[scheme] = drawn.grey;
                    }
                    // The profile's name and window count above its folders, in white: the cell is always drawn
                    // in the dark appearance.
                    auto* grid = card->folderGrid();
                    CO_ASSERT_TRUE(grid);
                    const int gridTop = grid->mapTo(card, QPoint(0, 0)).y();
                    int white = 0;
                    for (int y = static_cast<int>(plate.top()) + 6; y < gridTop - 4; ++y) {
                        for (int x = static_cast<int>(plate.left()) + 6; x < static_cast<int>(plate.right()) - 6; ++x) {
                            const QPoint at = picture.pixelOf(*card, QPointF(x, y));
                            if (picture.image.rect().contains(at) && qGray(picture.image.pixel(at)) > 245) {
                                ++white;
                            }
                        }
                    }
                    EXPECT_GT(white, 30) << "the name in white";
                }
            }
            // The empty state and the stash card.
            auto emptyStore = makeStore();
            auto model = std::make_shared<WorkspaceStagePreviewRailViewModel>(emptyStore);
            model->setGap(10);
            model->setIsVisible(true);
            {
                WorkspaceStagePreviewRailView rail(screen, model, {}, 20, scheme);
                rail.resize(1440, 900);
                co_await settle(0.5);
                EXPECT_TRUE(rail.showsEmptyState());
                const auto picture = stripPicture(rail, "StageRail-empty-" + suffix + ".png");
                const auto strip = picture.area(*rail.strip(), QRectF(rail.strip()->rect()));
                EXPECT_GT(strip.drawn, strip.pixels / 4) << "the empty state is drawn";
            }
            emptyStore->applyStashedWorkspace(
                StashedWorkspace{railProfile("Stashed", 3), "Back after lunch", Foundation::Date::now()});
            {
                WorkspaceStagePreviewRailView rail(screen, model, {}, 20, scheme);
                rail.resize(1440, 900);
                co_await settle(0.5);
                CO_ASSERT_TRUE(rail.stashSection() && rail.stashSection()->card());
                const auto picture = stripPicture(rail, "StageRail-stash-" + suffix + ".png");
                auto* card = rail.stashSection()->card();
                const auto drawn = picture.area(*card, QRectF(card->rect()).adjusted(4, 4, -4, -4));
                CO_ASSERT_TRUE(drawn.pixels > 400);
                EXPECT_GT(drawn.drawn, drawn.pixels / 2) << "the stash card is drawn";
                // The desktop colour is blue (red − blue = −50); the amber card is warm.
                EXPECT_GT(drawn.warmth, -10) << "amber";
            }
        }
        EXPECT_GT(plateGrey[SwiftUI::ColorScheme::light], plateGrey[SwiftUI::ColorScheme::dark] + 10)
            << "the plates are lighter in the light scheme";
    });
}

// Registered as the program registers it, with no scheme of its own, the rail follows the Mac's appearance where the
// glass style names none: light on a light Mac, dark once the person switches, and its cards' plates with it.
TEST_F(WorkspaceStagePreviewRailViewTest, WithoutASchemeOfItsOwnTheRailFollowsTheMacsAppearance) {
    store->setProfiles({railProfile("Mail"), railProfile("Code", 3)}, false);
    registerStageRailViews();
    run(controller, [this]() -> Task<void> {
        co_await showRail(controller);
        std::map<SwiftUI::ColorScheme, int> plate;
        for (const auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(appearance);
            co_await settle(0.5);
            auto* rail = railView(*controller);
            CO_ASSERT_TRUE(rail && rail->cards().size() == 2u);
            EXPECT_EQ(rail->colorScheme(), dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
            const auto picture = stripPicture(*rail, std::string("StageRail-follows-") + (dark ? "dark" : "light") +
                                                         ".png");
            auto* card = rail->cards().front();
            plate[rail->colorScheme()] = picture.area(*card, card->plateRect().adjusted(6, 6, -6, -6)).grey;
        }
        EXPECT_GT(plate[SwiftUI::ColorScheme::light], plate[SwiftUI::ColorScheme::dark] + 10)
            << "the cards are lighter on the light Mac";
        controller->releaseVisibilityHold(holdKey);
        co_await settle(1);
    });
    registerStageRailViews(SwiftUI::ColorScheme::dark);
}

TEST_F(WorkspaceStagePreviewRailViewTest, HoverAndTooltipThroughThePointerLightAndDark) {
    store->setProfiles({railProfile("Mail"), railProfile("Code", 3)}, false);
    for (const auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
        const std::string suffix = scheme == SwiftUI::ColorScheme::light ? "light" : "dark";
        registerStageRailViews(scheme);
        run(controller, [&]() -> Task<void> {
            co_await showRail(controller);
            auto* rail = railView(*controller);
            EXPECT_TRUE(rail && rail->cards().size() == 2u);
            if (!rail || rail->cards().size() != 2u) {
                co_return;
            }
            const auto cards = rail->cards();
            // A card lights up at the first move inside it after the pointer entered. The move that brings the
            // pointer over the rail is that entry, as a move from one card onto the next is.
            for (auto* card : cards) {
                moveOnto(card, QPointF(0, -20));
                co_await settle(0.05);
                EXPECT_FALSE(card->isHovered()) << "entered, not yet moved inside";
                moveOnto(card, QPointF(0, -22));
                co_await settle(0.05);
                EXPECT_TRUE(card->isHovered());
            }
            EXPECT_FALSE(cards[0]->isHovered());
            EXPECT_TRUE(cards[1]->isHovered());
            stripPicture(*rail, "StageRail-hovered-" + suffix + ".png");

            // Resting on a folder: its tooltip comes 0.3 s later, at the pointer, in a child panel.
            auto* grid = cards[1]->folderGrid();
            EXPECT_TRUE(grid && !grid->fields().folders.empty());
            if (!grid || grid->fields().folders.empty()) {
                co_return;
            }
            const auto folder = grid->fields().folders.front();
            const CGPoint onTile = moveOnto(grid->tileOf(folder.id));
            co_await settle(0.28);
            EXPECT_FALSE(grid->tooltip()) << "not before 0.3 s";
            co_await settle(0.03);
            EXPECT_TRUE(grid->tooltip() && grid->tooltip()->folderID == folder.id);
            if (grid->tooltip()) {
                EXPECT_EQ(grid->tooltip()->location.x, onTile.x);
                EXPECT_EQ(grid->tooltip()->location.y, 900 - onTile.y);
            }
            auto* anchor = grid->tooltipOf(folder.id);
            const auto tooltipPanel = anchor ? anchor->panel() : nullptr;
            EXPECT_TRUE(tooltipPanel && tooltipPanel->isVisible());
            if (tooltipPanel) {
                const auto* content = dynamic_cast<WidgetWindowContent*>(tooltipPanel->content().get());
                auto* tooltip = content ? dynamic_cast<WorkspaceStageFolderTooltipContent*>(content->widget()) : nullptr;
                EXPECT_TRUE(tooltip);
                if (tooltip) {
                    EXPECT_EQ(tooltip->desktopName(), "Desktop 1");
                    tooltip->adjustSize();
                    render(*tooltip, "StageRail-tooltip-" + suffix + ".png");
                }
                EXPECT_GT(CGRectGetMinX(tooltipPanel->frame()), onTile.x) << "right of the pointer";
            }
            // A move of more than 4 pt hides it until the pointer rests again.
            machine->input().movePointer(CGPointMake(onTile.x + 5, onTile.y));
            co_await settle(0.05);
            EXPECT_FALSE(grid->tooltip());
            EXPECT_FALSE(tooltipPanel && tooltipPanel->isVisible());
            co_await settle(0.3);
            EXPECT_TRUE(grid->tooltip());
            // Leaving the card for the desktop ends hover and tooltip.
            machine->input().movePointer(CGPointMake(1000, 450));
            co_await settle(0.05);
            EXPECT_FALSE(grid->tooltip());
            EXPECT_FALSE(cards[1]->isHovered());
            controller->releaseVisibilityHold(holdKey);
            co_await settle(1);
        });
    }
}

TEST_F(WorkspaceStagePreviewRailViewTest, DraggingACardPastThreeOthersStoresEachStepAndSelectsNothing) {
    store->setProfiles({railProfile("Mail"), railProfile("Code", 3), railProfile("Design", 2), railProfile("Notes")},
                       false);
    registerStageRailViews(SwiftUI::ColorScheme::dark);
    run(controller, [this]() -> Task<void> {
        co_await showRail(controller);
        auto* rail = railView(*controller);
        EXPECT_TRUE(rail && rail->cards().size() == 4u);
        if (!rail || rail->cards().size() != 4u) {
            co_return;
        }
        const auto cards = rail->cards();
        const double pitch = cards[1]->mapTo(rail, QPointF(0, 0)).y() - cards[0]->mapTo(rail, QPointF(0, 0)).y();
        EXPECT_GT(pitch, 0) << "a column of cards down the left edge";
        const CGPoint start = moveOnto(cards[0]);
        co_await settle(0.05);
        machine->input().pressMouseButton();
        co_await settle(0.05);
        // Down past the three others in 10 pt steps; the order is stored as soon as the card passes each, and the
        // drag goes on across the rail's rebuilds from the store.
        std::vector<std::vector<std::string>> orders;
        for (double y = 10; y <= 3 * pitch + 10; y += 10) {
            machine->input().movePointer(CGPointMake(start.x, start.y + y));
            co_await settle(0.02);
            if (orders.empty() || orders.back() != names(*store)) {
                orders.push_back(names(*store));
            }
        }
        const std::vector<std::vector<std::string>> expected = {{"Mail", "Code", "Design", "Notes"},
                                                                {"Code", "Mail", "Design", "Notes"},
                                                                {"Code", "Design", "Mail", "Notes"},
                                                                {"Code", "Design", "Notes", "Mail"}};
        EXPECT_EQ(orders, expected);
        machine->input().releaseMouseButton();
        co_await settle(1);
        CoreSupport::UserDefaultsDataSyncerBase::flushAllPendingSaves();
        EXPECT_EQ(names(*makeStore()), expected.back()) << "saved in the dropped order, not only shown";
        EXPECT_TRUE(controller->viewModel()->isVisible()) << "a drag is no click: nothing restores";
        rail = railView(*controller);
        std::vector<std::string> shown;
        for (auto* card : rail ? rail->cards() : std::vector<WorkspaceStagePreviewProfileCard*>{}) {
            shown.push_back(card->fields().profile.name);
        }
        EXPECT_EQ(shown, expected.back());
        controller->releaseVisibilityHold(holdKey);
    });
}

TEST_F(WorkspaceStagePreviewRailViewTest, AStagePreferenceChangedWhileShownKeepsTheRailInPlace) {
    store->setProfiles({railProfile("Mail"), railProfile("Code", 3)}, false);
    run(controller, [this]() -> Task<void> {
        // Held in, as the stage preferences page holds it.
        co_await showRail(controller);
        const QPointer<WorkspaceStagePreviewRailView> rail = railView(*controller);
        const auto hosting = controller->panel()->content();
        EXPECT_TRUE(rail);
        if (!rail) {
            co_return;
        }
        EXPECT_TRUE(CGSizeEqualToSize(rail->slideOffset(), CGSizeZero));

        // Another glass style is written: the controller applies the configuration again.
        const SwiftUI::Color tint(SwiftUI::Color::RGBColorSpace::sRGB, 0.2, 0.4, 0.9, 0.5);
        provider->configuration.glassEffectStyle = Utils::LiquidGlassStyle(1, tint);
        controller->applyConfiguration();
        co_await settle(0.05);
        EXPECT_EQ(controller->panel()->content(), hosting) << "the hosting view stays";
        EXPECT_EQ(railView(*controller), rail.data()) << "only the root's inputs are replaced";
        if (rail) {
            EXPECT_EQ(rail->glassEffectStyle(), provider->configuration.glassEffectStyle);
            EXPECT_TRUE(CGSizeEqualToSize(rail->slideOffset(), CGSizeZero)) << "no second slide in";
            EXPECT_EQ(rail->cards().size(), 2u);
        }
        controller->releaseVisibilityHold(holdKey);
    });
}

// The rail's symbols in its panel's picture, each at the weight and size it is drawn with: the "+" and stash
// buttons along a vertical strip and a horizontal one, the full-restore mark of a card's cell and the
// placeholder of a tile without windows.
TEST_F(WorkspaceStagePreviewRailViewTest, SymbolsAreDrawnAtTheirWeights) {
    auto full = railProfile("Mail", 2);
    full.restoreMode = WorkspaceRestoreMode::full;
    // A desktop without windows shows its tile in full mode only.
    auto empty = railProfile("Empty", 0);
    empty.restoreMode = WorkspaceRestoreMode::full;
    store->setProfiles({full, empty}, false);
    run(controller, [this]() -> Task<void> {
        constexpr double scale = 2;
        struct Case {
            std::string name;
            std::function<QWidget*(WorkspaceStagePreviewRailView&)> widget;
            // The symbol's square in the widget, and a point of the ground beside it.
            std::function<QRectF(const QWidget&)> square;
            std::function<QPointF(const QWidget&)> ground;
            std::string symbol;
            double pointSize;
            SwiftUI::FontWeight weight;
        };
        // A symbol padded at the bottom is centred with its padding, so it sits half the padding higher.
        const auto captionedSquare = [](double side, double bottomPadding = 0) {
            return [side, bottomPadding](const QWidget& button) {
                return QRectF(12, (button.height() - side - bottomPadding) / 2.0, side, side);
            };
        };
        const auto besideCaptioned = [](const QWidget& button) { return QPointF(8, button.height() / 2.0); };
        const auto centredSquare = [](double side, double bottomPadding = 0) {
            return [side, bottomPadding](const QWidget& button) {
                return QRectF(button.width() / 2.0 - side / 2, (button.height() - side - bottomPadding) / 2.0, side, side);
            };
        };
        const auto besideCentred = [](const QWidget& button) { return QPointF(3, button.height() / 2.0); };
        const auto createButton = [](WorkspaceStagePreviewRailView& rail) -> QWidget* {
            return rail.createButton();
        };
        const auto stashButton = [](WorkspaceStagePreviewRailView& rail) -> QWidget* {
            return rail.stashSection() ? rail.stashSection()->button() : nullptr;
        };
        const auto briefCell = [](WorkspaceStagePreviewRailView& rail) -> QWidget* {
            const auto cells =
                rail.cards().empty()
                    ? std::vector<ProfileBriefCellView*>{}
                    : SymbolPictures::widgetsOfType<ProfileBriefCellView>(*rail.cards().front());
            return cells.empty() ? nullptr : cells.front();
        };
        const auto emptyTile = [](WorkspaceStagePreviewRailView& rail) -> QWidget* {
            const auto tiles =
                rail.cards().size() < 2
                    ? std::vector<WorkspaceStagePreviewWindowFolderView*>{}
                    : SymbolPictures::widgetsOfType<WorkspaceStagePreviewWindowFolderView>(*rail.cards()[1]);
            return tiles.empty() ? nullptr : tiles.front();
        };
        const auto tileSquare = [](const QWidget& widget) {
            const auto& tile = dynamic_cast<const WorkspaceStagePreviewWindowFolderView&>(widget);
            const double side = tile.iconLayout().iconSide - 4;
            const double offset = (tile.width() - side) / 2;
            return QRectF(offset, offset, side, side);
        };
        const std::vector<std::pair<Edge, std::vector<Case>>> edges{
            {Edge::left,
             {{"create, captioned", createButton, captionedSquare(12), besideCaptioned, "plus", 12,
               SwiftUI::FontWeight::semibold},
              {"stash, captioned", stashButton, captionedSquare(12, 2), besideCaptioned, "tray.and.arrow.down",
               12, SwiftUI::FontWeight::semibold},
              // The mark fills the cell's last 15 points; the name gives way before it.
              {"full-restore mark", briefCell,
               [](const QWidget& cell) { return QRectF(cell.width() - 15, 0, 15, cell.height()); },
               [](const QWidget& cell) { return QPointF(cell.width() - 17, 1); },
               "square.stack.3d.down.right.fill", 15, SwiftUI::FontWeight::medium},
              {"empty tile", emptyTile, tileSquare,
               [](const QWidget& tile) { return QPointF(tile.width() / 2.0, tile.height() / 2.0); },
               "app.dashed", 0, SwiftUI::FontWeight::light}}},
            {Edge::bottom,
             {{"create, alone", createButton, centredSquare(20), besideCentred, "plus", 20,
               SwiftUI::FontWeight::regular},
              {"stash, alone", stashButton, centredSquare(16, 4), besideCentred, "tray.and.arrow.down", 16,
               SwiftUI::FontWeight::medium}}},
        };
        for (const auto& [edge, cases] : edges) {
            provider->configuration.edge = edge;
            controller->applyConfiguration();
            co_await showRail(controller);
            auto* rail = railView(*controller);
            CO_ASSERT_TRUE(rail);
            const QImage picture = NSWindowImage(*controller->panel(), scale);
            for (const auto& test : cases) {
                SCOPED_TRACE(test.name);
                auto* widget = test.widget(*rail);
                CO_ASSERT_TRUE(widget);
                const QRectF square = test.square(*widget);
                const QRect box =
                    SymbolPictures::rectInWindowPicture(*controller->panel(), *widget, square, scale);
                const QRect ground = SymbolPictures::rectInWindowPicture(
                    *controller->panel(), *widget, QRectF(test.ground(*widget), QSizeF(0.5, 0.5)), scale);
                EXPECT_TRUE(SymbolPictures::drawnAtWeight(
                    picture, box, picture.pixelColor(ground.topLeft()), test.symbol,
                    test.pointSize > 0 ? test.pointSize : square.width(), test.weight, scale));
            }
            controller->releaseVisibilityHold(holdKey);
            co_await settle(1);
        }
    });
}

} // namespace WorkspaceStagePreviewRailViewTests
