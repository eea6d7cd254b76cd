/*
 * Drives the onboarding panel from first showing to completion, with clicks and virtual time on
 * the simulated machine. Most tests serve it a fake permission model whose flags they set by hand;
 * the last fixture puts the real permission manager and the accessibility assistant in its place.
 * Changes reach the cards in two ways: through observed properties at once, or through the view's
 * refresh, which runs on showing and then once a second. A flag set on the fake alone is therefore
 * overwritten at the next refresh unless the source behind it agrees.
 */
#include "Deskloom/Views/Onboarding/OnboardingManager.hpp"
#include "Deskloom/Views/Onboarding/OnboardingPermissionManager.hpp"
#include "Deskloom/Views/Onboarding/PermissionView.hpp"

#include "Grantly/Views/GrantlyAssistant.hpp"

#include "Platform/Accessibility/AXTrust.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"

#include <QCheckBox>
#include <QPushButton>

#include <filesystem>

namespace OnboardingTests {

using namespace ViewTestSupport;
using Deskloom::OnboardingPermissions;
using Deskloom::PermissionCard;
using Concurrency::Task;

// The permission model as onboarding sees it: Accessibility read from the machine at each refresh, Automation a
// flag the test grants; a request for Automation takes two seconds.
class FakePermissions final : public OnboardingPermissions {
public:
    bool accessibilityGranted() const override { return accessibility.value(); }
    bool automationGranted() const override { return automation.value(); }
    bool isRequestingAutomation() const override { return requesting.value(); }
    // The three subscriptions live in a shared bag owned by the returned cancellable's closure.
    // Cancelling empties the bag and ends them together, so the caller has one handle to keep.
    Combine::AnyCancellable observeChanges(std::function<void()> onChange) override {
        auto bag = std::make_shared<std::vector<Combine::AnyCancellable>>();
        bag->push_back(accessibility.observe([onChange](bool) { onChange(); }));
        bag->push_back(automation.observe([onChange](bool) { onChange(); }));
        bag->push_back(requesting.observe([onChange](bool) { onChange(); }));
        return Combine::AnyCancellable([bag] { bag->clear(); });
    }
    // Accessibility is always overwritten with the machine's answer. Automation is left alone
    // while a request runs, so a poll in the middle cannot undo what a test or the request has
    // set.
    Task<void> refresh() override {
        ++refreshes;
        accessibility = AXIsProcessTrusted();
        if (!requesting.value()) {
            automation = automationAllowed;
        }
        co_return;
    }
    void requestAccessibility() override { ++accessibilityRequests; }
    // A second call during a request returns at once and changes nothing. At the end the grant is
    // published before the request is marked finished; the other way round, observers would for a
    // moment see a card neither granted nor requesting.
    Task<void> requestAutomation() override {
        if (requesting.value()) {
            co_return;
        }
        requesting = true;
        co_await Concurrency::sleep(Concurrency::seconds(2));
        automationAllowed = true;
        automation = true;
        requesting = false;
    }

    Combine::ObservableProperty<bool> accessibility{false};
    Combine::ObservableProperty<bool> automation{false};
    Combine::ObservableProperty<bool> requesting{false};
    // What a refresh copies into the automation property. Setting the property without this flag
    // lasts until the next refresh.
    bool automationAllowed = false;
    // Counts the polls, which lets a test check both their rhythm and that they stop.
    int refreshes = 0;
    int accessibilityRequests = 0;
};

class OnboardingTest : public ViewTest {
protected:
    // Trust, the stored completion key and the login item live outside the fixture, so they are
    // put back to a first launch before the test body runs.
    OnboardingTest() {
        setTrusted(false);
        Foundation::UserDefaults::standard().removeObject(Deskloom::OnboardingManager::completedOnboardingKey);
        machine->unregisterLoginItem(Foundation::Bundle::main().bundlePath());
    }
    // Closes a panel that a test left open, then runs the work still queued while the fixture's
    // members exist.
    ~OnboardingTest() override {
        if (manager && manager->panel()) {
            manager->panel()->close();
        }
        Concurrency::MainActor::shared().drain();
    }

    // Changes one field of a copy and writes the copy back, so the machine's other settings stay
    // as they were.
    void setTrusted(bool trusted) {
        auto settings = machine->settings();
        settings.accessibilityTrusted = trusted;
        machine->setSettings(settings);
    }
    // Sets the sources as well as the properties: the refresh on showing reads the sources and
    // would otherwise clear both flags again.
    void grantBoth() {
        setTrusted(true);
        permissions->accessibility = true;
        permissions->automationAllowed = true;
        permissions->automation = true;
    }
    // Picks the permission model when it is called, so a derived fixture has to set served before
    // the first showing. The completion action compares the manager's panel with the remembered
    // one, which tells whether the panel was gone before the action ran or went after it.
    std::shared_ptr<Deskloom::OnboardingManager> makeManager() {
        manager = Deskloom::OnboardingManager::make(served ? served : permissions, [this] {
            ++completions;
            panelGoneWhenCompleted = manager->panel() == nullptr && shownPanel && shownPanel->isClosed();
        });
        return manager;
    }
    // Keeps an existing manager, so showing after a close tests a second showing by the same one.
    // The panel is remembered separately because the manager lets go of it on closing.
    Task<Deskloom::PermissionView*> showOnboarding() {
        if (!manager) {
            makeManager();
        }
        manager->show();
        shownPanel = manager->panel();
        co_await settle();
        co_return view();
    }
    // Searches the content anew at each call, since a closed panel loses its content and the next
    // one has another view. Null when there is no panel, no content or no such view in it.
    Deskloom::PermissionView* view() const {
        if (!manager || !manager->panel()) {
            return nullptr;
        }
        auto* content = NSWindowContentView(*manager->panel());
        if (!content) {
            return nullptr;
        }
        for (auto* child : content->findChildren<QWidget*>()) {
            if (auto* view = dynamic_cast<Deskloom::PermissionView*>(child)) {
                return view;
            }
        }
        return nullptr;
    }
    // A click by the pointer in the middle of a widget of the onboarding panel.
    Task<void> click(QWidget* widget) {
        auto* root = NSWindowContentView(*shownPanel);
        QPoint centre = widget->mapTo(root, widget->rect().center());
        co_await clickAt(pointIn(*shownPanel, centre.x(), centre.y()));
    }
    bool completedStored() const {
        return Foundation::UserDefaults::standard().boolForKey(Deskloom::OnboardingManager::completedOnboardingKey);
    }
    bool isLoginItem() const { return machine->isLoginItem(Foundation::Bundle::main().bundlePath()); }
    static std::string outputPath(const std::string& name) {
        return (std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / name).string();
    }

    std::shared_ptr<FakePermissions> permissions = std::make_shared<FakePermissions>();
    // What onboarding is served by when set; the stand-in above otherwise.
    std::shared_ptr<OnboardingPermissions> served;
    std::shared_ptr<Deskloom::OnboardingManager> manager;
    // Holds on to the panel after the manager has dropped it, so tests can still ask a closed
    // panel about itself.
    std::shared_ptr<NSPanel> shownPanel;
    int completions = 0;
    // Written inside the completion action, so it records the state at that moment and not the one
    // after settling.
    bool panelGoneWhenCompleted = false;
};

// MARK: - OnboardingManager

class OnboardingManager : public OnboardingTest {};

TEST_F(OnboardingManager, ShowingTwiceRaisesTheOnePanel) {
    run([&]() -> Task<void> {
        co_await showOnboarding();
        auto panel = manager->panel();
        // GoogleTest's own ASSERT macros use a plain return, which a coroutine cannot contain;
        // hence the CO_ forms in these tests.
        CO_ASSERT_TRUE(panel);
        EXPECT_EQ(panel->identifier(), "Deskloom Onboarding");
        EXPECT_EQ(panel->title(), "Deskloom");
        EXPECT_EQ(panel->level(), NSFloatingWindowLevel);
        EXPECT_TRUE(panel->titlebarAppearsTransparent());
        EXPECT_FALSE(panel->isReleasedWhenClosed());
        EXPECT_TRUE(panel->isMovableByWindowBackground());
        EXPECT_DOUBLE_EQ(panel->contentRectForFrameRect(panel->frame()).size.width, 640);
        EXPECT_DOUBLE_EQ(panel->contentRectForFrameRect(panel->frame()).size.height, 520);
        EXPECT_TRUE(panel->isKeyWindow());
        EXPECT_TRUE(panel->isMainWindow());
        EXPECT_TRUE(NSApplication::shared().isActive());
        CO_ASSERT_TRUE(view());
        EXPECT_TRUE(view()->startAtLogin());

        // Moved away and another application in front: showing again re-centres and raises the same panel.
        panel->setFrameOrigin(CGPointMake(10, 10));
        machine->activateApplication(editorPID());
        co_await settle();
        // Kept to show that the second call reuses the content as well as the panel.
        auto* firstView = view();
        manager->show();
        co_await settle();
        EXPECT_EQ(manager->panel(), panel);
        EXPECT_EQ(view(), firstView);
        // The origin was moved to x 10 above, so a larger value means the panel was placed again.
        EXPECT_GT(panel->frame().origin.x, 10);
        EXPECT_TRUE(panel->isKeyWindow());
        EXPECT_TRUE(NSApplication::shared().isActive());
        // A second panel hidden behind the first would pass the checks above, but it would make
        // this count 2.
        int ours = 0;
        for (const auto& window : NSWindow::allWindows()) {
            ours += window->isVisible() ? 1 : 0;
        }
        EXPECT_EQ(ours, 1);
    });
}

TEST_F(OnboardingManager, CompletionIsRefusedWhileAPermissionIsMissing) {
    struct Case {
        bool accessibility;
        bool automation;
    };
    // The three combinations with something missing. Both granted is the next test.
    const Case cases[] = {{false, false}, {true, false}, {false, true}};
    run([&]() -> Task<void> {
        co_await showOnboarding();
        for (const auto& test : cases) {
            SCOPED_TRACE(std::to_string(test.accessibility) + " " + std::to_string(test.automation));
            permissions->accessibility = test.accessibility;
            permissions->automation = test.automation;
            // Called directly because Get Started is disabled in these states, so a click could
            // not reach the refusal.
            manager->completeIfPermissionsGranted();
            co_await settle();
            EXPECT_EQ(manager->panel(), shownPanel);
            EXPECT_TRUE(shownPanel->isVisible());
            EXPECT_FALSE(completedStored());
            EXPECT_EQ(completions, 0);
        }
    });
}

TEST_F(OnboardingManager, GetStartedWithBothPermissionsStoresTheKeyClosesAndCompletesOnce) {
    run([&]() -> Task<void> {
        // Granted before showing, so the button is already enabled when the view first appears.
        grantBoth();
        auto* permissionView = co_await showOnboarding();
        CO_ASSERT_TRUE(permissionView);
        EXPECT_TRUE(permissionView->getStartedButton()->isEnabled());
        co_await click(permissionView->getStartedButton());
        co_await settle();
        EXPECT_TRUE(completedStored());
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(panelGoneWhenCompleted); // the panel had closed when the action ran
        EXPECT_EQ(manager->panel(), nullptr);
        // The window number is read from the remembered panel, as the manager has none left to
        // ask.
        EXPECT_FALSE(machine->isWindowOnScreen(static_cast<Simulator::WindowID>(shownPanel->windowNumber())));
        EXPECT_TRUE(isLoginItem()); // the box was ticked
        // The content went with the close.
        EXPECT_EQ(NSWindowContentView(*shownPanel), nullptr);
    });
}

TEST_F(OnboardingManager, ClosingThenShowingGivesAFreshViewWithTheBoxTickedAgain) {
    run([&]() -> Task<void> {
        auto* first = co_await showOnboarding();
        CO_ASSERT_TRUE(first);
        co_await click(first->launchAtLoginBox());
        EXPECT_FALSE(first->startAtLogin());
        // This copy keeps the old panel alive when showOnboarding replaces the remembered one. A
        // new panel therefore cannot land at the same address and make the inequality below
        // meaningless.
        auto firstPanel = shownPanel;
        firstPanel->performClose();
        co_await settle();
        EXPECT_EQ(manager->panel(), nullptr);
        EXPECT_FALSE(completedStored());
        // Closing the window is not completing: neither the key nor the action may follow from it.
        EXPECT_EQ(completions, 0);

        auto* second = co_await showOnboarding();
        CO_ASSERT_TRUE(second);
        EXPECT_NE(manager->panel(), firstPanel);
        EXPECT_TRUE(second->startAtLogin());
        EXPECT_TRUE(second->isPolling());
    });
}

// MARK: - PermissionView

class PermissionView : public OnboardingTest {};

TEST_F(PermissionView, CardStatesAndGetStartedFollowTheThreeFlags) {
    using Status = PermissionCard::Status;
    // The eight rows are all the combinations of the three flags. Granted wins over requesting on
    // the Automation card, and Get Started needs both permissions and no request running, so the
    // row with all three set still has it off.
    struct Case {
        bool accessibility, automation, requesting;
        Status accessibilityCard, automationCard;
        bool getStarted;
    };
    const Case cases[] = {
        {false, false, false, Status::grant, Status::grant, false},
        {true, false, false, Status::granted, Status::grant, false},
        {false, true, false, Status::grant, Status::granted, false},
        {true, true, false, Status::granted, Status::granted, true},
        {false, false, true, Status::grant, Status::requesting, false},
        {true, false, true, Status::granted, Status::requesting, false},
        {false, true, true, Status::grant, Status::granted, false},
        {true, true, true, Status::granted, Status::granted, false},
    };
    run([&]() -> Task<void> {
        permissions->automationAllowed = true; // refreshes must not undo the table's flags
        auto* permissionView = co_await showOnboarding();
        CO_ASSERT_TRUE(permissionView);
        for (const auto& test : cases) {
            SCOPED_TRACE(std::to_string(test.accessibility) + std::to_string(test.automation) + std::to_string(test.requesting));
            permissions->accessibility = test.accessibility;
            permissions->automation = test.automation;
            permissions->requesting = test.requesting;
            // Nothing is awaited between setting the flags and these checks, so the view has to
            // follow its observation of the properties at once and not wait for a poll.
            EXPECT_EQ(permissionView->accessibilityCard()->currentStatus(), test.accessibilityCard);
            EXPECT_EQ(permissionView->automationCard()->currentStatus(), test.automationCard);
            EXPECT_EQ(permissionView->getStartedButton()->isEnabled(), test.getStarted);
            auto* card = permissionView->automationCard();
            // One of the button, spinner and checkmark shows in each state. Asking for visibility
            // relative to the card leaves out whether the window itself is on screen.
            EXPECT_EQ(card->grantButton()->isVisibleTo(card), test.automationCard == Status::grant);
            EXPECT_EQ(card->spinner()->isVisibleTo(card), test.automationCard == Status::requesting);
            EXPECT_EQ(card->checkmark()->isVisibleTo(card), test.automationCard == Status::granted);
        }
        // The tolerance leaves room for alpha rounded to 8 bits: 0.12 becomes 31/255, about
        // 0.1216, which is off by 0.0016.
        EXPECT_NEAR(PermissionCard::backgroundFill(true).alphaF(), 0.12, 0.003);
        EXPECT_NEAR(PermissionCard::backgroundFill(false).alphaF(), 0.1, 0.003);
        EXPECT_EQ(permissionView->accessibilityCard()->icon(), "hand.point.up.braille.fill");
        EXPECT_EQ(permissionView->automationCard()->title(), "System Events Automation");
        permissions->requesting = false;
    });
}

// "Get Started" as the panel draws it: filled with the accent colour once it can be pressed, grey before; its
// label stands out from its fill either way.
TEST_F(PermissionView, GetStartedLooksDisabledUntilItCanBePressed) {
    run([&]() -> Task<void> {
        permissions->automationAllowed = true;
        auto* permissionView = co_await showOnboarding();
        CO_ASSERT_TRUE(permissionView);
        auto* button = permissionView->getStartedButton();
        auto* root = NSWindowContentView(*shownPanel);
        CO_ASSERT_TRUE(root);
        struct Look {
            QColor fill;
            int labelInk = 0;
        };
        // Positions are in points and the picture has two pixels to a point, hence the scaling.
        // For a button at (100, 400) that is 32 high, the fill is read at point (106, 416), pixel
        // (212, 832). That spot is near the left edge, outside the stretch searched for the label.
        auto look = [&]() {
            constexpr double scale = 2;
            QImage picture = NSWindowImage(*shownPanel, scale);
            QRect area(button->mapTo(root, QPoint(0, 0)), button->size());
            Look seen;
            seen.fill = picture.pixelColor((area.topLeft() + QPoint(6, area.height() / 2)) * scale);
            // The label's pixels: those along the middle line that differ from the fill.
            for (int x = area.left() + 10; x < area.right() - 10; ++x) {
                QColor pixel = picture.pixelColor(QPoint(x, area.center().y()) * scale);
                // The fill is the reference, so the count works for light text on a dark fill and
                // the reverse.
                seen.labelInk += ViewTestSupport::nearColor(pixel, seen.fill, 40) ? 0 : 1;
            }
            return seen;
        };
        // Nothing is awaited from here to the last look. That keeps a refresh from reading the
        // untrusted machine and clearing accessibility in between.
        permissions->accessibility = true;
        permissions->automation = false;
        CO_ASSERT_TRUE(!button->isEnabled());
        auto disabled = look();
        permissions->automation = true;
        CO_ASSERT_TRUE(button->isEnabled());
        auto enabled = look();
        EXPECT_TRUE(ViewTestSupport::nearColor(enabled.fill, QColor(0, 122, 255), 12)) << enabled.fill.name().toStdString();
        // Guards against a button that looks pressable in both states, which the check of the
        // enabled colour alone would miss.
        EXPECT_FALSE(ViewTestSupport::nearColor(disabled.fill, enabled.fill, 60)) << disabled.fill.name().toStdString();
        // Grey has nearly equal red and blue, while the accent colour above has them 255 apart.
        EXPECT_LT(std::abs(disabled.fill.red() - disabled.fill.blue()), 24) << "the disabled fill is grey";
        EXPECT_GT(enabled.labelInk, 5);
        EXPECT_GT(disabled.labelInk, 5);
    });
}

TEST_F(PermissionView, TheAutomationCardSpinsWhileItsRequestRunsAndGetStartedStaysOff) {
    run([&]() -> Task<void> {
        // Trust is set on the machine and not on the fake, so the Accessibility card turns granted
        // through the refresh on showing.
        setTrusted(true);
        auto* permissionView = co_await showOnboarding();
        CO_ASSERT_TRUE(permissionView);
        EXPECT_TRUE(NSWindowWritePNG(*shownPanel, 1, outputPath("onboarding-one-granted.png")));
        // Starts the fake's two-second request. The checks that follow fall within it.
        co_await click(permissionView->automationCard()->grantButton());
        EXPECT_EQ(permissionView->automationCard()->currentStatus(), PermissionCard::Status::requesting);
        EXPECT_FALSE(permissionView->getStartedButton()->isEnabled());
        EXPECT_TRUE(NSWindowWritePNG(*shownPanel, 1, outputPath("onboarding-requesting.png")));
        // Granted in the middle of the request: still off until it ends.
        permissions->automation = true;
        // The automation flag set by hand survives polling, as a refresh skips it during a
        // request. What keeps the button off here is the running request alone.
        EXPECT_FALSE(permissionView->getStartedButton()->isEnabled());
        // Longer than the whole request, so it is over whatever time the steps above took.
        co_await Concurrency::sleep(Concurrency::milliseconds(2100));
        co_await settle();
        EXPECT_EQ(permissionView->automationCard()->currentStatus(), PermissionCard::Status::granted);
        EXPECT_TRUE(permissionView->getStartedButton()->isEnabled());
        EXPECT_TRUE(NSWindowWritePNG(*shownPanel, 1, outputPath("onboarding-both-granted.png")));

        co_await click(permissionView->accessibilityCard());
        EXPECT_EQ(permissions->accessibilityRequests, 0); // the granted card has no button
    });
}

// Polling is timed from the first refresh, so the sleeps below are chosen to fall between two
// polls. Lengthening them or adding another wait can shift the expected counts.
TEST_F(PermissionView, AGrantInSystemSettingsTurnsTheCardGreenAtTheNextPollAndPollingEndsWithTheWindow) {
    run([&]() -> Task<void> {
        auto* permissionView = co_await showOnboarding();
        CO_ASSERT_TRUE(permissionView);
        EXPECT_TRUE(NSWindowWritePNG(*shownPanel, 1, outputPath("onboarding-nothing-granted.png")));
        EXPECT_EQ(permissions->refreshes, 1); // at once when shown
        // The fake counts the request and grants nothing, so the card stays at grant until the
        // machine's trust changes.
        co_await click(permissionView->accessibilityCard()->grantButton());
        EXPECT_EQ(permissions->accessibilityRequests, 1);

        co_await Concurrency::sleep(Concurrency::milliseconds(300));
        setTrusted(true);
        // The machine is trusted already, but the fake learns of it at a refresh, so the card must
        // still show the old state.
        EXPECT_EQ(permissionView->accessibilityCard()->currentStatus(), PermissionCard::Status::grant);
        // With the 300 ms before it this makes 1050 ms: past the second refresh at 1 s and short
        // of a third at 2 s.
        co_await Concurrency::sleep(Concurrency::milliseconds(750)); // the second refresh, 1 s after the first
        co_await settle();
        EXPECT_EQ(permissions->refreshes, 2);
        EXPECT_EQ(permissionView->accessibilityCard()->currentStatus(), PermissionCard::Status::granted);

        shownPanel->performClose();
        co_await settle();
        // Taken after the close has settled. At one poll a second, the five seconds below would
        // raise the count if the view went on polling.
        int refreshes = permissions->refreshes;
        co_await Concurrency::sleep(Concurrency::seconds(5));
        EXPECT_EQ(permissions->refreshes, refreshes);
    });
}

TEST_F(PermissionView, GetStartedSetsTheLoginItemToTheBoxAndAFailedRegistrationStillCompletes) {
    run([&]() -> Task<void> {
        grantBoth();
        // Registered before; the box cleared: the registration goes.
        machine->registerLoginItem(Foundation::Bundle::main().bundlePath());
        auto* permissionView = co_await showOnboarding();
        CO_ASSERT_TRUE(permissionView);
        // A fresh view has the box ticked even though nothing was clicked yet, so one click clears
        // it.
        co_await click(permissionView->launchAtLoginBox());
        co_await click(permissionView->getStartedButton());
        co_await settle();
        EXPECT_FALSE(isLoginItem());
        EXPECT_EQ(completions, 1);

        // The system refuses the registration: onboarding completes all the same.
        Foundation::UserDefaults::standard().removeObject(Deskloom::OnboardingManager::completedOnboardingKey);
        // The first half left the program unregistered, so a login item found afterwards could
        // come only from this second registration.
        machine->failNextLoginItemChange();
        // The same manager shows a second panel with a new view; the pointer to the first view
        // must not be used after this.
        permissionView = co_await showOnboarding();
        CO_ASSERT_TRUE(permissionView);
        EXPECT_TRUE(permissionView->startAtLogin());
        co_await click(permissionView->getStartedButton());
        co_await settle();
        EXPECT_FALSE(isLoginItem());
        // The counter runs on from the first half, so 2 means one completion for each panel.
        EXPECT_EQ(completions, 2);
        EXPECT_TRUE(completedStored());
        EXPECT_EQ(manager->panel(), nullptr);
    });
}

// MARK: - OnboardingPermissionManager

// Onboarding over the real permission manager, with the assistant registered as the application does.
class OnboardingPermissionManager : public OnboardingTest {
protected:
    // The base constructor has withdrawn trust and the member below has been made by the time this
    // body runs, so the real manager starts untrusted. It must be assigned to served before a test
    // shows onboarding, or the fake would be used.
    OnboardingPermissionManager() {
        Deskloom::OnboardingPermissionManager::registerAccessibilityAssistant();
        served = real;
    }
    // The assistant is shared by the process and the presenter is a static setting, so both would
    // reach into later tests if left. This runs before the base destructor closes the onboarding
    // panel.
    ~OnboardingPermissionManager() override {
        assistant()->dismiss();
        Deskloom::PermissionManager::setAccessibilityAssistantPresenter({});
    }

    static std::shared_ptr<Grantly::GrantlyAssistant> assistant() { return Grantly::GrantlyAssistant::shared(); }
    // Empty while System Settings is not running, so it is asked again at each step of the wait
    // below.
    std::optional<Simulator::PID> settingsPID() const {
        return machine->processForBundleIdentifier(Simulator::Machine::systemSettingsBundleIdentifier);
    }
    // Lets virtual time pass until System Settings is in front and the card had its tick (at most 3 s).
    Task<void> waitForTheCard() {
        // At most 300 steps of 10 ms. Running out of steps is not reported here; the callers check
        // for the overlay controller themselves.
        for (int step = 0; step < 300 && machine->frontmostApplication() != settingsPID(); ++step) {
            co_await Concurrency::sleep(Concurrency::milliseconds(10));
        }
        co_await Concurrency::sleep(Concurrency::milliseconds(160));
        co_await settle();
    }

    // Made while this program is not trusted.
    std::shared_ptr<Deskloom::OnboardingPermissionManager> real =
        Deskloom::OnboardingPermissionManager::make(Deskloom::PermissionManager::make());
};

TEST_F(OnboardingPermissionManager, RequestingAccessibilityPresentsTheAssistantOnlyWhileNotTrusted) {
    run([&]() -> Task<void> {
        // The trusted case goes first, while no settings page has been opened yet, so the empty
        // list below proves that the request opened none.
        setTrusted(true);
        real->requestAccessibility();
        co_await settle();
        // The manager was made untrusted, so a true answer shows that it read the trust again
        // after the change.
        EXPECT_TRUE(real->accessibilityGranted());
        EXPECT_TRUE(machine->openedSystemSettingsURLs().empty());
        EXPECT_FALSE(assistant()->activePanel());

        setTrusted(false);
        real->requestAccessibility();
        // Checked before anything is awaited: the pane and the active panel have to be set by the
        // request itself. The card comes later, hence the wait below.
        EXPECT_FALSE(real->accessibilityGranted());
        EXPECT_EQ(machine->systemSettingsPane(), "Privacy_Accessibility");
        EXPECT_EQ(assistant()->activePanel(), Grantly::GrantlyPanel::accessibility);
        co_await waitForTheCard();
        auto controller = assistant()->overlayController();
        CO_ASSERT_TRUE(controller);
        EXPECT_EQ(controller->contentView()->dragRow()->hostApp().bundleURL, Foundation::Bundle::main().bundleURL());
        // No source rectangle: the card is at its place at full alpha, without a launch.
        EXPECT_FALSE(controller->isAnimatingLaunch());
        EXPECT_EQ(controller->window()->alphaValue(), 1);
        EXPECT_TRUE(machine->isWindowOnScreen(static_cast<Simulator::WindowID>(controller->window()->windowNumber())));
    });
}

// Follows the whole path: the card's button brings up the assistant, the dropped row changes the
// machine's trust, and the onboarding view finds that out by polling.
TEST_F(OnboardingPermissionManager, DraggingTheRowIntoSettingsTurnsTheOnboardingCardGreen) {
    run([&]() -> Task<void> {
        auto* permissionView = co_await showOnboarding();
        CO_ASSERT_TRUE(permissionView);
        auto* card = permissionView->accessibilityCard();
        EXPECT_EQ(card->currentStatus(), PermissionCard::Status::grant);
        co_await click(card->grantButton());
        co_await waitForTheCard();
        auto controller = assistant()->overlayController();
        CO_ASSERT_TRUE(controller);

        // The row dragged by the pointer onto the pane's list.
        auto* row = controller->contentView()->dragRow();
        auto* root = NSWindowContentView(*controller->window());
        QPoint rowCentre = row->mapTo(root, row->rect().center());
        auto from = pointIn(*controller->window(), rowCentre.x(), rowCentre.y());
        // Read after the wait for the card, when System Settings has its window; at(0) throws if
        // there is none.
        auto bounds = machine->window(machine->systemSettingsWindows().at(0))->bounds;
        // Left of the onboarding panel, which floats over the middle of the settings window.
        auto list = CGPointMake(bounds.origin.x + 20, bounds.origin.y + bounds.size.height / 2);
        machine->input().movePointer(from);
        machine->input().pressMouseButton(0);
        co_await settle();
        // A stop halfway, with time to be handled, gives the row a move with the button held
        // before it reaches the list, so it sees a drag and not a press and release in two places.
        machine->input().movePointer(CGPointMake((from.x + list.x) / 2, (from.y + list.y) / 2));
        co_await settle();
        machine->input().movePointer(list);
        machine->input().releaseMouseButton(0);
        co_await settle();
        // The trust has changed already at the drop, before the view knows of it; the card is
        // checked after a further poll.
        EXPECT_TRUE(AXIsProcessTrusted());

        // The view's next poll reads the grant through the manager.
        co_await Concurrency::sleep(Concurrency::milliseconds(1100));
        co_await settle();
        EXPECT_TRUE(real->accessibilityGranted());
        EXPECT_EQ(card->currentStatus(), PermissionCard::Status::granted);
        // The assistant has to end by itself once the grant is there, as nothing in the test
        // dismisses it before this check.
        EXPECT_FALSE(assistant()->activePanel());
    });
}

// While its request runs, the Automation card's spinner turns in the onboarding window's picture: the small
// control size's 16 points, its spokes in the appearance's ink (darker than the card in the light appearance,
// lighter in the dark one) and in another place a moment later.
TEST_F(PermissionView, TheRequestingSpinnerTurnsInTheWindowInBothAppearances) {
    // Both appearances run in one test, so the end of each pass has to undo what it left in the
    // manager and the fake.
    run([&]() -> Task<void> {
        for (auto appearance : {Simulator::Machine::Appearance::light, Simulator::Machine::Appearance::dark}) {
            const bool dark = appearance == Simulator::Machine::Appearance::dark;
            SCOPED_TRACE(dark ? "dark" : "light");
            // Set before the panel is made, so the view is built in the appearance under test.
            machine->setAppearance(appearance);
            auto* permissionView = co_await showOnboarding();
            CO_ASSERT_TRUE(permissionView);
            auto* card = permissionView->automationCard();
            co_await click(card->grantButton());
            CO_ASSERT_EQ(card->currentStatus(), PermissionCard::Status::requesting);
            QWidget& spinner = *card->spinner();
            CO_ASSERT_TRUE(spinner.isVisible());
            EXPECT_EQ(spinner.size(), QSize(16, 16));
            const WindowPicture first(*shownPanel);
            // The ground is read 4 points left of the spinner at half its height, on the card
            // itself, so it does not depend on a fixed card colour.
            const QColor ground = first.at(*card, QPointF(spinner.x() - 4, spinner.y() + 8));
            const QColor ink = first.inkIn(spinner, QRectF(spinner.rect()), ground);
            if (dark) {
                EXPECT_GT(ink.lightness(), ground.lightness() + 60) << ink.name().toStdString();
            } else {
                EXPECT_LT(ink.lightness(), ground.lightness() - 60) << ink.name().toStdString();
            }
            // Short against the two-second request, so the spinner is still showing in the second
            // picture.
            co_await Concurrency::sleep(Concurrency::milliseconds(150));
            QCoreApplication::processEvents();
            const WindowPicture later(*shownPanel);
            int moved = 0;
            // One sample for each point of the 16 by 16 square, 256 in all, compared at the same
            // place in both pictures. A spinner that stood still would give 0.
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    moved += nearColor(first.at(spinner, QPointF(x + 0.25, y + 0.25)),
                                       later.at(spinner, QPointF(x + 0.25, y + 0.25)), 20)
                                 ? 0
                                 : 1;
                }
            }
            EXPECT_GT(moved, 6) << "the spokes moved on";
            // Outlasts the request. If the request ended after the flags are cleared below, it
            // would set automation to granted in the middle of the next pass.
            co_await Concurrency::sleep(Concurrency::seconds(3));
            co_await settle();
            manager->panel()->close();
            co_await settle();
            // Without a manager showOnboarding makes a new one, so the next pass starts with a new
            // panel.
            manager.reset();
            // The finished request has left both set. The next pass would otherwise open with
            // Automation granted and have no grant button to click.
            permissions->automationAllowed = false;
            permissions->automation = false;
        }
    });
}

} // namespace OnboardingTests
