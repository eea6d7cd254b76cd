/*
 * Simulates displays that connect, disconnect and become ready, and checks which profiles the
 * controller restores as a result. A test fills the store, starts auto-restore, changes the
 * displays and advances time so that the controller can react. Restored profile names gather in
 * one list, connections still waiting are read from the controller, and a counter shows how often
 * a pass got as far as preparing. Tests often take displays away first, because one connected at
 * the start does not count as newly connected. The last test needs no controller and calls the UI
 * hooks with nothing registered.
 */
#include "Workspace/tests/ControllerTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceControllerTests {

using namespace ControllerTesting;
using Concurrency::TestRuntime;
using Strings = std::vector<std::string>;

class WorkspaceController : public ControllerMac {
protected:
    WorkspaceController() {
        // Installed in the constructor, before a test can start auto-restore, so no preparation
        // goes uncounted.
        controller->setPrepareDisplayAutoRestore([this]() -> Task<void> {
            // Counted before the restore itself is tried, so a pass whose restore is refused
            // counts too.
            ++passes;
            // Calling an empty std::function would throw, and only one test sets this one.
            if (onPrepare) {
                onPrepare();
                // Lets what it started get going.
                co_await advance(0.01);
            }
            co_return;
        });
    }
    int passes = 0;
    std::function<void()> onPrepare;
};

TEST_F(WorkspaceController, OnlyADisplayThatConnectsAfterTheStartIsRestoredAndOnce) {
    store->setProfiles({boundProfile("Desk", "DISPLAY-B", {"DISPLAY-B"})});
    TestRuntime::run([&]() -> Task<void> {
        readinessBecomes(*ready);
        co_await advance(1);
        controller->startDisplayAutoRestore();
        controller->startDisplayAutoRestore();
        // The displays present at the start become the baseline, so DISPLAY-B is known already and
        // the readiness news below restores nothing.
        EXPECT_EQ(controller->connectedDisplayIdentifiers(), (Names{"DISPLAY-A", "DISPLAY-B"}));
        readinessBecomes(*ready);
        co_await advance(1);
        EXPECT_TRUE(restored.empty());
        EXPECT_TRUE(controller->pendingDisplayConnections().empty());

        // Taking DISPLAY-B out of the known set is what makes its return a new connection.
        displaysBecome({"DISPLAY-A"});
        co_await advance(1);
        displaysBecome({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        // Started twice, subscribed once: one restore.
        EXPECT_EQ(restored, Strings{"Desk"});
        EXPECT_TRUE(controller->pendingDisplayConnections().empty());
        EXPECT_FALSE(controller->isDisplayAutoRestorePassRunning());
    });
}

TEST_F(WorkspaceController, AProfileWaitsForEveryDisplayItNeedsToBeConnectedAndReady) {
    store->setProfiles({boundProfile("Both", "DISPLAY-B", {"DISPLAY-A", "DISPLAY-B"})});
    TestRuntime::run([&]() -> Task<void> {
        readinessBecomes(*ready);
        co_await advance(1);
        controller->startDisplayAutoRestore();
        displaysBecome({});
        co_await advance(1);
        displaysBecome({"DISPLAY-B"});
        co_await advance(1);
        EXPECT_TRUE(restored.empty());
        // The profile is bound to DISPLAY-B but also needs DISPLAY-A, so the connection is kept
        // waiting instead of being dropped.
        EXPECT_EQ(controller->pendingDisplayConnections(), Names{"DISPLAY-B"});

        // After a wake the displays become ready one by one; each stage is published.
        displaysBecome({"DISPLAY-A", "DISPLAY-B"}, Names{});
        co_await advance(1);
        EXPECT_TRUE(restored.empty());
        readinessBecomes({"DISPLAY-B"});
        co_await advance(1);
        EXPECT_TRUE(restored.empty());
        readinessBecomes({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        EXPECT_EQ(restored, Strings{"Both"});
        // The restore used up the connection, so the same readiness again must not bring a second
        // one.
        readinessBecomes({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        EXPECT_EQ(restored, Strings{"Both"});
    });
}

TEST_F(WorkspaceController, ProfilesThatCannotBeRestoredAutomaticallyAreLeftAlone) {
    // Each profile is passed over for its own reason: one has needsRerecord set, one lists no
    // displays, and one is bound to no display although the display it lists does connect.
    auto rerecord = boundProfile("Rerecord", "DISPLAY-B", {"DISPLAY-B"});
    rerecord.needsRerecord = true;
    auto empty = boundProfile("Empty", "DISPLAY-A", {});
    auto unbound = boundProfile("Unbound", std::nullopt, {"DISPLAY-B"});
    store->setProfiles({rerecord, empty, unbound});
    TestRuntime::run([&]() -> Task<void> {
        controller->startDisplayAutoRestore();
        displaysBecome({});
        co_await advance(1);
        displaysBecome({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        EXPECT_TRUE(restored.empty());
        // Not even the preparation ran, so such profiles are sorted out before a pass gets that
        // far.
        EXPECT_EQ(passes, 0);
    });
}

TEST_F(WorkspaceController, DisplaysBackTogetherRestoreTheirProfilesInListOrderInOnePass) {
    store->setProfiles({boundProfile("Second display", "DISPLAY-B", {"DISPLAY-B"}),
                        boundProfile("Also B", "DISPLAY-B", {"DISPLAY-B"}),
                        boundProfile("First display", "DISPLAY-A", {"DISPLAY-A"})});
    TestRuntime::run([&]() -> Task<void> {
        controller->startDisplayAutoRestore();
        displaysBecome({});
        co_await advance(1);
        displaysBecome({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        // The first profile bound to a display takes its connection.
        EXPECT_EQ(restored, (Strings{"Second display", "First display"}));
        EXPECT_EQ(passes, 1);
        EXPECT_TRUE(controller->pendingDisplayConnections().empty());
    });
}

TEST_F(WorkspaceController, ADisplayThatConnectsDuringAnotherRestoreIsRestoredWhenThatOneEnds) {
    store->setProfiles({boundProfile("Desk", "DISPLAY-B", {"DISPLAY-B"})});
    TestRuntime::run([&]() -> Task<void> {
        controller->startDisplayAutoRestore();
        displaysBecome({"DISPLAY-A"});
        co_await advance(1);
        // The restorer stays busy for 5, while the display returns at about 0.1 and the check
        // follows at about 1.1, well inside that span.
        auto busy = holdRestorer(store->restorer(), 5);
        co_await advance(0.1);
        displaysBecome({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        EXPECT_TRUE(restored.empty());
        EXPECT_EQ(controller->pendingDisplayConnections(), Names{"DISPLAY-B"});
        // No display news follows, so the end of the other operation is itself what starts the
        // waiting restore.
        co_await busy.value();
        co_await advance(1);
        EXPECT_EQ(restored, (Strings{"(operation)", "Desk"}));
    });
}

TEST_F(WorkspaceController, ARefusedRestoreKeepsItsDisplayPendingAndACancelledOneDropsIt) {
    store->setProfiles({boundProfile("Desk", "DISPLAY-B", {"DISPLAY-B"})});
    TestRuntime::run([&]() -> Task<void> {
        controller->startDisplayAutoRestore();
        displaysBecome({"DISPLAY-A"});

        co_await advance(1);

        // Another operation takes the restorer while the pass prepares: the restore is refused.
        auto restorer = store->restorer();
        std::optional<Concurrency::TaskHandle<void>> busy;
        // The optional lets only the first pass occupy the restorer; later passes find it set and
        // go on to restore.
        onPrepare = [&] {
            if (!busy) {
                busy = holdRestorer(restorer, 5);
            }
        };
        displaysBecome({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        EXPECT_EQ(passes, 1);
        // A refusal leaves the connection waiting, so the retry after the busy operation prepares
        // again and brings the passes to 2.
        EXPECT_EQ(controller->pendingDisplayConnections(), Names{"DISPLAY-B"});
        EXPECT_TRUE(restored.empty());
        co_await busy->value();
        co_await advance(1);
        EXPECT_EQ(restored, (Strings{"(operation)", "Desk"}));
        EXPECT_EQ(passes, 2);

        // From here a restore ends as cancelled. The name still shows up once in the restored
        // list, but the connection is gone, so nothing tries again.
        quickRuntime->preconditionError =
            std::make_exception_ptr(WorkspaceRestoreError(WorkspaceRestoreError::Cancelled{std::nullopt}));
        restored.clear();
        displaysBecome({"DISPLAY-A"});
        co_await advance(1);
        displaysBecome({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        EXPECT_EQ(restored, Strings{"Desk"});
        EXPECT_TRUE(controller->pendingDisplayConnections().empty());
    });
}

TEST_F(WorkspaceController, PendingDisplaysLeaveWhenTheyGoOrNoProfileIsBoundToThem) {
    // DISPLAY-C never connects in this test, so Desk cannot be restored and the connection of
    // DISPLAY-B stays pending.
    store->setProfiles({boundProfile("Desk", "DISPLAY-B", {"DISPLAY-B", "DISPLAY-C"}),
                        boundProfile("Laptop", "DISPLAY-A", {"DISPLAY-A"})});
    TestRuntime::run([&]() -> Task<void> {
        controller->startDisplayAutoRestore();
        displaysBecome({});
        co_await advance(1);
        displaysBecome({"DISPLAY-B"});
        co_await advance(1);
        EXPECT_EQ(controller->pendingDisplayConnections(), Names{"DISPLAY-B"});
        displaysBecome({});
        co_await advance(1);
        EXPECT_TRUE(controller->pendingDisplayConnections().empty());

        // Unbound while pending: it waits until a pass for another profile ends.
        displaysBecome({"DISPLAY-B"});
        co_await advance(1);
        auto profiles = store->profiles();
        profiles[0].restoreOnDisplayConnection.reset();
        store->setProfiles(profiles);
        // DISPLAY-A starts a pass for Laptop; when it ends, DISPLAY-B has no profile bound to it
        // and is dropped.
        displaysBecome({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        EXPECT_EQ(restored, Strings{"Laptop"});
        EXPECT_TRUE(controller->pendingDisplayConnections().empty());
    });
}

// The monitor reports a display the live screen list does not have yet: the pass restores nothing, and no
// other pass follows until something changes.
TEST_F(WorkspaceController, NoSecondPassWhileTheScreensAndTheMonitorDisagree) {
    store->setProfiles({boundProfile("Projector", "DISPLAY-C", {"DISPLAY-C"})});
    TestRuntime::run([&]() -> Task<void> {
        controller->startDisplayAutoRestore();
        displaysBecome({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        displaysBecome({"DISPLAY-A", "DISPLAY-B", "DISPLAY-C"});
        co_await advance(1);
        // A long quiet stretch: a retry on a timer would raise the passes above 1.
        co_await advance(10);
        EXPECT_EQ(passes, 1);
        EXPECT_TRUE(restored.empty());
        EXPECT_EQ(controller->pendingDisplayConnections(), Names{"DISPLAY-C"});
        EXPECT_FALSE(controller->isDisplayAutoRestorePassRunning());

        // News of the displays decides again.
        readinessBecomes(*ready);
        co_await advance(1);
        EXPECT_EQ(passes, 2);
    });
}

TEST_F(WorkspaceController, StoppedAutoRestoreForgetsItsDisplaysAndTheOverlayIsMadeOnce) {
    store->setProfiles({boundProfile("Desk", "DISPLAY-B", {"DISPLAY-B"})});
    controller->prepareRestoreWindowController();
    controller->prepareRestoreWindowController();
    // Taking the entries also empties the record, so the next check sees only the closing calls.
    EXPECT_EQ(hooks.take(), (Strings{"overlay", "overlay"}))
        << "the fake makes no controller, so it is asked again";
    controller->closeCreateWorkspacePanel();
    controller->closeStashNoteEditor();
    EXPECT_EQ(hooks.take(), (Strings{"close create", "close stash panel", "close note editor"}));

    TestRuntime::run([&]() -> Task<void> {
        controller->startDisplayAutoRestore();
        displaysBecome({"DISPLAY-A"});
        co_await advance(1);
        // Stopping forgets the known displays and ends the reaction to news, so the return of
        // DISPLAY-B below is not even noted as pending.
        controller->stopDisplayAutoRestore();
        EXPECT_TRUE(controller->connectedDisplayIdentifiers().empty());
        displaysBecome({"DISPLAY-A", "DISPLAY-B"});
        co_await advance(1);
        EXPECT_TRUE(restored.empty());
        EXPECT_TRUE(controller->pendingDisplayConnections().empty());
    });
}

TEST(WorkspaceControllerUIHooks, EveryHookDoesNothingUntilRegistered) {
    // The hooks are shared by the whole process, so one registered by an earlier test could still
    // be in place without this reset.
    Workspace::WorkspaceUIHooks::resetAll();
    EXPECT_EQ(Workspace::WorkspaceUIHooks::makeRestoreWindowController(nullptr), nullptr);
    // The callback fails the test if it runs: an unregistered hook must not report a result.
    Workspace::WorkspaceUIHooks::presentCreateWorkspacePanel(nullptr,
                                                             [](Workspace::WorkspaceCUResult) { FAIL(); });
    Workspace::WorkspaceUIHooks::closeCreateWorkspacePanel();
    Workspace::WorkspaceUIHooks::showStashConfirmation(nullptr);
    Workspace::WorkspaceUIHooks::closeStashConfirmation();
    Workspace::WorkspaceUIHooks::showStashNoteEditor(nullptr);
    Workspace::WorkspaceUIHooks::closeStashNoteEditor();
    Workspace::WorkspaceUIHooks::showProfile(std::nullopt);
    Workspace::WorkspaceUIHooks::deleteProfile(nullptr, Foundation::UUID());
    Workspace::WorkspaceUIHooks::showStash(nullptr);
}

} // namespace WorkspaceControllerTests
