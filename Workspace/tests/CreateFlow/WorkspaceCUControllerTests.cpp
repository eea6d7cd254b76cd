#include "Workspace/tests/CreateFlow/CreateFlowViewsTesting.hpp"

#include "Platform/QuartzCore/CALayer.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Material.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCreateView.hpp"

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Workspace/CreateFlow/Views/WorkspaceCULanesView.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <QAbstractButton>
#include <QImage>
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
        present("first");
        co_await Concurrency::sleep(std::chrono::milliseconds(600));
        co_await settle();
        auto panel = controller()->window();
        CO_ASSERT_TRUE(panel);
        auto* view = controller()->hostedView();
        CO_ASSERT_TRUE(view != nullptr);
        EXPECT_EQ(view->lanes()->lanes().size(), 2u) << "one lane per display";
        const int lanesHeight = view->lanes()->sizeHint().height();
        EXPECT_GT(lanesHeight, 250);
        EXPECT_EQ(view->lanesIdealHeight(), lanesHeight);
        const auto content = panel->contentRectForFrameRect(panel->frame());
        const double visible = NSScreen::mainScreen()->visibleFrame().size.height;
        // The screen holds the whole panel.
        CO_ASSERT_TRUE(view->sizeHint().height() <= visible);
        EXPECT_EQ(static_cast<int>(content.size.height), view->sizeHint().height()) << "the panel's ideal height";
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

} // namespace WorkspaceCUControllerTests
