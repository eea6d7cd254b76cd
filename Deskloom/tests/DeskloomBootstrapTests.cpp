/*
 * Runs the application's start-up, permission gate, menus, update window and shutdown against a
 * simulated Mac. The fixture builds a bootstrap whose outside effects are lambdas that append a
 * name to one shared list, so a test reads from that list what was started, how often and in what
 * order. A test sets the user's state first, then makes the bootstrap, calls its start inside the
 * main loop and awaits the start-up task before it looks at the result. The update tests swap in a
 * real update manager fed by a local test server. The delegate tests put an application delegate
 * and a single-instance coordinator around the same bootstrap.
 */
#include "Deskloom/App/DeskloomAppDelegate.hpp"
#include "Deskloom/AppMainMenuController.hpp"
#include "Deskloom/DeskloomBootstrap.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarController.hpp"
#include "Deskloom/MenuBar/DeskloomMenuBarPanel.hpp"
#include "Deskloom/Permissions/PermissionManager.hpp"
#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Deskloom/Views/Onboarding/OnboardingManager.hpp"
#include "Deskloom/Updates/DeskloomUpdateManager.hpp"
#include "Deskloom/Views/DeskloomUpdateWindow.hpp"
#include "Deskloom/tests/HostControllerTesting.hpp"
#include "Deskloom/tests/UpdateTesting.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/NSApplication+Termination.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSApplicationDelegate.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Defaults/UserDefaults.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Platform/Simulator/HostReopen.hpp"
#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace DeskloomBootstrapTests {

using Concurrency::Task;
using AppDelegate = Deskloom::DeskloomAppDelegate;
using Deskloom::DeskloomPreference;
using Bootstrap = Deskloom::DeskloomBootstrap;
using Simulator::AutomationPermission;

// The bootstrap on a simulated Mac with System Events installed, over its own preferences, defaults, store and
// continuity; the update checker, the heartbeat, the Manage Workspaces window and the companion's version gate are
// scripted and record what reached them.
class BootstrapTest : public ViewTestSupport::ViewTest {
protected:
    // System Events must be installed under the same identifier that user() later sets the
    // Automation permission for.
    BootstrapTest() {
        Simulator::ApplicationSpec spec;
        spec.bundleIdentifier = Deskloom::PermissionManager::systemEventsBundleIdentifier;
        spec.name = "System Events";
        spec.activationPolicy = Simulator::ActivationPolicy::prohibited;
        spec.folder = "System/Library/CoreServices";
        machine->installApplication(spec);
        Workspace::WorkspaceRestorer::registerFactory();
        Workspace::WorkspaceController::registerFactory();
        // Starts out as a regular application, so a test that sees the accessory policy after
        // start() knows that start() changed it.
        NSApplication::shared().setActivationPolicy(NSApplicationActivationPolicy::regular);
    }
    // Takes things down in the reverse of how they came up: the start-up task is cancelled first
    // so it cannot go on to start services, then the status item, the controller and the
    // onboarding panel go, then the bootstrap itself. A test that never made a bootstrap skips all
    // of that.
    ~BootstrapTest() override {
        if (bootstrap) {
            bootstrap->cancelStartupTask();
            // Each part is asked for only after its has-check, so a test that never reached it
            // does not touch it here.
            if (bootstrap->hasWorkspaceController()) {
                bootstrap->menuBarController()->uninstall();
                bootstrap->workspaceController()->stop();
            }
            if (bootstrap->hasOnboardingManager() && bootstrap->onboardingManager()->panel()) {
                bootstrap->onboardingManager()->panel()->close();
            }
        }
        // Released here and not by the member destructors: `reached` is declared after `bootstrap`
        // and would be destroyed before it, while the service lambdas still refer to it through
        // `this`.
        bootstrap.reset();
        // The provider, the main menu and the activation policy belong to the whole process and
        // outlive the fixture, so they are put back for the next test.
        Workspace::WorkspaceEnvironment::setProvider(nullptr);
        NSApplication::shared().setMainMenu(nullptr);
        NSApplication::shared().setActivationPolicy(NSApplicationActivationPolicy::accessory);
    }

    // The user as last seen: onboarding done or not, Automation for System Events granted or not.
    void user(bool completedOnboarding, bool automation) {
        // Written to the suite that make() hands over as the user defaults, not to the standard
        // defaults.
        defaults->set(Foundation::PropertyListValue(completedOnboarding), Bootstrap::completedOnboardingKey);
        machine->automation().setPermission(Deskloom::PermissionManager::systemEventsBundleIdentifier,
                                            automation ? AutomationPermission::granted : AutomationPermission::denied);
    }
    // `adjust` changes the scripted services before the bootstrap is made.
    std::shared_ptr<Bootstrap> make(const std::function<void(Bootstrap::Services&)>& adjust = {}) {
        // Tests call user() before this, so the flag and the permission are in place before the
        // bootstrap can read them.
        Bootstrap::Services services;
        services.preferences = preferences;
        services.userDefaults = defaults;
        services.workspaceParts.spaceContinuityController = continuity.controller;
        // Nothing creates a socket at this path in the fresh folder, so the client has no
        // companion to talk to, and its one-second limit keeps attempts short.
        services.workspaceParts.client = VantrelIPC::VantrelClient::make(
            (makeTestFolder("bootstrap-companion").path() + "/none.sock"), std::chrono::seconds(1));
        services.workspaceParts.store = store;
        services.workspaceParts.stageRail = Workspace::WorkspacePreviewWindowController::make();
        services.startUpdater = [this] { reached.push_back("updater"); };
        services.startHeartbeat = [this] { reached.push_back("heartbeat"); };
        // Records whether an identifier came along, so opening the window on a given profile and
        // opening it on none can be told apart.
        services.showManageProfile = [this](std::optional<Foundation::UUID> id) {
            reached.push_back(id ? "manage profile" : "manage without profile");
        };
        services.showManagePreferences = [this] { reached.push_back("manage preferences"); };
        // Notes its call before it may suspend, so the list shows the gate was reached even while
        // it is held. With holdVersionGate set, it then waits until a test resumes versionAnswer;
        // otherwise it returns at once.
        services.companionVersionGate = [this]() -> Task<void> {
            reached.push_back("version gate");
            if (holdVersionGate) {
                co_await Concurrency::withCheckedContinuation<void>(
                    [this](Concurrency::CheckedContinuation<void> continuation) { versionAnswer = continuation; });
            }
        };
        // Runs after the defaults are filled in, so a test can replace or remove any of them.
        if (adjust) {
            adjust(services);
        }
        // Kept in the member as well as returned, because the helpers below and the destructor
        // work on the member.
        bootstrap = std::make_shared<Bootstrap>(std::move(services));
        return bootstrap;
    }
    // The start-up task ran to its end: System Events takes the machine's launch time to come up before the
    // permission refresh can answer, so a few settled frames are not enough.
    Task<void> startedUp() {
        // With no start-up task there is nothing to await, and only the settling below runs. A
        // task held at the version gate would keep this waiting, so a test that holds the gate
        // uses settle() instead.
        if (bootstrap->startupTask()) {
            co_await bootstrap->startupTask()->value();
        }
        co_await settle();
    }
    // An item that was never made and one that is hidden both count as not shown.
    bool statusItemShown() const {
        const auto& bar = bootstrap->menuBarController();
        return bar->statusItem() && bar->statusItem()->isVisible();
    }
    // Asks whether the manager exists before using it, so the answer is false when start-up never
    // got as far as onboarding.
    bool onboardingShown() const {
        return bootstrap->hasOnboardingManager() && bootstrap->onboardingManager()->panel() &&
               bootstrap->onboardingManager()->panel()->isVisible();
    }
    // Matches whole entries: "manage preferences" is not counted as "manage profile".
    int count(const std::string& what) const { return static_cast<int>(std::count(reached.begin(), reached.end(), what)); }
    // Changes a copy of the whole value and sets it back, so the other preferences keep what they
    // had.
    void setPreference(const std::function<void(DeskloomPreference&)>& change) {
        auto value = preferences->value();
        change(value);
        preferences->setValue(value);
    }

    // A fresh UUID in each suite name keeps one test's values from being read by another.
    std::shared_ptr<Foundation::UserDefaults> defaults =
        Foundation::UserDefaults::suite("BootstrapTests-" + Foundation::UUID().uuidString());
    // Held apart from the preferences object so that a test can make a second one over the same
    // suite and see what has really been saved.
    std::shared_ptr<Foundation::UserDefaults> preferencesDefaults =
        Foundation::UserDefaults::suite("BootstrapPreferences-" + Foundation::UUID().uuidString());
    // Has to be declared after preferencesDefaults, since members are initialised in the order
    // they are declared.
    std::shared_ptr<Deskloom::DeskloomPreferences> preferences = Deskloom::DeskloomPreferences::make(preferencesDefaults);
    HostControllerTesting::ScriptedContinuity continuity{"bootstrap"};
    std::shared_ptr<Workspace::WorkspaceStore> store = Workspace::WorkspaceStore::make(
        "Bootstrap-" + Foundation::UUID().uuidString(), nullptr,
        std::make_shared<Workspace::WorkspaceWindowIDRegistry>(), {},
        makeTestFolder("bootstrap").appendingPathComponent("stash.json"));
    std::shared_ptr<Bootstrap> bootstrap;
    std::vector<std::string> reached;
    bool holdVersionGate = false;
    // Empty until the gate has been reached with holdVersionGate set.
    std::optional<Concurrency::CheckedContinuation<void>> versionAnswer;
};

// Tests of the bootstrap used directly, with no application delegate around it. The fixture shares
// its name with the class under test, which is why the tests reach that one through the alias
// Bootstrap.
class DeskloomBootstrap : public BootstrapTest {
protected:
    // The bootstrap over its own updates: a feed offering 1.2.0 of the application in `world`, relaunching recorded.
    // `adjust` changes the updates' configuration first.
    std::shared_ptr<Deskloom::DeskloomUpdateManager>
    makeWithUpdates(UpdateTesting::UpdateWorld& world,
                    const std::function<void(Deskloom::DeskloomUpdateManager::Configuration&)>& adjust = {}) {
        // The archive is published first because the feed is built from the item this returns.
        auto item = world.publish(UpdateTesting::appArchive("1.2.0"));
        world.server.route("/feed.json",
                           UpdateTesting::Response::ok(UpdateTesting::feedOffering({item}), "application/json"));
        auto configuration = world.configuration();
        if (adjust) {
            adjust(configuration);
        }
        auto updates = Deskloom::DeskloomUpdateManager::make(configuration);
        // Onboarding is left undone, so these tests also show that updates work while the
        // workspace services have not been started.
        user(false, true);
        make([&](Bootstrap::Services& services) {
            services.updateManager = updates;
            // Without the scripted start, the bootstrap has to start `updates` itself; the
            // background check tests depend on it.
            services.startUpdater = nullptr;
            // Only recorded, so pressing "Relaunch" leaves the test process running.
            services.relaunch = [this] { reached.push_back("relaunch"); };
        });
        return updates;
    }
    // Chooses "Check for Updates..." in the main menu a window of ours brings; answers the update window then shown.
    Task<Deskloom::DeskloomUpdateView*> chooseCheckForUpdates() {
        bootstrap->mainMenuController()->buildMainMenu();
        bool chosen = false;
        // Looks in the first menu by title instead of by position, so the order of its items does
        // not matter. `chosen` stays false both when the item is missing and when its action was
        // not performed, so the one expectation below covers both.
        for (const auto& item : NSApplication::shared().mainMenu()->itemAtIndex(0)->submenu()->itemArray()) {
            if (item->title() == "Check for Updates...") {
                chosen = item->performAction();
            }
        }
        EXPECT_TRUE(chosen);
        co_await settle();
        // This is the window as it stands right after the choice. Where a check has to finish
        // first, callers ignore this answer and ask updateView() again later.
        co_return updateView();
    }
    // Null when there is no window, when it is hidden and when its content is another kind of
    // view. Tests ask again after closing and reopening the window instead of keeping the earlier
    // pointer.
    Deskloom::DeskloomUpdateView* updateView() const {
        const auto& window = bootstrap->updateWindow();
        return window && window->isVisible() ? dynamic_cast<Deskloom::DeskloomUpdateView*>(NSWindowContentView(*window))
                                             : nullptr;
    }
};
// Tests that go through the application delegate; the alias AppDelegate names the real class, as
// this fixture has the same name.
class DeskloomAppDelegate : public BootstrapTest {};

TEST_F(DeskloomBootstrap, FirstLaunchShowsTheStatusItemThenOnboardingAndStartsNothing) {
    user(false, true);
    make();
    run([&]() -> Task<void> {
        bootstrap->start();
        EXPECT_EQ(NSApplication::shared().activationPolicy(), NSApplicationActivationPolicy::accessory);
        EXPECT_TRUE(statusItemShown());
        // Compared before anything is awaited: the policy, the status item and the updater are
        // handled within start() itself, while the version gate belongs to the start-up task and
        // is not in the list yet.
        EXPECT_EQ(reached, (std::vector<std::string>{"updater"}));
        co_await startedUp();
        EXPECT_TRUE(onboardingShown());
        EXPECT_FALSE(bootstrap->workspaceController()->isStarted());
        EXPECT_EQ(count("heartbeat"), 0);
        // Every later use of the workspace leads to onboarding again.
        EXPECT_FALSE(bootstrap->ensureWorkspaceIsReady());
        bootstrap->openProfileManagerIfReady();
        // One sum covers both ways the window can open, so neither page may have been shown.
        EXPECT_EQ(count("manage without profile") + count("manage preferences"), 0);
    });
}

TEST_F(DeskloomBootstrap, ARevokedPermissionBringsOnboardingBackEvenAfterItWasCompleted) {
    // The stored flag says onboarding is done, but the permission is denied; the flag alone must
    // not be enough to start the services.
    user(true, false);
    make();
    run([&]() -> Task<void> {
        bootstrap->start();
        co_await startedUp();
        EXPECT_TRUE(onboardingShown());
        EXPECT_FALSE(bootstrap->workspaceController()->isStarted());
        // A click on the status item asks the gate first: onboarding, not the panel.
        bootstrap->menuBarController()->menuBarClicked();
        co_await settle();
        // Passes both when the panel was never made and when it exists but is hidden.
        EXPECT_FALSE(bootstrap->menuBarController()->panel() && bootstrap->menuBarController()->panel()->isVisible());
        EXPECT_TRUE(onboardingShown());
    });
}

TEST_F(DeskloomBootstrap, AReadyUserGetsTheServicesOnceAndTheStatusItemFollowsThePreferenceFromThen) {
    user(true, true);
    setPreference([](DeskloomPreference& value) { value.showStatusBarMenu = false; });
    make();
    run([&]() -> Task<void> {
        bootstrap->start();
        EXPECT_TRUE(statusItemShown()) << "shown from launch whatever the preference";
        co_await startedUp();
        EXPECT_TRUE(bootstrap->workspaceController()->isStarted());
        EXPECT_FALSE(onboardingShown());
        EXPECT_FALSE(statusItemShown()) << "the preference took over once the services started";
        // Start-up has already started the services, so this call and the readiness check after it
        // must add nothing. The exact list proves it: a second start would leave another entry,
        // such as a fourth one reading "heartbeat".
        bootstrap->startServices();
        EXPECT_TRUE(bootstrap->ensureWorkspaceIsReady());
        EXPECT_EQ(reached, (std::vector<std::string>{"updater", "version gate", "heartbeat"}));
        setPreference([](DeskloomPreference& value) { value.showStatusBarMenu = true; });
        // Checked without settling, so the change of preference has to reach the status item at
        // once.
        EXPECT_TRUE(statusItemShown());
    });
}

TEST_F(DeskloomBootstrap, TheManageWindowOpensOnTheProfileListOrTheSettingsPages) {
    user(true, true);
    make();
    run([&]() -> Task<void> {
        bootstrap->start();
        co_await startedUp();
        // The store holds no profile yet, so this call opens the window without one. After "Focus"
        // is added, the same call goes to the preferences, which leaves one entry of each.
        bootstrap->openProfileManagerIfReady();
        Workspace::WorkspaceProfile profile;
        profile.name = "Focus";
        store->setProfiles({profile});
        bootstrap->openProfileManagerIfReady();
        EXPECT_EQ(count("manage without profile"), 1);
        EXPECT_EQ(count("manage preferences"), 1);
        // "Settings..." of the main menu goes the same way.
        bootstrap->mainMenuController()->openSettings();
        EXPECT_EQ(count("manage preferences"), 2);
    });
}

TEST_F(DeskloomBootstrap, TheVersionGateIsAwaitedAndACancelledStartupStartsNothing) {
    user(true, true);
    holdVersionGate = true;
    make();
    run([&]() -> Task<void> {
        bootstrap->start();
        // Only settles: the start-up task is waiting at the gate, so awaiting its end would never
        // return.
        co_await settle();
        EXPECT_TRUE(versionAnswer.has_value()) << "the gate's alert is up";
        EXPECT_FALSE(bootstrap->hasOnboardingManager()) << "nothing after the gate runs before it is answered";
        // Cancelled before the gate is answered, so that the task finds itself cancelled when it
        // goes on.
        bootstrap->cancelStartupTask();
        // Still needed after the cancel: the gate's coroutine stays suspended until its
        // continuation is resumed.
        versionAnswer->resume();
        co_await settle();
        EXPECT_FALSE(bootstrap->workspaceController()->isStarted());
        EXPECT_FALSE(onboardingShown());
        EXPECT_EQ(count("heartbeat"), 0);
    });
}

TEST_F(DeskloomBootstrap, CompletingOnboardingStartsTheServicesAndOpensTheManageWindow) {
    user(false, true);
    make();
    run([&]() -> Task<void> {
        bootstrap->start();
        co_await startedUp();
        EXPECT_TRUE(onboardingShown());
        // user() granted the permission above, so this call can complete onboarding.
        bootstrap->onboardingManager()->completeIfPermissionsGranted();
        co_await settle();
        EXPECT_TRUE(bootstrap->workspaceController()->isStarted());
        // The store is empty, so the window opens without a profile.
        EXPECT_EQ(count("manage without profile"), 1);
        EXPECT_FALSE(onboardingShown());
    });
    // Onboarding writes its flag where the application reads it; leave nothing for the next test.
    Foundation::UserDefaults::standard().removeObject(Bootstrap::completedOnboardingKey);
}

TEST_F(DeskloomBootstrap, CheckForUpdatesInTheMenuOpensTheUpdateWindowWhichInstallsAndRelaunches) {
    UpdateTesting::UpdateWorld world;
    auto updates = makeWithUpdates(world);
    // Each list of phases also holds `failed`, so an update that goes wrong ends the wait at once,
    // and the title check that follows prints its message.
    const std::vector<UpdateTesting::Phase> checked{UpdateTesting::Phase::updateFound, UpdateTesting::Phase::failed};
    const std::vector<UpdateTesting::Phase> installed{UpdateTesting::Phase::installed, UpdateTesting::Phase::failed};
    run([&]() -> Task<void> {
        bootstrap->start();
        co_await startedUp();
        EXPECT_TRUE(updates->canCheckForUpdates());
        EXPECT_EQ(updateView(), nullptr);
        (void)co_await chooseCheckForUpdates();
        const bool found = co_await UpdateTesting::untilPhase(updates->controller(), checked);
        EXPECT_TRUE(found);
        co_await settle();
        // Read only after the check has ended and the window has settled, so its texts are those
        // of the outcome.
        auto* view = updateView();
        // Leaves the coroutine before a null view is used. The plain gtest ASSERT macros use
        // `return`, which a coroutine does not allow.
        CO_ASSERT_TRUE(view != nullptr);
        EXPECT_EQ(bootstrap->updateWindow()->identifier(), "Deskloom Updates");
        EXPECT_EQ(view->texts().title, "A new version of Deskloom is available!") << view->texts().message;

        EXPECT_TRUE(view->press("Install Update"));
        const bool done = co_await UpdateTesting::untilPhase(updates->controller(), installed);
        EXPECT_TRUE(done);
        co_await settle();
        EXPECT_EQ(view->texts().title, "Update installed") << view->texts().message;
        // The new build's contents are found in the application's own folder, so the update
        // replaced it in place.
        EXPECT_EQ(world.runningFile("Contents/MacOS/deskloom"), "new build 1.2.0");
        // What starts then is the program installed where the update went, as its bundle names it.
        auto relaunched = bootstrap->relaunchExecutableURL();
        CO_ASSERT_TRUE(relaunched.has_value());
        EXPECT_EQ(relaunched->path(), world.application.path() + "/Contents/MacOS/deskloom");
        // Asked again before relaunching, the check offers the installed update no second time.
        bootstrap->updateWindow()->close();
        co_await settle();
        (void)co_await chooseCheckForUpdates();
        const bool again = co_await UpdateTesting::untilPhase(updates->controller(), installed);
        EXPECT_TRUE(again);
        co_await settle();
        view = updateView();
        CO_ASSERT_TRUE(view != nullptr);
        EXPECT_EQ(view->texts().title, "Update installed") << view->texts().message;
        // Two choices in the menu made two feed requests but only one download: the second check
        // saw that 1.2.0 was already installed and did not fetch the archive again.
        EXPECT_EQ(world.server.requestCount("/feed.json"), 2u);
        EXPECT_EQ(world.server.requestCount("/update.zip"), 1u);
        EXPECT_TRUE(view->press("Relaunch"));
        EXPECT_EQ(count("relaunch"), 1);
        // The fixture's destructor does not close the update window, so the test does.
        bootstrap->updateWindow()->close();
    });
}

TEST_F(DeskloomBootstrap, CheckForUpdatesWithoutAFeedSaysWhyItCannotCheck) {
    UpdateTesting::UpdateWorld world;
    // The server still offers the update; only the updater's configuration lacks the address, so
    // the outcome comes from the configuration and not from a failed request.
    auto updates = makeWithUpdates(world, [](auto& configuration) { configuration.updater.feedURL.clear(); });
    run([&]() -> Task<void> {
        bootstrap->start();
        co_await startedUp();
        EXPECT_FALSE(updates->canCheckForUpdates());
        // This answer can be used directly, as there is no request to wait for.
        auto* view = co_await chooseCheckForUpdates();
        CO_ASSERT_TRUE(view != nullptr);
        EXPECT_EQ(view->texts().title, "Cannot check for updates");
        EXPECT_NE(view->texts().message.find("no update feed"), std::string::npos) << view->texts().message;
        EXPECT_TRUE(view->press("OK"));
        co_await settle();
        EXPECT_EQ(updateView(), nullptr);
        // No request was even tried.
        EXPECT_EQ(world.server.requestCount("/feed.json"), 0u);
    });
}

TEST_F(DeskloomBootstrap, CheckForUpdatesDuringABackgroundCheckShowsItAndCancelEndsIt) {
    UpdateTesting::UpdateWorld world;
    auto updates = makeWithUpdates(world);
    const auto& updater = updates->controller();
    // The background check's request gets no answer.
    world.server.route("/feed.json", UpdateTesting::Response::stalled());
    run([&]() -> Task<void> {
        bootstrap->start();
        co_await startedUp();
        // One second past the delay, so the request has gone out and is hanging when the checks
        // below run.
        co_await Concurrency::sleep(Concurrency::seconds(Deskloom::DeskloomUpdater::firstBackgroundCheckDelay + 1));
        EXPECT_EQ(world.server.requestCount("/feed.json"), 1u);
        EXPECT_EQ(updater->state().phase, UpdateTesting::Phase::checking);
        EXPECT_FALSE(updater->canCheckForUpdates());

        // The updater says it cannot check now, yet the menu item must still work:
        // chooseCheckForUpdates() expects its action to be performed.
        auto* view = co_await chooseCheckForUpdates();
        // The window shows the check under way.
        CO_ASSERT_TRUE(view != nullptr);
        EXPECT_EQ(view->texts().title, "Checking for updates…");
        EXPECT_EQ(world.server.requestCount("/feed.json"), 1u) << "no second check";

        EXPECT_TRUE(view->press("Cancel"));
        // A cancelled check should end in `idle`; `failed` is here only to end the wait early, and
        // the phase check below rejects it.
        const std::vector<UpdateTesting::Phase> over{UpdateTesting::Phase::idle, UpdateTesting::Phase::failed};
        const bool ended = co_await UpdateTesting::untilPhase(updater, over);
        EXPECT_TRUE(ended);
        co_await settle();
        EXPECT_EQ(updater->state().phase, UpdateTesting::Phase::idle) << updater->state().message;
        EXPECT_TRUE(updater->canCheckForUpdates()) << "the check is over, not left running";
        EXPECT_EQ(updateView(), nullptr);

        // A check asked for now runs, and its window tells the outcome.
        world.server.route("/feed.json", UpdateTesting::Response::ok(R"({"items":[]})", "application/json"));
        (void)co_await chooseCheckForUpdates();
        // The feed now answers with an empty list of items, which counts as up to date.
        const std::vector<UpdateTesting::Phase> answered{UpdateTesting::Phase::upToDate, UpdateTesting::Phase::failed};
        const bool checked = co_await UpdateTesting::untilPhase(updater, answered);
        EXPECT_TRUE(checked);
        co_await settle();
        view = updateView();
        CO_ASSERT_TRUE(view != nullptr);
        EXPECT_EQ(view->texts().title, "You're up to date!") << view->texts().message;
        // One request from the stalled background check and one from the check just asked for.
        EXPECT_EQ(world.server.requestCount("/feed.json"), 2u);
        bootstrap->updateWindow()->close();
    });
}

TEST_F(DeskloomBootstrap, AnUpdateFoundInTheBackgroundShowsTheUpdateWindow) {
    UpdateTesting::UpdateWorld world;
    auto updates = makeWithUpdates(world);
    const std::vector<UpdateTesting::Phase> checked{UpdateTesting::Phase::updateFound, UpdateTesting::Phase::failed};
    run([&]() -> Task<void> {
        bootstrap->start();
        co_await startedUp();
        // Start-up alone sends nothing; the first background check comes only after its delay.
        EXPECT_EQ(world.server.requestCount("/feed.json"), 0u);
        co_await Concurrency::sleep(Concurrency::seconds(Deskloom::DeskloomUpdater::firstBackgroundCheckDelay));
        // The sleep covers just the delay, and this wait takes up whatever time the check itself
        // needs.
        const bool found = co_await UpdateTesting::untilPhase(updates->controller(), checked);
        EXPECT_TRUE(found);
        co_await settle();
        EXPECT_EQ(world.server.requestCount("/feed.json"), 1u);
        auto* view = updateView();
        CO_ASSERT_TRUE(view != nullptr);
        EXPECT_EQ(view->texts().title, "A new version of Deskloom is available!") << view->texts().message;
        // Puts the update off: the window goes away and nothing is installed.
        EXPECT_TRUE(view->press("Later"));
        co_await settle();
        EXPECT_EQ(updateView(), nullptr);
    });
}

TEST_F(DeskloomAppDelegate, ShutdownBeforeLaunchingFinishedStillReleasesEverythingAndWritesPendingSaves) {
    auto folder = makeTestFolder("delegate-state");
    auto coordinator = std::make_shared<Utils::SingleInstanceCoordinator>(Foundation::FileManager::defaultManager(),
                                                                          folder);
    // A plain ASSERT works here because the test body is not a coroutine.
    ASSERT_TRUE(coordinator->claimPrimaryOrForward());
    user(true, true);
    // start() is never called, so termination has to cope with services that were never started.
    make();
    auto delegate = std::make_shared<AppDelegate>(coordinator, bootstrap);
    // A change just before quitting: its save is still waiting for the debounce.
    setPreference([](DeskloomPreference& value) { value.isSpaceContinuityEnabled = false; });
    // A second object over the same suite reads what was saved, not what the first one holds in
    // memory; it still has the value from before the change.
    EXPECT_TRUE(Deskloom::DeskloomPreferences::make(preferencesDefaults)->value().isSpaceContinuityEnabled)
        << "not saved yet";
    delegate->applicationWillTerminate({});
    // Termination gives up the claim, which lets the second coordinator below become primary over
    // the same folder, as the next launch would.
    EXPECT_FALSE(coordinator->isPrimary());
    EXPECT_FALSE(bootstrap->workspaceController()->isStarted());
    EXPECT_FALSE(bootstrap->menuBarController()->statusItem());
    // The next launch becomes primary and finds the change.
    Utils::SingleInstanceCoordinator next(Foundation::FileManager::defaultManager(), folder);
    EXPECT_TRUE(next.claimPrimaryOrForward());
    next.stop();
    // The same reading as before termination now gives false: the waiting save was written on the
    // way out instead of being dropped.
    EXPECT_FALSE(Deskloom::DeskloomPreferences::make(preferencesDefaults)->value().isSpaceContinuityEnabled);
}

TEST_F(DeskloomAppDelegate, ReopenAndTheLastWindowFollowTheApplicationsRules) {
    auto coordinator = std::make_shared<Utils::SingleInstanceCoordinator>(
        Foundation::FileManager::defaultManager(), makeTestFolder("delegate-reopen"));
    user(true, true);
    make();
    auto delegate = std::make_shared<AppDelegate>(coordinator, bootstrap);
    // Makes it the application's delegate, so that NSApplicationReopen() below reaches it.
    NSApplicationSetDelegate(delegate);
    run([&]() -> Task<void> {
        // Launching finishes once per process; the delegate's callback stands for it, so the test can run again.
        delegate->applicationDidFinishLaunching({});
        co_await startedUp();
        EXPECT_TRUE(bootstrap->workspaceController()->isStarted());
        EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed(NSApplication::shared()));
        EXPECT_TRUE(delegate->applicationShouldHandleReopen(NSApplication::shared(), true));
        NSApplicationReopen();
        // One entry from calling the delegate directly and one from the reopen that went through
        // the application; with no profiles, both open the window without one.
        EXPECT_EQ(count("manage without profile"), 2);
    });
    // The shared application outlives the test, so the delegate is detached before it is told to
    // terminate.
    NSApplicationSetDelegate(nullptr);
    delegate->applicationWillTerminate({});
}

TEST_F(DeskloomAppDelegate, AClickOnTheDockIconIsAReopen) {
    auto coordinator = std::make_shared<Utils::SingleInstanceCoordinator>(
        Foundation::FileManager::defaultManager(), makeTestFolder("delegate-dock"));
    user(true, true);
    make();
    auto delegate = std::make_shared<AppDelegate>(coordinator, bootstrap);
    NSApplicationSetDelegate(delegate);
    // As the program's host does: the machine asks on its own thread, the reopen runs on the main one.
    Simulator::setHostReopenHandler([] { Foundation::DispatchQueue::main().async([] { NSApplicationReopen(); }); });
    const auto identifier = Foundation::Bundle::main().bundleIdentifier().value_or("");
    run([&]() -> Task<void> {
        // Launching finishes once per process; the delegate's callback stands for it here.
        delegate->applicationDidFinishLaunching({});
        co_await startedUp();
        EXPECT_FALSE(machine->clickDockItem(identifier)) << "an accessory application has no Dock icon";
        // An own window makes it a regular application with a Dock icon; a click on it reopens.
        NSApplication::shared().setActivationPolicy(NSApplicationActivationPolicy::regular);
        // The editor is brought to the front first, so the later check that this application is
        // active shows that the click did it.
        machine->activateApplication(editorPID());
        EXPECT_TRUE(machine->clickDockItem(identifier));
        // The handler only queues the reopen on the main queue, so it has not run yet when the
        // click returns.
        co_await settle();
        EXPECT_EQ(count("manage without profile"), 1);
        EXPECT_TRUE(NSApplication::shared().isActive());
        // Another application's icon only brings that one forward.
        EXPECT_TRUE(machine->clickDockItem("com.example.editor"));
        co_await settle();
        EXPECT_EQ(machine->frontmostApplication(), editorPID());
        // Still one: the click on the editor's icon caused no reopen here.
        EXPECT_EQ(count("manage without profile"), 1);
    });
    // The handler is set for the whole process, so it is removed before the next test.
    Simulator::setHostReopenHandler({});
    NSApplicationSetDelegate(nullptr);
    delegate->applicationWillTerminate({});
}

TEST_F(DeskloomAppDelegate, AnUnmakeableDataFolderFailsTheClaimWithItsLineAndNotTheMachine) {
    auto file = makeTestFolder("delegate-data").appendingPathComponent("not-a-folder");
    // An ordinary file now sits where the data folder should be, so no folder can be made at or
    // below that path.
    ASSERT_TRUE(Foundation::FileManager::defaultManager().createFile(file, Foundation::Data()));
    const char* was = std::getenv("XDG_DATA_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid after the setenv
    // below.
    std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("XDG_DATA_HOME", file.path().c_str(), 1);
    {
        // The simulated Mac starts as a real one would; the application's own claim reports the folder.
        auto other = Simulator::Machine::make();
        // rfind with position 0 gives 0 only when the text starts with the given path, so any
        // other result means the machine's root lies elsewhere.
        EXPECT_NE(other->root().path().rfind(file.path(), 0), 0u) << other->root().path();
        EXPECT_TRUE(Foundation::FileManager::defaultManager().fileExists(other->root()));
        // Made without a folder, so it works out its own from the environment; it therefore has to
        // come after the variable is changed.
        Utils::SingleInstanceCoordinator coordinator;
        EXPECT_FALSE(coordinator.claimPrimaryOrForward());
        EXPECT_EQ(AppDelegate::exitStatusForLostClaim(coordinator), 1);
        EXPECT_NE(AppDelegate::lostClaimMessage(coordinator).find(file.path()), std::string::npos);
    }
    // Restores the old value, or removes the variable if there was none, since an empty variable
    // is not the same as an unset one.
    if (saved) {
        ::setenv("XDG_DATA_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

TEST_F(DeskloomAppDelegate, OnlyALaunchHandedOverEndsWell) {
    auto file = makeTestFolder("delegate-claim").appendingPathComponent("not-a-folder");
    ASSERT_TRUE(Foundation::FileManager::defaultManager().createFile(file, Foundation::Data()));
    // Here the blocked path is passed in directly, so the environment plays no part.
    Utils::SingleInstanceCoordinator blocked(Foundation::FileManager::defaultManager(), file);
    EXPECT_FALSE(blocked.claimPrimaryOrForward());
    EXPECT_EQ(blocked.lastClaimOutcome(), Utils::SingleInstanceCoordinator::ClaimOutcome::stateFolderUnavailable);
    // The claim fails in both halves of this test, but the exit status differs: 1 when the state
    // folder cannot be used, 0 when a running instance took the launch over.
    EXPECT_EQ(AppDelegate::exitStatusForLostClaim(blocked), 1);
    auto message = AppDelegate::lostClaimMessage(blocked);
    EXPECT_NE(message.find("state folder"), std::string::npos) << message;
    EXPECT_NE(message.find(file.path()), std::string::npos) << message;

    auto folder = makeTestFolder("delegate-forward");
    Utils::SingleInstanceCoordinator primary(Foundation::FileManager::defaultManager(), folder);
    ASSERT_TRUE(primary.claimPrimaryOrForward());
    // Atomic, so the callback may also come from another thread.
    std::atomic<int> launches = 0;
    // Listening starts before the second claim, so there is someone to receive the forwarded
    // launch.
    primary.startListening([&launches] { ++launches; });
    Utils::SingleInstanceCoordinator second(Foundation::FileManager::defaultManager(), folder);
    EXPECT_FALSE(second.claimPrimaryOrForward());
    EXPECT_EQ(second.lastClaimOutcome(), Utils::SingleInstanceCoordinator::ClaimOutcome::forwarded);
    EXPECT_EQ(AppDelegate::exitStatusForLostClaim(second), 0);
    EXPECT_EQ(AppDelegate::lostClaimMessage(second), "Deskloom is already running.");
    // `launches` is declared after `primary` and is destroyed first, so the listener that refers
    // to it is stopped before the scope ends.
    primary.stop();
}

} // namespace DeskloomBootstrapTests
