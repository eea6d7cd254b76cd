/*
 * Runs the assistant against a simulated Mac to check when its card appears, moves, hides and goes
 * away. A presentation starts with present(), which opens a System Settings pane, watches for app
 * switches and polls for the permission; a tick that follows the settings window joins in once
 * System Settings is in front. The tests change the machine's state, let virtual time pass with
 * sleep(), and call settle() so that pending work is done before they look. The fixture's helpers
 * read the assistant and the machine afresh at each call, so their results follow the current
 * state.
 */
#include "Grantly/Views/GrantlyAssistant.hpp"

#include "Grantly/tests/GrantlySupport.hpp"

#include "Platform/Accessibility/AXTrust.hpp"

namespace GrantlyAssistantTests {

using namespace GrantlySupport;
using Grantly::GrantlyPanel;
using Grantly::PassiveOverlayPanel;
namespace OverlayGeometry = Grantly::OverlayGeometry;
using Concurrency::Task;

class GrantlyAssistant : public GrantlyViewTest {
protected:
    // Runs before the assistant member and the base fixture are destroyed, so a presentation that
    // a test left open ends while the machine still exists.
    ~GrantlyAssistant() override { assistant->dismiss(); }

    // Presents the Accessibility pane and waits until the card shows below System Settings.
    Task<void> presentAndShow(std::optional<CGRect> source = std::nullopt) {
        // Without a source the card appears in place at once; with a non-empty one it first flies
        // there, so a caller that needs the final frame must wait longer than this helper does.
        assistant->present(GrantlyPanel::accessibility, hostApp(), source);
        co_await waitForSettingsInFront();
        co_await Concurrency::sleep(Concurrency::milliseconds(160));
        co_await settle();
    }
    // Null once the presentation has ended, because the controller is gone by then. The result
    // shares ownership, so a test that stores it keeps the panel alive.
    std::shared_ptr<PassiveOverlayPanel> card() const {
        return assistant->overlayController() ? assistant->overlayController()->window() : nullptr;
    }
    // Worked out from the first settings window's present bounds, so it must be called after a
    // move, not before.
    CGPoint expectedOrigin() const {
        return OverlayGeometry::overlayOrigin(settingsFrame(), NSScreen::screens().at(0)->visibleFrame());
    }
    // An ended presentation has let go of everything: the panel, the tick, the poll, the
    // activation observer and the controller. One of them left over makes this false.
    bool ended() const {
        return !assistant->activePanel() && !assistant->isTracking() && !assistant->isPollingPermission() &&
               !assistant->isObservingActivation() && !assistant->overlayController();
    }
    // Our windows on screen (the card and nothing else here).
    int cardsOnScreen() const {
        int count = 0;
        for (const auto& window : NSWindow::allWindows()) {
            // The level test leaves out ordinary windows, so an old card that stayed up beside a
            // new one would raise the count to 2.
            count += onScreen(*window) && window->level() == NSStatusWindowLevel ? 1 : 0;
        }
        return count;
    }

    std::shared_ptr<Grantly::GrantlyAssistant> assistant = Grantly::GrantlyAssistant::make();
};

TEST_F(GrantlyAssistant, TheCardWaitsForSystemSettingsAndShowsBelowItWithinATick) {
    run([&]() -> Task<void> {
        assistant->present(GrantlyPanel::accessibility, hostApp(), std::nullopt);
        // Checked before the first co_await, so present() itself must have opened the pane.
        EXPECT_EQ(machine->openedSystemSettingsURLs(),
                  std::vector<std::string>{"x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_Accessibility"});
        EXPECT_EQ(machine->systemSettingsPane(), "Privacy_Accessibility");
        // System Settings is still launching: the card stays hidden, and nothing ticks yet.
        co_await settle();
        CO_ASSERT_TRUE(card());
        EXPECT_FALSE(onScreen(*card()));
        EXPECT_FALSE(assistant->isTracking());
        // The poll and the observer run from the start: the observer notices System Settings
        // coming to the front, and the poll can notice a grant even while the card is hidden.
        EXPECT_TRUE(assistant->isPollingPermission());
        EXPECT_TRUE(assistant->isObservingActivation());

        co_await waitForSettingsInFront();
        co_await Concurrency::sleep(Concurrency::milliseconds(150));
        co_await settle();
        EXPECT_TRUE(onScreen(*card()));
        EXPECT_TRUE(assistant->didPresentCurrentOverlay());
        EXPECT_TRUE(assistant->isTracking());
        // No source was given, so there is no flight and the frame can be compared with the final
        // place straight away.
        EXPECT_TRUE(sameFrame(card()->frame(), CGRect{expectedOrigin(), {530, 109}}));
        // System Settings stays the active application.
        EXPECT_TRUE(settingsInFront());
    });
}

TEST_F(GrantlyAssistant, AnAppSwitchHidesTheCardAndStopsTheTickAndComingBackShowsItWithoutASecondLaunch) {
    run([&]() -> Task<void> {
        // A non-empty source makes the first showing fly, which lets the test see below that
        // coming back does not fly again.
        co_await presentAndShow(CGRectMake(600, 500, 80, 30));
        co_await Concurrency::sleep(Concurrency::seconds(1)); // the launch is over
        CO_ASSERT_TRUE(card());
        // System Settings does not move during the switch, so the card must return to exactly this
        // frame.
        CGRect shown = card()->frame();
        EXPECT_FALSE(assistant->overlayController()->isAnimatingLaunch());

        machine->activateApplication(editorPID());
        co_await settle();
        EXPECT_FALSE(onScreen(*card()));
        EXPECT_FALSE(assistant->isTracking()); // no window-list reads while the user is elsewhere
        EXPECT_TRUE(assistant->isPollingPermission());

        machine->activateApplication(*settingsPID());
        co_await settle();
        EXPECT_TRUE(onScreen(*card()));
        EXPECT_TRUE(assistant->isTracking());
        EXPECT_FALSE(assistant->overlayController()->isAnimatingLaunch());
        EXPECT_TRUE(sameFrame(card()->frame(), shown));
        EXPECT_EQ(card()->alphaValue(), 1);
    });
}

TEST_F(GrantlyAssistant, TheCardFollowsTheLargestSettingsWindowAsItMoves) {
    run([&]() -> Task<void> {
        co_await presentAndShow();
        machine->setWindowBounds(settingsWindow(), CGRectMake(200, 60, 900, 500));
        co_await Concurrency::sleep(Concurrency::milliseconds(150));
        co_await settle();
        EXPECT_TRUE(sameFrame(card()->frame(), CGRect{expectedOrigin(), {530, 109}}));

        // A larger duplicate takes over.
        auto pid = *settingsPID();
        // 1000 × 600 is 600,000 square points against 450,000 for the 900 × 500 window, so the
        // card must change windows.
        auto larger = machine->createWindow(pid, Simulator::WindowSpec::titled("Privacy & Security", CGRectMake(300, 200, 1000, 600)));
        co_await Concurrency::sleep(Concurrency::milliseconds(150));
        co_await settle();
        // Uses the new window's own bounds, since expectedOrigin() reads the first settings
        // window, which need not be the larger one.
        auto expected = OverlayGeometry::overlayOrigin(machine->appKitRect(machine->window(larger)->bounds),
                                                       NSScreen::screens().at(0)->visibleFrame());
        EXPECT_TRUE(sameFrame(card()->frame(), CGRect{expected, {530, 109}}));

        // Shrunk below the limits, no window qualifies: hidden while System Settings stays in front.
        machine->closeWindow(larger);
        // Only the width differs from the earlier 900 × 500, and 700 × 500 qualifies again below,
        // so it is the width of 300 that rules the window out.
        machine->setWindowBounds(settingsWindow(), CGRectMake(200, 60, 300, 500));
        co_await Concurrency::sleep(Concurrency::milliseconds(150));
        co_await settle();
        EXPECT_FALSE(onScreen(*card()));
        // The tick has to go on while the card is hidden: no app switch follows, so nothing else
        // would notice the window growing back.
        EXPECT_TRUE(assistant->isTracking());
        machine->setWindowBounds(settingsWindow(), CGRectMake(200, 60, 700, 500));
        co_await Concurrency::sleep(Concurrency::milliseconds(150));
        co_await settle();
        EXPECT_TRUE(onScreen(*card()));
    });
}

TEST_F(GrantlyAssistant, DraggingTheRowOntoTheListGrantsTrustAndEndsThePresentationWithinASecond) {
    run([&]() -> Task<void> {
        co_await presentAndShow();
        CO_ASSERT_TRUE(card());
        // A plain pointer into the card's content, used only until the drop has been checked,
        // because the card is destroyed when the presentation ends.
        auto* row = assistant->overlayController()->contentView()->dragRow();
        // The row starts at (64, 47) in the card and measures 445 × 43, so this point lies well
        // inside it.
        auto rowCentre = pointIn(*card(), 64 + 200, 47 + 20);
        auto bounds = machine->window(settingsWindow())->bounds;
        auto list = CGPointMake(bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2);

        machine->input().movePointer(rowCentre);
        machine->input().pressMouseButton(0);
        co_await settle();
        // A stop halfway lets the test look at the row during the drag; going straight to the list
        // would leave only the state after the drop.
        machine->input().movePointer(CGPointMake((rowCentre.x + list.x) / 2, (rowCentre.y + list.y) / 2));
        co_await settle();
        EXPECT_TRUE(row->rowView()->isHidden()); // the row's place is empty while it is dragged
        EXPECT_FALSE(AXIsProcessTrusted());
        machine->input().movePointer(list);
        machine->input().releaseMouseButton(0);
        co_await settle();
        EXPECT_FALSE(row->rowView()->isHidden());
        EXPECT_TRUE(AXIsProcessTrusted());
        auto drops = machine->drops();
        CO_ASSERT_TRUE(!drops.empty());
        EXPECT_EQ(drops.back().targetPID, *settingsPID());

        auto grantedAt = Concurrency::ContinuousClock::now();
        // Weak, so that the test does not itself keep the card alive and hide a leak from the
        // expired() check.
        std::weak_ptr<PassiveOverlayPanel> shownCard = card();
        // Stops after 110 steps of 10 ms, or 1.1 s, so a presentation that never ends fails the
        // test instead of hanging it.
        for (int step = 0; step < 110 && !ended(); ++step) {
            co_await Concurrency::sleep(Concurrency::milliseconds(10));
        }
        EXPECT_TRUE(ended());
        // One second for the poll to see the grant, plus one 10 ms step of this loop.
        EXPECT_LE(Concurrency::ContinuousClock::now() - grantedAt, Concurrency::milliseconds(1010));
        co_await settle();
        EXPECT_EQ(cardsOnScreen(), 0);
        EXPECT_TRUE(shownCard.expired());
    });
}

TEST_F(GrantlyAssistant, TheBackButtonEndsThePresentation) {
    run([&]() -> Task<void> {
        co_await presentAndShow();
        CO_ASSERT_TRUE(card());
        // The middle of the back button, which is 14 points square and starts at (27, 61).
        co_await clickAt(pointIn(*card(), 27 + 7, 61 + 7));
        EXPECT_TRUE(ended());
        co_await settle();
        EXPECT_EQ(cardsOnScreen(), 0);
        EXPECT_FALSE(AXIsProcessTrusted());
        EXPECT_TRUE(settingsInFront()); // a click on the card activates nothing
    });
}

TEST_F(GrantlyAssistant, ASecondPresentClosesTheFirstCardSoItsBackButtonCannotEndTheNewOne) {
    run([&]() -> Task<void> {
        co_await presentAndShow();
        // A strong reference, so the first panel can still be examined after the assistant has
        // dropped it.
        auto first = card();
        CO_ASSERT_TRUE(first);
        // Called with no dismiss() in between: present() itself has to clear away the earlier
        // presentation.
        assistant->present(GrantlyPanel::screenRecording, hostApp(), std::nullopt);
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        co_await settle();
        // Hidden would not be enough. A closed card is finished, while a hidden one could be shown
        // again.
        EXPECT_TRUE(first->isClosed());
        EXPECT_FALSE(onScreen(*first));
        EXPECT_EQ(cardsOnScreen(), 1);
        EXPECT_EQ(assistant->activePanel(), GrantlyPanel::screenRecording);
        EXPECT_EQ(machine->systemSettingsPane(), "Privacy_ScreenCapture");
        EXPECT_EQ(assistant->overlayController()->contentView()->instruction(),
                  "Drag Deskloom to the list above to allow Screen Recording");
        EXPECT_TRUE(assistant->isPollingPermission());
    });
}

TEST_F(GrantlyAssistant, TheTickRunsOnlyWhileSystemSettingsIsInFrontAndActivationRestartsIt) {
    run([&]() -> Task<void> {
        co_await presentAndShow();
        machine->activateApplication(editorPID());
        co_await settle();
        EXPECT_FALSE(assistant->isTracking());
        // Long after, nothing has come back on its own, and the presentation still waits for the grant.
        co_await Concurrency::sleep(Concurrency::seconds(5));
        EXPECT_FALSE(assistant->isTracking());
        EXPECT_FALSE(onScreen(*card()));
        EXPECT_TRUE(assistant->isPollingPermission());
        // Granted elsewhere: the poll still ends the presentation.
        auto settings = machine->settings();
        // Changes one flag in a copy of the settings and writes the whole copy back, so the other
        // flags keep their values.
        settings.accessibilityTrusted = true;
        machine->setSettings(settings);
        // System Settings is still in the background and the tick is stopped, so the poll alone
        // has to find the grant, within a second and a 10 ms margin.
        co_await Concurrency::sleep(Concurrency::milliseconds(1010));
        co_await settle();
        EXPECT_TRUE(ended());
    });
}

} // namespace GrantlyAssistantTests
