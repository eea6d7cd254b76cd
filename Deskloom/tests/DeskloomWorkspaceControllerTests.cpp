/*
 * Checks the host controller that joins the preferences, the workspace store, the stage rail, the
 * continuity controller and the link to the companion. The fixture passes these in as parts, with
 * lambdas for the toasts, the settings page and the gate, so that tests can record what arrives.
 * Building installs the environment provider and starts nothing. start() subscribes and turns the
 * engines on, stop() undoes this and cancels running restores, and start() may follow again.
 * Restore tests let the loop settle before they read the final counts.
 */
#include "Deskloom/DeskloomWorkspaceController.hpp"
#include "Deskloom/tests/EnvironmentProviderTesting.hpp"
#include "Deskloom/tests/HostControllerTesting.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/tests/TestFolder.hpp"
#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <gtest/gtest.h>

namespace DeskloomWorkspaceControllerTests {

using Concurrency::Task;
using Deskloom::DeskloomContinuityController;
using Deskloom::DeskloomPreference;
using Controller = Deskloom::DeskloomWorkspaceController;

// The host controller over its own store, stage rail and continuity controller (a scripted window server), on the
// providers' simulated Mac with its scripted companion; the gate and the toasts record what reached them.
class DeskloomWorkspaceController : public EnvironmentProviderTesting::ProviderTest {
protected:
    // The fixture is made anew for each test, so both factories have to bear being registered
    // repeatedly in one process. The UUID and the test folder keep one test's stored workspaces
    // out of the next.
    DeskloomWorkspaceController() {
        Workspace::WorkspaceRestorer::registerFactory();
        Workspace::WorkspaceController::registerFactory();
        store = Workspace::WorkspaceStore::make("HostController-" + Foundation::UUID().uuidString(), nullptr,
                                                std::make_shared<Workspace::WorkspaceWindowIDRegistry>(), {},
                                                makeTestFolder("host-controller").appendingPathComponent("stash.json"));
    }
    ~DeskloomWorkspaceController() override {
        if (controller) {
            // Also reached when a test never started the controller or has already stopped it, so
            // stop() has to bear both.
            controller->stop();
        }
        controller.reset();
        // Runs the work still queued on the main actor while the fixture's members exist. The
        // lambdas made in build() capture this and would otherwise be left pointing at a destroyed
        // object.
        Concurrency::MainActor::shared().drain();
    }

    // Kept out of the constructor so that a test can set preferences before the controller exists.
    void build() {
        Controller::Parts parts;
        parts.spaceContinuityController = continuity;
        parts.client = VantrelIPC::VantrelClient::make(path, Deskloom::DeskloomWorkspaceEnvironmentProvider::clientRequestTimeout);
        parts.store = store;
        parts.stageRail = stageRail;
        parts.continuityToastPresenter = [this](const std::string& message, const std::shared_ptr<NSScreen>& screen) {
            // A toast may come without a screen; it is recorded with an empty name.
            continuityToasts.emplace_back(message, screen ? screen->localizedName() : "");
        };
        parts.settingsPageOpener = [this](const std::shared_ptr<Workspace::WorkspaceStore>&) { ++settingsOpened; };
        controller = Controller::make(preferences, nullptr, [this] {
            ++gateChecks;
            // Read again at each request, so a test can open or close the gate after the
            // controller is built.
            return interactionAllowed;
        }, std::move(parts));
    }
    // Assigns the whole record even if the change alters nothing, which lets a test send a
    // repeated value on purpose.
    void setPreference(const std::function<void(DeskloomPreference&)>& change) {
        auto value = preferences->value();
        change(value);
        preferences->setValue(value);
    }
    void postSuccess(const void* object, std::optional<DeskloomContinuityController::RestoreSucceededInfo> info) {
        Foundation::Notification notification;
        notification.name = std::string(DeskloomContinuityController::restoreSucceededNotification);
        notification.object = object;
        // Without info the key is left out altogether, as opposed to being present with an empty
        // value.
        if (info) {
            notification.objects.emplace(std::string(DeskloomContinuityController::restoreSucceededInfoKey), *info);
        }
        Foundation::NotificationCenter::defaultCenter().post(notification);
    }

    HostControllerTesting::ScriptedContinuity scripted{"host-controller"};
    // Members are initialised in the order they are declared, so scripted has to stay above this
    // line.
    std::shared_ptr<DeskloomContinuityController> continuity = scripted.controller;
    std::shared_ptr<Workspace::WorkspaceStore> store;
    std::shared_ptr<Workspace::WorkspacePreviewWindowController> stageRail =
        Workspace::WorkspacePreviewWindowController::make();
    std::shared_ptr<Controller> controller;
    std::vector<std::pair<std::string, std::string>> continuityToasts;
    bool interactionAllowed = true;
    int gateChecks = 0;
    int settingsOpened = 0;
};

TEST_F(DeskloomWorkspaceController, BuildingInstallsItsProviderAndStartsNothing) {
    build();
    // The provider is global to the process, and building the controller is what replaces it.
    EXPECT_EQ(Workspace::WorkspaceEnvironment::provider(), controller->environment());
    EXPECT_FALSE(controller->isStarted());
    EXPECT_FALSE(continuity->isStarted);
    EXPECT_FALSE(stageRail->isActivated());
    EXPECT_FALSE(store->controller()->isDisplayAutoRestoreStarted());
}

TEST_F(DeskloomWorkspaceController, StartWiresTheEngineOnceAndStopUndoesIt) {
    build();
    controller->start();
    // The second start must change nothing. The single stop() below has to be enough to undo both.
    controller->start();
    EXPECT_TRUE(controller->isStarted());
    EXPECT_TRUE(store->controller()->isDisplayAutoRestoreStarted());
    EXPECT_TRUE(continuity->isStarted) << "continuity is on by default and its first value applies at once";

    controller->stop();
    EXPECT_FALSE(controller->isStarted());
    EXPECT_FALSE(store->controller()->isDisplayAutoRestoreStarted());
    EXPECT_FALSE(stageRail->isActivated());
    EXPECT_FALSE(continuity->isStarted);
    // Started again after a stop, as after a relaunch of the services.
    controller->start();
    EXPECT_TRUE(store->controller()->isDisplayAutoRestoreStarted());
    EXPECT_TRUE(continuity->isStarted);
}

TEST_F(DeskloomWorkspaceController, ContinuityFollowsItsPreferenceWhileStartedAndNoOtherChangeReaches) {
    setPreference([](DeskloomPreference& value) { value.isSpaceContinuityEnabled = false; });
    build();
    // Started by hand so that the stored false has something to switch off. Otherwise the check
    // below would pass even if the value were never applied.
    continuity->start();
    controller->start();
    EXPECT_FALSE(continuity->isStarted) << "the stored value is applied by the first emission";

    setPreference([](DeskloomPreference& value) { value.isSpaceContinuityEnabled = true; });
    EXPECT_TRUE(continuity->isStarted);
    // Repeated values and changes of other fields do not reach continuity: a monitor stopped by hand stays so.
    continuity->stop();
    setPreference([](DeskloomPreference& value) { value.isSpaceContinuityEnabled = true; });
    setPreference([](DeskloomPreference& value) { value.showStatusBarMenu = false; });
    EXPECT_FALSE(continuity->isStarted);

    controller->stop();
    // Goes through false to true, so a leftover subscription would react even if it ignores
    // repeated values.
    setPreference([](DeskloomPreference& value) { value.isSpaceContinuityEnabled = false; });
    setPreference([](DeskloomPreference& value) { value.isSpaceContinuityEnabled = true; });
    EXPECT_FALSE(continuity->isStarted) << "no subscription outlives stop()";
}

TEST_F(DeskloomWorkspaceController, RestoreSucceededToastGoesToEachAttachedScreenOfTheMove) {
    build();
    controller->start();
    using Info = DeskloomContinuityController::RestoreSucceededInfo;
    struct Case {
        const char* name;
        const void* object;
        std::optional<Info> info;
        std::vector<std::string> screens;
    };
    // Toasts go to the attached screens among source and target, once for each: a display that is
    // both gets one. "another sender" carries the same info as the first case, so the sender's
    // address alone makes the difference.
    const std::vector<Case> cases = {
        {"source and target attached", continuity.get(), Info{"DISPLAY-B", "External", "DISPLAY-A", "Built-in"},
         {"Built-in", "External"}},
        {"one display as both", continuity.get(), Info{"DISPLAY-A", "Built-in", "DISPLAY-A", "Built-in"},
         {"Built-in"}},
        {"source detached", continuity.get(), Info{"GONE", "Old", "DISPLAY-A", "Built-in"}, {"Built-in"}},
        {"neither attached", continuity.get(), Info{"GONE", "Old", "LOST", "Older"}, {}},
        {"another sender", this, Info{"DISPLAY-B", "External", "DISPLAY-A", "Built-in"}, {}},
        {"no info", continuity.get(), std::nullopt, {}},
    };
    for (const auto& each : cases) {
        // The toasts pile up across posts, so each case starts from an empty list.
        continuityToasts.clear();
        postSuccess(each.object, each.info);
        // Read straight after the post with no wait, so the toasts have to be presented while the
        // notification is being delivered.
        std::vector<std::string> screens;
        for (const auto& [message, screen] : continuityToasts) {
            screens.push_back(screen);
            EXPECT_EQ(message, Controller::restoreSucceededMessage(*each.info)) << each.name;
        }
        // The order of the screens is not part of the rule, so the names are sorted; the expected
        // lists are written in that order.
        std::sort(screens.begin(), screens.end());
        EXPECT_EQ(screens, each.screens) << each.name;
    }
    // The names are used, not the identifiers: source "Studio" first, then target "Built-in", and
    // "X" and "Y" do not appear.
    EXPECT_EQ(Controller::restoreSucceededMessage({"X", "Studio", "Y", "Built-in"}),
              "Desktops restored: Studio \u2192 Built-in");
}

TEST_F(DeskloomWorkspaceController, RestoreRequestsPassTheGateAndLogOnlyRealFailures) {
    build();
    interactionAllowed = false;
    controller->restoreProfile(Foundation::UUID());
    EXPECT_EQ(controller->runningRestoreCount(), 0u) << "a refused gate makes no task";

    interactionAllowed = true;
    // Error-level lines carry the word "FAULT"; the restorer's own line about the rejection is a warning.
    LoggedLines notFound("FAULT", "Workspace not found.");
    run([&]() -> Task<void> {
        controller->restoreProfile(Foundation::UUID());
        // The task is counted as soon as it is asked for, before it has had a turn to run.
        EXPECT_EQ(controller->runningRestoreCount(), 1u);
        co_await LinkTesting::settle();
        EXPECT_EQ(controller->runningRestoreCount(), 0u) << "the task removes its own entry";
    });
    // A random identifier belongs to no stored workspace, so the restore fails, and it is reported
    // exactly once.
    EXPECT_EQ(notFound.added(), 1);
}

TEST_F(DeskloomWorkspaceController, StopCancelsARestoreBeforeItReachesTheRestorer) {
    build();
    LoggedLines errors("FAULT");
    run([&]() -> Task<void> {
        controller->restoreProfile(Foundation::UUID());
        // Nothing is awaited between the request and the stop, so the task is cancelled before its
        // first turn. The same unknown identifier logged an error in the test above; here it must
        // not.
        controller->stop();
        co_await LinkTesting::settle();
        EXPECT_EQ(controller->runningRestoreCount(), 0u);
    });
    EXPECT_EQ(errors.added(), 0) << "a cancelled restore never asked the restorer, so nothing failed";
}

TEST_F(DeskloomWorkspaceController, StopMidRestoreEndsTheCompanionSessionOnceByClosingTheConnection) {
    build();
    run([&]() -> Task<void> {
        co_await startCompanion();
        co_await controller->environment()->beginLayoutRestore();
        auto session = controller->environment()->remoteRestoreSessionID();
        EXPECT_TRUE(session.has_value());
        controller->stop();
        // The local session is gone as soon as stop() returns, while the companion hears of the
        // end only after the loop has run.
        EXPECT_FALSE(controller->environment()->restoreSession().has_value());
        co_await LinkTesting::settle();
        // A failed EXPECT does not end the coroutine, so the identifier is checked again before it
        // is read.
        if (session) {
            // Exactly one: closing the connection and ending the session must not both report the
            // end.
            EXPECT_EQ(service->count("end " + session->uuidString()), 1u);
        }
        co_await finish();
    });
}

TEST_F(DeskloomWorkspaceController, SettingsOpenOnlyThroughTheGate) {
    build();
    interactionAllowed = false;
    controller->environment()->showSettings();
    // A refused request is dropped, not kept for later: the count is 1 after the second call, not
    // 2.
    EXPECT_EQ(settingsOpened, 0);
    interactionAllowed = true;
    controller->environment()->showSettings();
    EXPECT_EQ(settingsOpened, 1);
}

} // namespace DeskloomWorkspaceControllerTests
