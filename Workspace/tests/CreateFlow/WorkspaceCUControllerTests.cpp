#include "Workspace/tests/CreateFlow/CreateFlowViewsTesting.hpp"

#include "Platform/QuartzCore/CALayer.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Material.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/TestSupport/SymbolPictures.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/CreateFlow/Views/WSSFSymbolPicker.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCreateView.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCULanesView.hpp"
#include "Workspace/ProfilesEditor/Views/WorkspaceDesktopCanvasCell.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QAbstractButton>
#include <QImage>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

#include <filesystem>

#include <gtest/gtest.h>

namespace WorkspaceCUControllerTests {

using namespace CreateFlowViewsTesting;
using Panel = WorkspaceCUController::WindowPanel;

class WorkspaceCUController : public CreateFlowViewMac {
protected:
    // Until the panel's close has ended. The animation driver keeps its own time across test runs, so the wait is
    // bounded on the virtual clock rather than fixed at the exit's 0.15 s.
    static Task<void> closeEnded(std::shared_ptr<Panel> panel) {
        for (int step = 0; step < 1200 && (panel->isClosing() || panel->isVisible()); ++step) {
            co_await Concurrency::sleep(std::chrono::milliseconds(100));
            QCoreApplication::processEvents();
        }
        co_await settle();
    }
    WorkspaceCUController() {
        Workspace::WorkspaceCUController::setRevealProfile(
            [this](std::shared_ptr<WorkspaceStore> store, Foundation::UUID id) {
                events.push_back("reveal");
                revealed.emplace_back(store, id);
            });
    }
    static const std::shared_ptr<Workspace::WorkspaceCUController>& controller() {
        return Workspace::WorkspaceCUController::shared();
    }
    void present(const std::string& name) {
        controller()->presentCreateWorkspacePanel(flowStore, [this, name](WorkspaceCUResult result) {
            const bool closing = controller()->window() && controller()->window()->isClosing();
            events.push_back(name + (std::holds_alternative<WorkspaceCUResult::Saved>(result.value) ? " saved" : " failed") +
                             (closing ? " after close" : ""));
        });
    }
    // Presents the panel and lets its entrance and the first capture of the desktops end.
    Task<void> presentAndSettle() {
        present("first");
        co_await Concurrency::sleep(std::chrono::milliseconds(600));
        co_await settle();
    }
    // The create view the panel then shows; null without a panel.
    Task<WorkspaceCreateView*> presentedView() {
        co_await presentAndSettle();
        co_return controller()->window() ? controller()->hostedView() : nullptr;
    }
    WorkspaceProfile someProfile() const { return WorkspaceTesting::emptyProfile("Made"); }

    std::vector<std::string> events;
    std::vector<std::pair<std::shared_ptr<WorkspaceStore>, Foundation::UUID>> revealed;
};

TEST_F(WorkspaceCUController, ASaveClosesThenCompletesThenRevealsTheProfile) {
    run([&]() -> Task<void> {
        present("first");
        co_await Concurrency::sleep(std::chrono::milliseconds(200));
        auto panel = controller()->window();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->alphaValue(), 1) << "the entrance ran";
        EXPECT_EQ(panel->identifier(), Workspace::WorkspaceCUController::panelIdentifier);
        auto profile = someProfile();
        controller()->hostedView()->onComplete()(WorkspaceCUResult::saved(profile));
        EXPECT_EQ(events, RecorderTesting::listOf<std::string>("first saved after close", "reveal"));
        CO_ASSERT_EQ(revealed.size(), 1u);
        EXPECT_EQ(revealed[0].first, flowStore);
        EXPECT_EQ(revealed[0].second, profile.id);
        co_await closeEnded(panel);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(panel->isClosing());
        EXPECT_EQ(panel->hostingController(), nullptr) << "a closed panel keeps no content";
        EXPECT_EQ(controller()->window(), panel) << "kept for the next presentation";
    });
}

TEST_F(WorkspaceCUController, AFailureClosesAndCompletesOnly) {
    run([&]() -> Task<void> {
        present("first");
        co_await Concurrency::sleep(std::chrono::milliseconds(200));
        controller()->hostedView()->onComplete()(WorkspaceCUResult::failed("No"));
        EXPECT_EQ(events, RecorderTesting::listOf<std::string>("first failed after close"));
        EXPECT_TRUE(revealed.empty());
    });
}

TEST_F(WorkspaceCUController, ALateSaveOfAReplacedViewLeavesTheNewerPanelAlone) {
    run([&]() -> Task<void> {
        present("first");
        co_await Concurrency::sleep(std::chrono::milliseconds(200));
        auto lateComplete = controller()->hostedView()->onComplete();
        auto panel = controller()->window();
        present("second");
        co_await Concurrency::sleep(std::chrono::milliseconds(200));
        EXPECT_EQ(controller()->window(), panel) << "one panel, reused";
        // The first view's recording returns only now.
        lateComplete(WorkspaceCUResult::saved(someProfile()));
        EXPECT_EQ(events, RecorderTesting::listOf<std::string>("first saved")) << "the profile is stored: its caller hears";
        EXPECT_TRUE(revealed.empty());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(panel->isClosing());
        EXPECT_EQ(panel->alphaValue(), 1);
    });
}

TEST_F(WorkspaceCUController, ClosingRunsOnceAndAPresentationMeanwhileMakesANewPanel) {
    run([&]() -> Task<void> {
        present("first");
        co_await Concurrency::sleep(std::chrono::milliseconds(200));
        auto first = controller()->window();
        auto layer = first->hostingController()->view()->layer();
        first->close();
        EXPECT_TRUE(first->isClosing());
        EXPECT_NE(layer->animationForKey(Workspace::WorkspaceCUController::exitAnimationKey), nullptr);
        first->close();
        present("second");
        auto second = controller()->window();
        EXPECT_NE(second, first);
        co_await closeEnded(first);
        EXPECT_FALSE(first->isVisible());
        EXPECT_EQ(first->hostingController(), nullptr);
        EXPECT_FALSE(first->isClosing());
        EXPECT_TRUE(second->isVisible());
        EXPECT_TRUE(events.empty()) << "no completion for a close";
    });
}

TEST_F(WorkspaceCUController, AClosePendingTheEntranceIsImmediateAndCancelsIt) {
    run([&]() -> Task<void> {
        present("first");
        auto panel = controller()->window();
        EXPECT_EQ(panel->alphaValue(), 0);
        panel->close();
        EXPECT_FALSE(panel->isClosing());
        EXPECT_FALSE(panel->isVisible());
        co_await Concurrency::sleep(std::chrono::milliseconds(200));
        EXPECT_FALSE(panel->isVisible()) << "the entrance found the panel gone";
        EXPECT_EQ(panel->alphaValue(), 0);
    });
}

TEST_F(WorkspaceCUController, EscapeIsIgnoredAndReduceMotionOnlyFades) {
    machine->setReduceMotion(true);
    run([&]() -> Task<void> {
        present("first");
        co_await Concurrency::sleep(std::chrono::milliseconds(200));
        auto panel = controller()->window();
        panel->cancelOperation();
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(panel->isClosing());
        auto layer = panel->hostingController()->view()->layer();
        panel->close();
        EXPECT_TRUE(panel->isClosing());
        EXPECT_EQ(layer->animationForKey(Workspace::WorkspaceCUController::exitAnimationKey), nullptr);
        co_await closeEnded(panel);
        EXPECT_FALSE(panel->isVisible());
    });
}

TEST_F(WorkspaceCUController, TheWorkspaceControllerReachesThePanelThroughItsHooks) {
    Workspace::WorkspaceCUController::registerWithWorkspaceController();
    run([&]() -> Task<void> {
        WorkspaceUIHooks::presentCreateWorkspacePanel(flowStore, [](WorkspaceCUResult) {});
        co_await Concurrency::sleep(std::chrono::milliseconds(200));
        auto panel = controller()->window();
        CO_ASSERT_TRUE(panel != nullptr);
        EXPECT_TRUE(panel->isVisible());
        WorkspaceUIHooks::closeCreateWorkspacePanel();
        co_await closeEnded(panel);
        EXPECT_FALSE(panel->isVisible());
    });
    WorkspaceUIHooks::resetAll();
}

TEST_F(WorkspaceCUController, ThePanelIsWideEnoughForItsContentAndEveryButtonIsInside) {
    run([&]() -> Task<void> {
        present("first");
        co_await Concurrency::sleep(std::chrono::milliseconds(200));
        auto panel = controller()->window();
        CO_ASSERT_TRUE(panel);
        auto content = panel->contentRectForFrameRect(panel->frame());
        QWidget* view = controller()->hostedView();
        QWidget* hosting = panel->hostingController()->view();
        EXPECT_GE(content.size.width, 780) << "the create view is 780 points wide";
        EXPECT_EQ(hosting->size(), QSize(static_cast<int>(content.size.width), static_cast<int>(content.size.height)));
        EXPECT_LE(view->width(), hosting->width()) << "no content hangs outside the panel";
        int buttons = 0;
        for (auto* button : view->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(view)) {
                continue;
            }
            ++buttons;
            QRect inHosting(button->mapTo(hosting, QPoint(0, 0)), button->size());
            EXPECT_TRUE(hosting->rect().contains(inHosting)) << button->text().toStdString();
        }
        EXPECT_GT(buttons, 0);
        // The minimum holds when the panel is asked smaller.
        panel->setContentSize(CGSizeMake(300, 200));
        EXPECT_GE(panel->contentRectForFrameRect(panel->frame()).size.width, 780);
    });
}

// The panel itself is clear: without its material, whatever lies behind would show through the content.
TEST_F(WorkspaceCUController, TheContentSitsOnTheUltraThickMaterialToThePanelsEdges) {
    run([&]() -> Task<void> {
        present("first");
        co_await Concurrency::sleep(std::chrono::milliseconds(200));
        auto panel = controller()->window();
        CO_ASSERT_TRUE(panel);
        QWidget* hosting = panel->hostingController()->view();
        CO_ASSERT_TRUE(controller()->hostedView() != nullptr);
        EXPECT_TRUE(hosting->isAncestorOf(controller()->hostedView()));
        for (auto scheme : {SwiftUI::ColorScheme::light, SwiftUI::ColorScheme::dark}) {
            SwiftUI::setEnvironmentValue(*hosting, SwiftUI::colorSchemeEnvironmentKey, static_cast<int>(scheme));
            const QColor material = SwiftUI::materialFillColor(SwiftUI::Material::ultraThick, scheme);
            const QImage picture = hosting->grab().toImage();
            for (QPoint corner : {QPoint(1, 1), QPoint(picture.width() - 2, picture.height() - 2)}) {
                const QColor drawn = picture.pixelColor(corner);
                EXPECT_NEAR(drawn.alpha(), material.alpha(), 2) << corner.x() << "," << corner.y();
                EXPECT_NEAR(drawn.red(), material.red(), 2) << corner.x() << "," << corner.y();
                EXPECT_NEAR(drawn.blue(), material.blue(), 2) << corner.x() << "," << corner.y();
            }
        }
    });
}

// With two displays the lanes are taller than the 250-point minimum: the panel asks for all of them, under its title.
TEST_F(WorkspaceCUController, ThePanelOpensAtTheLanesHeightUnderItsTitle) {
    run([&]() -> Task<void> {
        auto* view = co_await presentedView();
        CO_ASSERT_TRUE(view != nullptr);
        auto panel = controller()->window();
        EXPECT_EQ(view->lanes()->lanes().size(), 2u) << "one lane per display";
        const int lanesHeight = view->lanes()->sizeHint().height();
        EXPECT_GT(lanesHeight, 250);
        EXPECT_EQ(view->lanesIdealHeight(), lanesHeight);
        const auto content = panel->contentRectForFrameRect(panel->frame());
        const double visible = NSScreen::mainScreen()->visibleFrame().size.height;
        // The view's ideal height below the title bar; the screen holds the whole panel.
        const int ideal = view->sizeHint().height() + static_cast<int>(NSWindowTitleBarHeight);
        CO_ASSERT_TRUE(ideal <= visible);
        EXPECT_EQ(static_cast<int>(content.size.height), ideal) << "the panel's ideal height";
        auto* scroll = view->lanesScrollView();
        EXPECT_GE(scroll->viewport()->height(), lanesHeight) << "every lane shows, none is cut";
        EXPECT_EQ(panel->title(), WorkspaceResourceBundle::localizedString("Create workspace"));

        const auto path = (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "create-panel-two-displays.png").string();
        CO_ASSERT_TRUE(NSWindowWritePNG(*panel, 1, path));
        const QImage picture = NSWindowImage(*panel, 1);
        CO_ASSERT_TRUE(picture.height() >= view->sizeHint().height());
        // The title, dark on the title bar's middle.
        int titleInk = 0;
        for (int y = 2; y < 26; ++y) {
            for (int x = picture.width() / 2 - 70; x < picture.width() / 2 + 70; ++x) {
                titleInk += picture.pixelColor(x, y).lightnessF() < 0.45 ? 1 : 0;
            }
        }
        EXPECT_GT(titleInk, 40) << "\"Create workspace\" in the title bar";
        // The second lane ends above the footer, and the footer's buttons are in the picture.
        auto* last = view->lanes()->lanes().back();
        QWidget* hosting = panel->hostingController()->view();
        const int laneBottom = last->mapTo(hosting, QPoint(0, last->height())).y();
        const int footerTop = view->footer()->mapTo(hosting, QPoint(0, 0)).y();
        EXPECT_LE(laneBottom, footerTop);
        auto* create = view->footer()->primaryButton();
        const QRect button(create->mapTo(hosting, QPoint(0, 0)), create->size());
        EXPECT_TRUE(hosting->rect().contains(button));
    });
}

// Where the hosting view's point lies in the panel's picture (one pixel a point).
QPoint inPanelPicture(const std::shared_ptr<Panel>& panel, QWidget* widget, QPoint point) {
    const auto frame = panel->frame();
    const auto content = panel->contentRectForFrameRect(frame);
    const int contentTop = static_cast<int>(CGRectGetMaxY(frame) - CGRectGetMaxY(content));
    return widget->mapTo(panel->hostingController()->view(), point) + QPoint(0, contentTop);
}

// The panel's content starts below its title bar: the header's symbol button and name field are clear of the
// window's buttons, and the title bar beside the buttons shows nothing of the content.
TEST_F(WorkspaceCUController, TheHeaderRowSitsBelowTheTitleBar) {
    run([&]() -> Task<void> {
        auto* view = co_await presentedView();
        CO_ASSERT_TRUE(view != nullptr);
        auto panel = controller()->window();
        const double height = panel->frame().size.height;
        QRect controls;
        for (auto kind : {NSWindowButton::closeButton, NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
            auto button = panel->standardWindowButton(kind);
            if (!button || button->isHidden()) {
                continue;
            }
            const auto frame = button->frame();
            controls |= QRect(static_cast<int>(frame.origin.x), static_cast<int>(height - frame.origin.y - frame.size.height),
                              static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
        }
        const QRect header(inPanelPicture(panel, view->header(), QPoint(0, 0)), view->header()->size());
        EXPECT_GE(header.top(), NSWindowTitleBarHeight) << "the header row starts in the title bar";
        for (auto* child : view->header()->findChildren<QWidget*>()) {
            if (child->isVisibleTo(view)) {
                const QRect shown(inPanelPicture(panel, child, QPoint(0, 0)), child->size());
                EXPECT_FALSE(shown.intersects(controls.adjusted(-4, -4, 4, 4))) << child->metaObject()->className();
            }
        }
        const QImage picture = NSWindowImage(*panel, 1);
        picture.save(QString::fromStdString(
            (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "create-panel-title-bar.png").string()));
        // Beside the buttons, up to where the centred title begins.
        const QRect band(controls.right() + 6, 2, 200, static_cast<int>(NSWindowTitleBarHeight) - 4);
        EXPECT_EQ(inkIn(picture, band, band.topLeft()), 0) << "content drawn in the title bar";
    });
}

// The panel's title bar shows the Mac's three buttons side by side for a panel that closes but neither minimises
// nor zooms: the close button lit, the other two grey discs in their places, in either appearance; a click on a grey
// one does nothing.
TEST_F(WorkspaceCUController, TheTitleBarShowsCloseLitAndMinimiseAndZoomGrey) {
    run([&]() -> Task<void> {
        co_await presentAndSettle();
        auto panel = controller()->window();
        CO_ASSERT_TRUE(panel);
        const double height = panel->frame().size.height;
        for (const auto& appearance : {NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) {
            SCOPED_TRACE(appearance);
            NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(appearance));
            const QImage picture = NSWindowImage(*panel, 2);
            const auto at = [&](double x, double y) {
                return picture.pixelColor(static_cast<int>(x * 2), static_cast<int>((height - y) * 2));
            };
            struct Expected {
                NSWindowButton kind;
                bool enabled;
            };
            for (const auto& expected : {Expected{NSWindowButton::closeButton, true},
                                         Expected{NSWindowButton::miniaturizeButton, false},
                                         Expected{NSWindowButton::zoomButton, false}}) {
                auto button = panel->standardWindowButton(expected.kind);
                CO_ASSERT_TRUE(button && !button->isHidden());
                EXPECT_EQ(button->isEnabled(), expected.enabled);
                const CGRect frame = button->frame();
                const QColor disc = at(CGRectGetMidX(frame), CGRectGetMidY(frame));
                const QColor beside = at(CGRectGetMaxX(frame) + 2.5, CGRectGetMidY(frame));
                if (expected.enabled) {
                    EXPECT_GT(disc.red(), disc.green() + 80) << "the close button is not red";
                } else {
                    EXPECT_LT(disc.hsvSaturation(), 30) << static_cast<int>(expected.kind) << " in colour";
                    EXPECT_GT(std::abs(qGray(disc.rgb()) - qGray(beside.rgb())), 12)
                        << static_cast<int>(expected.kind) << " missing";
                }
            }
        }
        NSApplication::setSystemAppearance(nullptr);
        const CGRect before = panel->frame();
        for (auto kind : {NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
            const CGRect onScreen = machine->windowServerRect(panel->convertRectToScreen(panel->standardWindowButton(kind)->frame()));
            machine->input().click(CGPointMake(CGRectGetMidX(onScreen), CGRectGetMidY(onScreen)));
            co_await settle();
        }
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(panel->isMiniaturized());
        EXPECT_EQ(panel->frame(), before);
    });
}

// The panel over a window behind it: whatever that window shows (here the extremes, black and white), the panel's
// content looks the same, between the desktop cards too. Nothing of the window behind reads through.
TEST_F(WorkspaceCUController, NothingBehindThePanelShowsThroughItsContent) {
    run([&]() -> Task<void> {
        co_await presentAndSettle();
        auto panel = controller()->window();
        CO_ASSERT_TRUE(panel);
        const QImage picture = NSWindowImage(*panel, 1);
        const auto over = [&](QColor behind) {
            QImage composed(picture.size(), QImage::Format_ARGB32_Premultiplied);
            composed.fill(behind);
            QPainter painter(&composed);
            painter.drawImage(QPoint(0, 0), picture);
            return composed;
        };
        const QImage overBlack = over(Qt::black), overWhite = over(Qt::white);
        overBlack.save(QString::fromStdString(
            (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "create-panel-over-black.png").string()));
        // The content from below the title bar to the bottom, clear of the window's rounded corners.
        const QRect content(8, 30, picture.width() - 16, picture.height() - 38);
        int differing = 0;
        for (int y = content.top(); y <= content.bottom(); y += 3) {
            for (int x = content.left(); x <= content.right(); x += 3) {
                const QColor dark = overBlack.pixelColor(x, y), light = overWhite.pixelColor(x, y);
                differing += std::abs(dark.red() - light.red()) + std::abs(dark.green() - light.green()) +
                                     std::abs(dark.blue() - light.blue()) >
                                 6
                             ? 1
                             : 0;
            }
        }
        EXPECT_EQ(differing, 0) << "points of the content where the window behind shows";
        // Between the first two cards of the first lane in particular.
        auto* view = controller()->hostedView();
        CO_ASSERT_TRUE(view != nullptr);
        auto* lane = view->lanes()->lanes().front();
        const QPoint between = inPanelPicture(panel, lane, QPoint(lane->width() / 2, lane->height() / 2));
        EXPECT_EQ(overBlack.pixelColor(between), overWhite.pixelColor(between));
    });
}

// Whether a widget of `view` is drawn through a fade at the moment (its cards, as they appear).
bool anyFadeRuns(QWidget* view) {
    for (auto* widget : view->findChildren<QWidget*>()) {
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
            effect && effect->isEnabled() && effect->opacity() > 0.2 && effect->opacity() < 0.95) {
            return true;
        }
    }
    return false;
}

// The panel shorter than its lanes (cut to a small screen): the lanes scroll inside their area, and nothing of them
// draws over the footer, also while their cards fade in.
TEST_F(WorkspaceCUController, TheLanesStayInsideTheirScrollAreaAboveTheFooter) {
    run([&]() -> Task<void> {
        present("first");
        auto panel = controller()->window();
        CO_ASSERT_TRUE(panel);
        auto* view = controller()->hostedView();
        CO_ASSERT_TRUE(view != nullptr);
        QWidget* hosting = panel->hostingController()->view();
        // The cards fade in once the first capture is there.
        bool fading = false;
        for (int step = 0; step < 300 && !fading; ++step) {
            co_await Concurrency::sleep(std::chrono::milliseconds(5));
            QCoreApplication::processEvents();
            // Short enough that the footer cuts through the second display's cards.
            if (hosting->height() != 490) {
                hosting->resize(hosting->width(), 490);
            }
            fading = anyFadeRuns(view);
        }
        CO_ASSERT_TRUE(fading);
        auto* scroll = view->lanesScrollView();
        // The lanes are cut.
        CO_ASSERT_TRUE(scroll->viewport()->height() < view->lanes()->height());

        const auto path = (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "create-panel-cut.png").string();
        CO_ASSERT_TRUE(NSWindowWritePNG(*panel, 1, path));
        QImage picture(NSWindowImage(*panel, 1).size(), QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        {
            QPainter painter(&picture);
            painter.drawImage(QPoint(0, 0), NSWindowImage(*panel, 1));
        }
        // From the bottom of the scroll area to the panel's bottom only the footer's own texts and buttons draw.
        const int areaBottom = inPanelPicture(panel, scroll->viewport(), QPoint(0, scroll->viewport()->height())).y();
        const QRect below(8, areaBottom, picture.width() - 16, picture.height() - areaBottom - 4);
        QImage masked = picture.copy();
        {
            QPainter painter(&masked);
            auto* footer = view->footer();
            for (QWidget* own : std::initializer_list<QWidget*>{footer->summaryLabel(), footer->cancelButton(),
                                                                 footer->primaryButton()}) {
                painter.fillRect(QRect(inPanelPicture(panel, own, QPoint(0, 0)), own->size()).adjusted(-3, -3, 3, 3),
                                 picture.pixelColor(below.left() + 2, below.center().y()));
            }
        }
        EXPECT_EQ(inkIn(masked, below, QPoint(below.left() + 2, below.center().y())), 0)
            << "lane content under the scroll area, over the footer";
        // The footer's buttons are drawn as themselves: their titles are there.
        auto* create = view->footer()->primaryButton();
        const QRect button(inPanelPicture(panel, create, QPoint(0, 0)), create->size());
        EXPECT_GT(inkIn(picture, button, button.topLeft() + QPoint(2, 2)), 20);
    });
}

// The symbol button's symbol in the panel's picture: 18 points, medium.
TEST_F(WorkspaceCUController, TheSymbolButtonDrawsItsSymbolAtItsWeight) {
    run([&]() -> Task<void> {
        auto* view = co_await presentedView();
        CO_ASSERT_TRUE(view != nullptr && view->header()->symbolButton() != nullptr);
        auto panel = controller()->window();
        constexpr double scale = 2;
        const QImage picture = NSWindowImage(*panel, scale);
        auto* button = view->header()->symbolButton();
        const double side = WSSFSymbolPicker::symbolPointSize;
        const QRectF square((button->width() - side) / 2, (button->height() - side) / 2, side, side);
        const QRect box = SymbolPictures::rectInWindowPicture(*panel, *button, square, scale);
        EXPECT_TRUE(SymbolPictures::drawnAtWeight(picture, box, picture.pixelColor(box.topLeft()),
                                                  WSSFSymbolPicker::placeholderSymbol, side,
                                                  SwiftUI::FontWeight::medium, scale));
    });
}

// The desktops' cards in the panel draw in the Mac's appearance, switched as a person switches it: their plates
// darker in dark.
TEST_F(WorkspaceCUController, TheDesktopCardsFollowTheMacsAppearance) {
    run([&]() -> Task<void> {
        co_await presentAndSettle();
        auto panel = controller()->window();
        CO_ASSERT_TRUE(panel);
        constexpr double scale = 2;
        std::vector<double> plates;
        for (const auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(appearance);
            co_await settle();
            std::vector<WorkspaceDesktopCanvasCell*> cells;
            for (auto* widget : NSWindowContentView(*panel)->findChildren<QWidget*>()) {
                if (auto* cell = dynamic_cast<WorkspaceDesktopCanvasCell*>(widget); cell && cell->isVisible()) {
                    cells.push_back(cell);
                }
            }
            CO_ASSERT_TRUE(!cells.empty());
            for (auto* cell : cells) {
                EXPECT_EQ(cell->colorScheme(), dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light);
            }
            const QImage picture = NSWindowImage(*panel, scale);
            const QRect box = SymbolPictures::rectInWindowPicture(*panel, *cells.front(),
                                                                  QRectF(cells.front()->rect()), scale);
            double sum = 0;
            int count = 0;
            for (int y = box.top(); y <= box.bottom(); y += 2) {
                for (int x = box.left(); x <= box.right(); x += 2) {
                    sum += picture.pixelColor(x, y).lightness();
                    ++count;
                }
            }
            plates.push_back(count ? sum / count : 0);
        }
        CO_ASSERT_EQ(plates.size(), 2u);
        EXPECT_GT(plates[0], plates[1] + 20) << "the cards are darker in dark";
    });
}

} // namespace WorkspaceCUControllerTests
