#include "Platform/AppKit/NSPasteboard.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Workspace/StashViews/StashReturnNoteWindowController.hpp"
#include "Workspace/tests/StashPanelsTesting.hpp"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

namespace StashReturnNoteWindowControllerTests {

using namespace StashPanelsTesting;
using Concurrency::seconds;
using Concurrency::sleep;
using Workspace::StashReturnNoteBannerView;

class StashReturnNoteWindowController : public StashPanelMac {
protected:
    StashReturnNoteBannerView* banner() const {
        auto panel = controller->panel();
        auto* content = panel ? NSWindowContentView(*panel) : nullptr;
        auto* hosting = dynamic_cast<NSHostingView*>(content);
        return hosting ? dynamic_cast<StashReturnNoteBannerView*>(hosting->rootView()) : nullptr;
    }
    void show(std::string note = "Finish the report", std::optional<std::string> display = std::nullopt) {
        controller->show(note, Foundation::Date::now(), std::move(display));
    }
    // How long the banner stays from now, to a tenth of a second (at most a minute).
    Task<double> secondsUntilDismissed() {
        double waited = 0;
        while (controller->panel() && waited < 60) {
            co_await sleep(seconds(0.1));
            waited += 0.1;
        }
        co_return std::round(waited * 10) / 10;
    }

    std::shared_ptr<Workspace::StashReturnNoteWindowController> controller =
        std::make_shared<Workspace::StashReturnNoteWindowController>();
};

TEST_F(StashReturnNoteWindowController, TheBannerFadesAfterEightSecondsFromTheTopOfTheMainScreen) {
    run([&]() -> Task<void> {
        show("  Finish the report\n\n");
        auto panel = controller->panel();
        CO_ASSERT_TRUE(panel != nullptr);
        EXPECT_EQ(banner()->noteLabel()->text(), QStringLiteral("Finish the report"));
        EXPECT_EQ(banner()->timeText(), QStringLiteral("Just now"));
        EXPECT_EQ(panel->identifier(), "Vantrel Workspace Stash Return Note");
        EXPECT_EQ(panel->styleMask(), 128U);
        EXPECT_EQ(panel->level(), 27);
        EXPECT_EQ(panel->collectionBehavior(), 344U);
        EXPECT_EQ(panel->animationBehavior(), NSWindowAnimationBehavior::none);
        const CGRect frame = panel->frame();
        const CGRect area = visibleFrameOf(0);
        EXPECT_EQ(frame.size.width, 388);
        EXPECT_EQ(frame.origin.x, std::round(CGRectGetMidX(area) - frame.size.width / 2));
        EXPECT_EQ(frame.origin.y, std::round(CGRectGetMaxY(area) - frame.size.height - 14));
        EXPECT_EQ(panel->alphaValue(), 1);
        co_await sleep(seconds(0.3));
        EXPECT_TRUE(NSWindowWritePNG(*panel, 2, outputPath("stash-return-note-light.png")));
        banner()->setColorScheme(SwiftUI::ColorScheme::dark);
        EXPECT_TRUE(NSWindowWritePNG(*panel, 2, outputPath("stash-return-note-dark.png")));

        co_await sleep(seconds(7.6));
        EXPECT_EQ(controller->panel(), panel);
        co_await sleep(seconds(0.2));
        EXPECT_EQ(controller->panel(), nullptr);
        // Fading out, then gone.
        EXPECT_EQ(panel->alphaValue(), 0);
        co_await sleep(seconds(0.3));
        co_await settle();
        EXPECT_FALSE(panel->isVisible());
    });
}

// After a resume the banner is drawn in the appearance the person chose, and follows a change of it while it
// shows: the material and the note's text light or dark together.
TEST_F(StashReturnNoteWindowController, TheBannerIsDrawnInTheChosenAppearance) {
    run([&]() -> Task<void> {
        show("Finish the report");
        co_await sleep(seconds(0.3));
        auto panel = controller->panel();
        CO_ASSERT_TRUE(panel != nullptr);
        for (auto appearance : {Simulator::Machine::Appearance::dark, Simulator::Machine::Appearance::light,
                                Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            machine->setAppearance(appearance);
            co_await settle();
            ViewTestSupport::WindowPicture picture(*panel);
            auto* note = banner()->noteLabel();
            // In the margin beside the note, inside the dashed edge.
            const QColor body = picture.at(*banner(), QPointF(7, note->mapTo(banner(), QPoint(0, 0)).y() + 6));
            const QColor ink = picture.inkIn(*note, QRectF(note->rect()), body);
            if (dark) {
                EXPECT_LT(body.lightness(), 110) << "the dark material";
                EXPECT_GT(ink.lightness(), body.lightness() + 100) << "light text on it";
            } else {
                EXPECT_GT(body.lightness(), 150) << "the light material";
                EXPECT_LT(ink.lightness(), body.lightness() - 100) << "dark text on it";
            }
        }
        controller->dismiss();
        co_await sleep(seconds(1));
    });
}

TEST_F(StashReturnNoteWindowController, HoverPausesTheCountdownAndKeepsAtLeastHalfASecond) {
    struct Case {
        double enterAfter;
        double left;
    };
    const Case cases[] = {{3, 5}, {7.6, 0.5}, {0, 8}};
    for (const auto& test : cases) {
        run([&]() -> Task<void> {
            show();
            co_await sleep(seconds(test.enterAfter));
            controller->hoverChanged(true);
            controller->hoverChanged(true);
            EXPECT_NEAR(controller->remainingSeconds(), test.left, 1e-6) << test.enterAfter;
            // Resting on it for long changes nothing.
            co_await sleep(seconds(30));
            EXPECT_NE(controller->panel(), nullptr) << test.enterAfter;
            controller->hoverChanged(false);
            auto stayed = secondsUntilDismissed();
            EXPECT_NEAR(co_await std::move(stayed), test.left, 0.1001) << test.enterAfter;
            co_await sleep(seconds(0.5));
        });
    }
}

TEST_F(StashReturnNoteWindowController, ThePointerOverTheBannerIsWhatPausesIt) {
    run([&]() -> Task<void> {
        show();
        co_await sleep(seconds(1));
        machine->input().movePointer(pointIn(*controller->panel(), 40, 20));
        co_await settle();
        EXPECT_TRUE(controller->isHovered());
        EXPECT_EQ(controller->dismissTimer(), nullptr);
        machine->input().movePointer(CGPointMake(5, 800));
        co_await settle();
        EXPECT_FALSE(controller->isHovered());
        EXPECT_NE(controller->dismissTimer(), nullptr);
        co_await sleep(seconds(8));
    });
}

TEST_F(StashReturnNoteWindowController, ASecondShowReplacesTheBannerWithAFreshBudgetAndABlankNoteChangesNothing) {
    run([&]() -> Task<void> {
        show("first");
        auto first = controller->panel();
        co_await sleep(seconds(5));
        show(" \n\t ");
        EXPECT_EQ(controller->panel(), first);
        show("second");
        auto second = controller->panel();
        EXPECT_NE(second, first);
        EXPECT_FALSE(first->isVisible());
        EXPECT_EQ(banner()->noteLabel()->text(), QStringLiteral("second"));
        auto stayed = secondsUntilDismissed();
        EXPECT_NEAR(co_await std::move(stayed), 8, 0.1001);
        co_await sleep(seconds(0.5));
    });
}

TEST_F(StashReturnNoteWindowController, CopyPutsTheTrimmedNoteOnThePasteboardAndSaysCopiedForASecondAndAHalf) {
    run([&]() -> Task<void> {
        show("\n  Call Dana back  \n");
        banner()->copyButton()->click();
        EXPECT_EQ(NSPasteboard::generalPasteboard().stringForType(NSPasteboardTypeString), "Call Dana back");
        EXPECT_EQ(banner()->copyButton()->text(), QStringLiteral("Copied"));
        co_await sleep(seconds(1.4));
        EXPECT_EQ(banner()->copyButton()->text(), QStringLiteral("Copied"));
        co_await sleep(seconds(0.2));
        EXPECT_EQ(banner()->copyButton()->text(), QStringLiteral("Copy"));
        banner()->dismissButton()->click();
        EXPECT_EQ(controller->panel(), nullptr);
        co_await sleep(seconds(0.5));
    });
}

TEST_F(StashReturnNoteWindowController, TheBannerNeverTakesTheKeys) {
    run([&]() -> Task<void> {
        auto front = machine->frontmostApplication();
        show();
        auto panel = controller->panel();
        panel->makeKeyWindow();
        machine->input().click(pointIn(*panel, 40, 20));
        co_await settle();
        EXPECT_FALSE(panel->isKeyWindow());
        EXPECT_EQ(machine->frontmostApplication(), front);
        co_await sleep(seconds(9));
    });
}

TEST_F(StashReturnNoteWindowController, WithoutTheOverlaySpaceTheBannerJoinsAllDesktops) {
    run([&]() -> Task<void> {
        machine->skyLight().failNextCall("SLSSpaceAddWindowsAndRemoveFromSpaces");
        show();
        EXPECT_EQ(controller->panel()->collectionBehavior(), 344U | NSWindowCollectionBehaviorCanJoinAllSpaces);
        co_await sleep(seconds(9));
    });
}

TEST_F(StashReturnNoteWindowController, TheBannerGoesToTheDisplayAskedForElseTheMainOne) {
    run([&]() -> Task<void> {
        const auto screens = NSScreen::screens();
        const std::pair<std::optional<std::string>, std::size_t> cases[] = {
            {WindowTools::displayIdentifier(*screens.at(1)), 1},
            {std::string("NO-SUCH-DISPLAY"), 0},
            {std::nullopt, 0},
        };
        for (const auto& [display, index] : cases) {
            show("note", display);
            const CGRect frame = controller->panel()->frame();
            const CGRect area = visibleFrameOf(index);
            EXPECT_EQ(frame.origin.x, std::round(CGRectGetMidX(area) - frame.size.width / 2)) << display.value_or("-");
            EXPECT_EQ(frame.origin.y, std::round(CGRectGetMaxY(area) - frame.size.height - 14));
        }
        co_await sleep(seconds(9));
    });
}

} // namespace StashReturnNoteWindowControllerTests
