/*
 * Tests how the restorer makes the desktops of a simulated Mac fit a planned session: it adds
 * missing desktops, binds each desktop task to a Space and, in full mode, removes the surplus. The
 * display task carries the state between these steps, namely the measured counts and the list of
 * expected Spaces, which a removal compares with the Mac before it acts. A forwarding runtime sits
 * between the restorer and the system runtime, so a test can replace a single answer and leave the
 * others as they are. The last group runs the steps together over several displays, including ones
 * that fail.
 */
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/tests/DesktopPreparationTesting.hpp"
#include "Workspace/tests/PlanningTesting.hpp"
#include "Workspace/tests/RestoreTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerPreparationTests {

using namespace Workspace;
using namespace DesktopPreparationTesting;
using PlanningTesting::DesktopSpec;
using PlanningTesting::ForwardingRuntime;
using PlanningTesting::ProfileBuilder;
using Concurrency::Task;

// The restorer over the system runtime of a Mac whose DISPLAY-A holds A1, A2 and a full-screen Space, and
// DISPLAY-B holds B1. Removed desktops are collected from the notification.
class PreparationMac : public DesktopsMac {
protected:
    // The observer is limited to notifications from this restorer, so removals by another one are
    // not collected. The callback writes into the fixture through this, which is why the token is
    // kept and given back in the destructor.
    PreparationMac() {
        restorer = WorkspaceRestorer::make(nullptr, runtime, registry, Concurrency::seconds(0.3), nullptr);
        token = Foundation::NotificationCenter::defaultCenter().addObserver(
            std::string(WorkspaceRestorer::desktopRemovedNotification), restorer.get(),
            [this](const Foundation::Notification& notification) {
                // A notification without the key, or with a value that is not a string, adds
                // nothing, and the comparison with the expected list then fails.
                auto found = notification.userInfo.find("spaceUUID");
                if (found != notification.userInfo.end()) {
                    if (const auto* text = found->second.getIf<std::string>()) {
                        removedNotices.push_back(*text);
                    }
                }
            });
    }
    // The destructor body runs before the members are destroyed, so the observer is gone before
    // removedNotices is.
    ~PreparationMac() override { Foundation::NotificationCenter::defaultCenter().removeObserver(*token); }

    template <class Body> void run(Body body) { Concurrency::TestRuntime::run(std::move(body)); }

    // A display task of DISPLAY-A (or another) with its desktop tasks at the given indexes (-1: full screen).
    std::shared_ptr<WorkspaceRestoreDisplayTask> displayTask(const std::string& identifier, std::int64_t requiredCount,
                                                             std::vector<std::int64_t> indexes = {0}) {
        // The required count is taken as given and not worked out from the indexes. The caller has
        // to pair them: a desktop at index 2 goes with a count of 3.
        TargetDisplay target;
        target.display = WorkspaceTesting::display(identifier);
        std::vector<std::shared_ptr<WorkspaceRestoreDesktopTask>> desktops;
        for (auto index : indexes) {
            TargetDesktop desktop;
            desktop.display = target.display;
            desktop.isFullScreen = index < 0;
            // The target and the desktop task get copies of the same description, so both speak of
            // the same desktop.
            target.desktops.push_back(desktop);
            desktops.push_back(std::make_shared<WorkspaceRestoreDesktopTask>(desktop, index, std::nullopt));
        }
        return std::make_shared<WorkspaceRestoreDisplayTask>(target, requiredCount, std::move(desktops));
    }

    // What an operation on a display ended with.
    template <class Operation> std::exception_ptr failureOfRun(Operation operation) {
        // Stays null when the operation ends normally, so tests compare with nullptr to check for
        // success.
        std::exception_ptr error;
        run([&]() -> Task<void> {
            auto failing = failureOf(operation);
            error = co_await std::move(failing);
        });
        return error;
    }

    // Reads the desktops from the Mac itself and not from the display task, so a test can hold the
    // restorer's records against the real state. The display must be connected, because the lookup
    // result is dereferenced.
    std::vector<std::string> desktopsOf(const std::string& identifier) const {
        std::vector<std::string> keys;
        for (const auto& space : machine->spaces(*machine->displayForIdentifier(identifier))) {
            // Keeps the ordinary desktops and leaves out the full-screen Space of DISPLAY-A.
            if (space.type == 0) {
                keys.push_back(space.uuid);
            }
        }
        return keys;
    }

    std::shared_ptr<WorkspaceRuntime> system = WorkspaceSystemRuntime::makeShared();
    // Passes calls on to the system runtime unless a test sets a hook such as desktopCount or
    // topology. It is declared after system because members are initialised in the order of their
    // declaration.
    std::shared_ptr<ForwardingRuntime> runtime = std::make_shared<ForwardingRuntime>(system);
    std::shared_ptr<WorkspaceWindowIDRegistry> registry = std::make_shared<WorkspaceWindowIDRegistry>();
    std::shared_ptr<WorkspaceRestorer> restorer;
    std::shared_ptr<WorkspaceRestoreProgress> progress = std::make_shared<WorkspaceRestoreProgress>();
    // Space keys in the order the notifications arrive. The list is not cleared within a test, so
    // a loop also sees the notices of its earlier rounds.
    std::vector<std::string> removedNotices;
    // Optional because the observer can only be added in the constructor body, once there is a
    // restorer to observe.
    std::optional<Foundation::NotificationCenter::ObserverToken> token;
};

// MARK: - Adding desktops

class AddRestoreDesktops : public PreparationMac {};

TEST_F(AddRestoreDesktops, CreatedCountIsMeasuredNotTakenFromTheManager) {
    // Short of two: both are made, and the count is the growth of the display's desktops.
    auto shortOfTwo = displayTask("DISPLAY-B", 3, {2});
    // DISPLAY-B starts with one desktop and needs three, so the count grows from 1 to 3 and 2 are
    // recorded as created.
    EXPECT_EQ(failureOfRun([&] { return restorer->addRestoreDesktops(shortOfTwo); }), nullptr);
    EXPECT_EQ(shortOfTwo->initialDesktopCount, 1);
    EXPECT_EQ(shortOfTwo->createdDesktopCount, 2);
    EXPECT_EQ(ordinaryDesktops("DISPLAY-B"), 3);

    // Enough already: nothing is made.
    auto enough = displayTask("DISPLAY-A", 2, {1});
    // DISPLAY-A has two ordinary desktops. Its full-screen Space does not count, so the
    // requirement of 2 is met exactly.
    EXPECT_EQ(failureOfRun([&] { return restorer->addRestoreDesktops(enough); }), nullptr);
    EXPECT_EQ(enough->initialDesktopCount, 2);
    EXPECT_EQ(enough->createdDesktopCount, 0);
}

TEST_F(AddRestoreDesktops, TheCountReadAfterwardsDecidesAndNeverGoesNegative) {
    // The manager finds enough desktops, but one goes before the count is read again.
    std::vector<int> answers{3, 1};
    // Each call uses up one answer: 3 is the count before the manager runs and 1 the count after
    // it. The growth of 1 - 3 = -2 is recorded as 0, and since 1 is below the required 2, the call
    // fails although the first read was high enough.
    runtime->desktopCount = [&](const std::string&) {
        int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    };
    auto display = displayTask("DISPLAY-A", 2, {1});
    // The log also holds lines from earlier work, so the search below starts behind those that
    // exist now.
    auto before = LogFiles::allLoggedLines().size();
    auto error = failureOfRun([&] { return restorer->addRestoreDesktops(display); });
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::SpaceCreationFailed>(error), nullptr);
    EXPECT_EQ(display->initialDesktopCount, 3);
    EXPECT_EQ(display->createdDesktopCount, 0);
    auto lines = LogFiles::allLoggedLines();
    auto incomplete = std::find_if(lines.begin() + static_cast<long>(before), lines.end(), [](const auto& line) {
        return line.find("Workspace restore desktop creation incomplete") != std::string::npos;
    });
    // Fatal, because the next check dereferences the iterator.
    ASSERT_NE(incomplete, lines.end());
    EXPECT_NE(incomplete->find("display: DISPLAY-A requiredCount: 2 actualCount: 1"), std::string::npos);
}

TEST_F(AddRestoreDesktops, ManagerAndDisplayFailuresPassOn) {
    // Separate Spaces off: the manager's own error, after the count was measured.
    machine->setDisplaysHaveSeparateSpaces(false);
    auto shortOfOne = displayTask("DISPLAY-B", 2, {1});
    // A leftover value. Finding 0 afterwards proves that the count is written even when the
    // manager fails.
    shortOfOne->createdDesktopCount = 7;
    auto error = failureOfRun([&] { return restorer->addRestoreDesktops(shortOfOne); });
    auto creation = creationErrorOf(error);
    ASSERT_TRUE(creation);
    // With one desktop table for all displays, the display's own desktops cannot be read.
    EXPECT_EQ(creation->value(), CreationError::Case::spacesUnavailable);
    EXPECT_EQ(shortOfOne->createdDesktopCount, 0);
    // Switched back on before the next part, so that its failure can only come from the display
    // that is not connected.
    machine->setDisplaysHaveSeparateSpaces(true);

    // A display that is not connected: its counts stay as they were.
    auto gone = displayTask("DISPLAY-GONE", 1);
    // A marker that must survive: the missing display is noticed before any count is stored.
    gone->initialDesktopCount = 5;
    error = failureOfRun([&] { return restorer->addRestoreDesktops(gone); });
    const auto* notFound = restoreErrorCase<WorkspaceRestoreError::TargetScreenNotFound>(error);
    ASSERT_NE(notFound, nullptr);
    EXPECT_EQ(notFound->displayIdentifier, "DISPLAY-GONE");
    EXPECT_EQ(gone->initialDesktopCount, 5);
}

// MARK: - Resolving desktops

class ResolveRestoreDesktops : public PreparationMac {};

// Index 1 picks the second entry of A1, A2. The full-screen task has index -1, which names no
// position in the list, so it is bound at index 0 and gets A1.
TEST_F(ResolveRestoreDesktops, BindsEveryDesktopTaskAndAFullScreenOneToTheFirstDesktop) {
    auto display = displayTask("DISPLAY-A", 2, {1, -1});
    // Counts the log lines that show the index really used for the full-screen task, which the
    // resolution checks below do not cover. Lines pile up over the test run, so the count is
    // compared before and after.
    auto fullScreenLines = [] {
        return RestoreTesting::countOf({"Workspace restore desktop resolved", "desktopID:",
                                        "index: 0 isFullScreen: true spaceUUID: A1 source: profileIndex"});
    };
    auto fullScreenLinesBefore = fullScreenLines();
    EXPECT_EQ(failureOfRun([&] { return restorer->resolveRestoreDesktops(display); }), nullptr);
    EXPECT_EQ(display->expectedSpaceUUIDs, (std::vector<std::string>{"A1", "A2"}));
    ASSERT_TRUE(display->desktops[0]->resolution);
    EXPECT_EQ(display->desktops[0]->resolution->targetSpaceUUID, "A2");
    EXPECT_EQ(display->desktops[0]->result.targetSpaceUUID, "A2");
    EXPECT_EQ(display->desktops[0]->result.spaceResolutionSource, WorkspaceRestoreSpaceResolutionSource::profileIndex);
    ASSERT_TRUE(display->desktops[1]->resolution);
    EXPECT_EQ(display->desktops[1]->resolution->targetSpaceUUID, "A1");
    EXPECT_EQ(fullScreenLines(), fullScreenLinesBefore + 1);
}

TEST_F(ResolveRestoreDesktops, AShortOrRepeatedReadAndADisagreeingResolverFail) {
    struct Case {
        const char* name;
        std::vector<std::string> read;
        bool topologyChanged;
    };
    // The first two reads are refused as a whole: A1, A1 has two entries but only one distinct
    // key, and A1 alone is one short of the required 2. A2, A1 passes both checks, but the
    // resolver does not get its answer from the hook and finds A1 at position 0, where the read
    // has A2.
    std::vector<Case> cases{
        {"a repeated key", {"A1", "A1"}, false},
        {"fewer desktops than required", {"A1"}, false},
        {"the resolver sees another desktop at the position", {"A2", "A1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda is a coroutine and reads its list from the closure, not from its own frame.
        // The runtime keeps the closure until the next case replaces it, so the list outlives the
        // task that reads it.
        runtime->topology = [read = c.read](std::string) -> Task<std::vector<std::string>> { co_return read; };
        auto display = displayTask("DISPLAY-A", 2, {0, 1});
        // A marker: a refused read must leave the earlier list in place, while an accepted one
        // replaces it.
        display->expectedSpaceUUIDs = {"EARLIER"};
        auto error = failureOfRun([&] { return restorer->resolveRestoreDesktops(display); });
        if (c.topologyChanged) {
            EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::DesktopTopologyChanged>(error), nullptr);
            // The read stands; nothing was resolved before the disagreement.
            EXPECT_EQ(display->expectedSpaceUUIDs, c.read);
            EXPECT_FALSE(display->desktops[0]->resolution);
        } else {
            EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::DisplaySpacesUnavailable>(error), nullptr);
            EXPECT_EQ(display->expectedSpaceUUIDs, std::vector<std::string>{"EARLIER"});
        }
    }
}

// MARK: - Removing a desktop

class RemoveRestoreDesktop : public PreparationMac {};

// A2 can go because it is the last desktop and the expected list matches the Mac. Afterwards four
// records have to agree: the Mac's desktops, the expected list, the deleted count and the
// notification.
TEST_F(RemoveRestoreDesktop, AVerifiedRemovalIsCountedPostedAndListed) {
    auto display = displayTask("DISPLAY-A", 1);
    display->expectedSpaceUUIDs = {"A1", "A2"};
    EXPECT_EQ(failureOfRun([&] { return restorer->removeRestoreDesktop("A2", display); }), nullptr);
    EXPECT_EQ(desktopsOf("DISPLAY-A"), std::vector<std::string>{"A1"});
    EXPECT_EQ(display->expectedSpaceUUIDs, std::vector<std::string>{"A1"});
    EXPECT_EQ(display->deletedDesktopCount, 1);
    EXPECT_EQ(removedNotices, std::vector<std::string>{"A2"});
}

TEST_F(RemoveRestoreDesktop, RefusalsLeaveCountListAndDesktopsAlone) {
    // Not the last desktop: the manager removes nothing and the read-back shows it.
    auto display = displayTask("DISPLAY-A", 1);
    display->expectedSpaceUUIDs = {"A1", "A2"};
    auto error = failureOfRun([&] { return restorer->removeRestoreDesktop("A1", display); });
    const auto* failed = restoreErrorCase<WorkspaceRestoreError::SpaceRemovalFailed>(error);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->spaceUUID, "A1");
    EXPECT_EQ(display->deletedDesktopCount, 0);
    // The list must keep both keys because the Mac still has both desktops. If it lost one, the
    // next removal would stop with DesktopTopologyChanged, as the stale list does further down.
    EXPECT_EQ(display->expectedSpaceUUIDs, (std::vector<std::string>{"A1", "A2"}));

    // One expected desktop: rejected before anything is asked.
    auto single = displayTask("DISPLAY-B", 1);
    single->expectedSpaceUUIDs = {"B1"};
    error = failureOfRun([&] { return restorer->removeRestoreDesktop("B1", single); });
    const auto* invalid = restoreErrorCase<WorkspaceRestoreError::InvalidDesktopCount>(error);
    ASSERT_NE(invalid, nullptr);
    // The count in the error is what would be left after the removal, 1 - 1 = 0. A display has to
    // keep at least one desktop.
    EXPECT_EQ(invalid->count, 0);

    // Desktops that differ from what the restore expects.
    auto stale = displayTask("DISPLAY-A", 1);
    // The same keys in another order. The comparison respects the order, so A1 is refused although
    // it stands last in this list.
    stale->expectedSpaceUUIDs = {"A2", "A1"};
    error = failureOfRun([&] { return restorer->removeRestoreDesktop("A1", stale); });
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::DesktopTopologyChanged>(error), nullptr);

    // Read once for the three refusals together, since none of them may change the Mac.
    EXPECT_EQ(desktopsOf("DISPLAY-A"), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(desktopsOf("DISPLAY-B"), std::vector<std::string>{"B1"});
    EXPECT_TRUE(removedNotices.empty());
}

// Cancelling does not bring the desktop back. The restorer therefore still has to see that A2 is
// gone, update its list and count and post the notification before it lets the cancellation out.
// Otherwise the expected list would keep naming a desktop that no longer exists.
TEST_F(RemoveRestoreDesktop, ACancelledRequestWhoseDesktopWentIsRecordedBeforeTheCancellationLeaves) {
    auto display = displayTask("DISPLAY-A", 1);
    display->expectedSpaceUUIDs = {"A1", "A2"};
    auto interruptedBefore = RestoreTesting::countOf({"Workspace restore desktop removal interrupted", "A2"});
    std::exception_ptr error;
    run([&]() -> Task<void> {
        // The handles are shared because the hook below is set up before the removal starts. The
        // removal handle is filled in after that, and the hook's task reads it only after its
        // pause.
        auto removal = std::make_shared<Concurrency::TaskHandle<void>>();
        auto canceller = std::make_shared<Concurrency::TaskHandle<void>>();
        // The restore is cancelled just after the desktop went, while the request still waits to see it go.
        auto delay = machine->desktopOperationBehaviour().removalDelay + Concurrency::milliseconds(10);
        // The pause is counted from the destroy call and not from the start of the removal: the
        // desktop goes after removalDelay, and the cancellation follows 10 ms later.
        machine->skyLight().runAtNextCall("SLSBridgedSpaceDestroyOperation", [removal, canceller, delay] {
            *canceller = Concurrency::spawn(Concurrency::MainActor::shared(), [removal, delay]() -> Task<void> {
                auto pause = Concurrency::sleep(delay);
                co_await std::move(pause);
                removal->cancel();
            });
        });
        *removal = Concurrency::spawn(Concurrency::MainActor::shared(),
                                      [&] { return restorer->removeRestoreDesktop("A2", display); });
        // Waiting for the handle's value brings out the removal's own error. Only the removal task
        // is cancelled, so this outer task can still collect it.
        auto waiting = [removal]() -> Task<void> { co_await removal->value(); };
        auto failing = failureOf(waiting);
        error = co_await std::move(failing);
    });
    EXPECT_TRUE(isCancellation(error));
    EXPECT_EQ(RestoreTesting::countOf({"Workspace restore desktop removal interrupted", "A2"}), interruptedBefore + 1);
    EXPECT_EQ(desktopsOf("DISPLAY-A"), std::vector<std::string>{"A1"});
    EXPECT_EQ(display->deletedDesktopCount, 1);
    EXPECT_EQ(removedNotices, std::vector<std::string>{"A2"});
    EXPECT_EQ(display->expectedSpaceUUIDs, std::vector<std::string>{"A1"});
    // The manager has to be free again, or its mark for a running operation would outlast the
    // cancelled one.
    EXPECT_FALSE(WorkspaceDesktopManager::isOperationInProgress());
}

// MARK: - Preparing every display

class PrepareRestoreDesktops : public PreparationMac {
protected:
    // Plans with the fixture's restorer and without a store; the completeWorkspace policy gets by
    // without one here.
    std::shared_ptr<WorkspaceRestoreSession> sessionFor(const WorkspaceProfile& profile) {
        std::shared_ptr<WorkspaceRestoreSession> session;
        run([&]() -> Task<void> {
            auto planning = restorer->planRestoreSession(profile, nullptr, WorkspaceRestorePolicy::completeWorkspace,
                                                         progress);
            session = co_await std::move(planning);
        });
        // Creates the progress rows for the profile's bindings. Preparation reports the phase of a
        // binding there, and row() finds nothing without them.
        progress->seedRows(profile, profile.bindings);
        return session;
    }
    // Finds the progress row of a binding, or null when there is none.
    const WorkspaceRestoreProgress::Binding* row(const Foundation::UUID& bindingID) const {
        for (const auto& binding : progress->bindings()) {
            if (binding.id == bindingID) {
                return &binding;
            }
        }
        return nullptr;
    }
    static std::vector<AXWindowSnapshot> windows() { return {WorkspaceTesting::window("com.example.editor")}; }
};

TEST_F(PrepareRestoreDesktops, AFailedDisplayIsBlockedAndGivesItsClaimsBackWhileTheOtherGoesOn) {
    // A1 has no layout and gets no task in the builder's default mode. DISPLAY-A is thus left with
    // one task, A2 at index 1, and requires 2 desktops. It has both, so nothing needs to be
    // created.
    ProfileBuilder builder;
    builder.display("DISPLAY-GONE", {{"G1", windows()}}).display("DISPLAY-A", {{"A1", std::nullopt}, {"A2", windows()}});
    auto session = sessionFor(builder.profile);
    ASSERT_EQ(session->displays.size(), 2U);
    // A claim of the failed display's window, taken over from another profile's window.
    const auto& goneWindow = session->displays[0]->desktops[0]->binding->windows[0];
    Foundation::UUID otherProfile;
    // Window ID 70 first belongs to another profile. The claim below takes it over, so giving it
    // back means restoring that profile's entry and not just deleting the new one.
    registry->claim(70, otherProfile, Foundation::UUID(), WorkspaceWindowIDRegistry::ClaimPolicy::takeOver);
    // The lambdas return copies, so these snapshots keep the state before the takeover. Both
    // directions are compared at the end, from window ID to owner and from assignment to window
    // ID.
    auto ownersBefore = registry->withLock([](auto& locked) { return locked.state().ownerByWindowID; });
    auto mappingsBefore = registry->withLock([](auto& locked) { return locked.state().windowIDByAssignment; });
    auto claim = registry->claim(70, builder.profile.id, goneWindow.uuid, WorkspaceWindowIDRegistry::ClaimPolicy::takeOver);
    ASSERT_TRUE(claim);
    // Preparation finds the claims to give back through the session, so the claim has to be
    // entered here as well as in the registry.
    session->windowClaims.insert_or_assign(goneWindow.uuid, WorkspaceRestoreWindowClaim{*claim, WorkspaceRestoreAction::sameWindowID});

    // One usable display is enough for success. The error of the other one is not thrown but kept
    // in its display task.
    EXPECT_EQ(failureOfRun([&] { return restorer->prepareRestoreDesktops(session); }), nullptr);

    const auto& gone = *session->displays[0];
    ASSERT_TRUE(gone.preparationError);
    EXPECT_NE(gone.preparationError->as<WorkspaceRestoreError::TargetScreenNotFound>(), nullptr);
    EXPECT_TRUE(gone.isBlocked);
    ASSERT_EQ(gone.desktops[0]->bindingResult.issues.size(), 1U);
    EXPECT_EQ(gone.desktops[0]->bindingResult.issues[0].severity, WorkspaceRestoreIssueSeverity::warning);
    // A claim left in the session would let later steps work with a window that the registry has
    // given back to another profile.
    EXPECT_TRUE(session->windowClaims.empty());
    EXPECT_EQ(registry->withLock([](auto& locked) { return locked.state().ownerByWindowID; }), ownersBefore);
    EXPECT_EQ(registry->withLock([](auto& locked) { return locked.state().windowIDByAssignment; }), mappingsBefore);
    ASSERT_TRUE(row(builder.bindingIDs["G1"]));
    EXPECT_EQ(row(builder.bindingIDs["G1"])->phase, WorkspaceRestoreProgress::BindingPhase::warning);

    const auto& prepared = *session->displays[1];
    EXPECT_FALSE(prepared.preparationError);
    EXPECT_FALSE(prepared.isBlocked);
    EXPECT_EQ(prepared.requiredCount, 2);
    EXPECT_EQ(prepared.expectedSpaceUUIDs, (std::vector<std::string>{"A1", "A2"}));
    ASSERT_TRUE(prepared.desktops[0]->resolution);
    EXPECT_EQ(prepared.desktops[0]->resolution->targetSpaceUUID, "A2");
    // Preparation only readies the desktops, so the row of the good display is still waiting for
    // its windows.
    EXPECT_EQ(row(builder.bindingIDs["A2"])->phase, WorkspaceRestoreProgress::BindingPhase::pending);
    // Has to be empty at the end even though a display failed on the way, or the progress would go
    // on naming a display that is no longer being prepared.
    EXPECT_FALSE(progress->preparingDisplayIdentifier());
    EXPECT_EQ(progress->restoringDesktopIDs().size(), 2U);
}

TEST_F(PrepareRestoreDesktops, WhenEveryDisplayFailsTheFirstDisplaysErrorIsThrown) {
    ProfileBuilder builder;
    builder.display("DISPLAY-GONE", {{"G1", windows()}}).display("DISPLAY-B", {{"B1", windows()}, {"B2", windows()}});
    // Planning succeeds although DISPLAY-GONE is not connected: the missing display is noticed
    // only when its desktops are prepared. DISPLAY-B has one desktop but two layouts, so it
    // requires 2 and has to create one.
    auto session = sessionFor(builder.profile);
    // The second display cannot get its second desktop.
    machine->setDisplaysHaveSeparateSpaces(false);
    auto error = failureOfRun([&] { return restorer->prepareRestoreDesktops(session); });
    // Switched back on before the fatal assertions, which can leave the test early.
    machine->setDisplaysHaveSeparateSpaces(true);
    const auto* notFound = restoreErrorCase<WorkspaceRestoreError::TargetScreenNotFound>(error);
    ASSERT_NE(notFound, nullptr);
    EXPECT_EQ(notFound->displayIdentifier, "DISPLAY-GONE");
    // The second error is not lost when the first one is thrown. It stays in its own display task,
    // which is blocked like the first.
    ASSERT_TRUE(session->displays[1]->preparationError);
    EXPECT_NE(session->displays[1]->preparationError->as<WorkspaceRestoreError::DisplaySpacesUnavailable>(), nullptr);
    EXPECT_TRUE(session->displays[1]->isBlocked);
    EXPECT_FALSE(progress->preparingDisplayIdentifier());
}

TEST_F(PrepareRestoreDesktops, FullModeRemovesSurplusFromTheRightAndPartialModeKeepsIt) {
    // Partial mode runs first because both rounds share one Mac. It leaves A2 in place, so full
    // mode still finds 2 desktops where 1 is required. In the other order A2 would already be gone
    // when partial mode has to prove that it keeps it.
    for (auto mode : {WorkspaceRestoreMode::partial, WorkspaceRestoreMode::full}) {
        SCOPED_TRACE(mode == WorkspaceRestoreMode::full ? "full" : "partial");
        ProfileBuilder builder(mode);
        builder.display("DISPLAY-A", {{"A1", windows()}});
        auto session = sessionFor(builder.profile);
        auto resolvedBefore = RestoreTesting::countOf({"Workspace restore desktop resolved"});
        EXPECT_EQ(failureOfRun([&] { return restorer->prepareRestoreDesktops(session); }), nullptr);
        const auto& display = *session->displays[0];
        bool full = mode == WorkspaceRestoreMode::full;
        EXPECT_EQ(display.deletedDesktopCount, full ? 1 : 0);
        EXPECT_EQ(display.expectedSpaceUUIDs,
                  (full ? std::vector<std::string>{"A1"} : std::vector<std::string>{"A1", "A2"}));
        // Holds the restorer's list against the Mac, so a removal that was recorded but did not
        // happen would show here.
        EXPECT_EQ(desktopsOf("DISPLAY-A"), display.expectedSpaceUUIDs);
        // With one desktop task, each resolving pass logs one line. Full mode resolves a second
        // time after the removal has changed the desktops, which gives 2 lines instead of 1.
        EXPECT_EQ(RestoreTesting::countOf({"Workspace restore desktop resolved"}) - resolvedBefore, full ? 2 : 1);
        EXPECT_EQ(removedNotices, (full ? std::vector<std::string>{"A2"} : std::vector<std::string>{}));
    }
}

TEST_F(PrepareRestoreDesktops, CreatedDesktopsAreSpreadInTheProfilesBindingOrder) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> bindingOrder;
        std::vector<std::int64_t> expected;
    };
    // Two desktops exist, and the bindings are served in profile order, each creating what is
    // missing up to its own index. In the order 2, 3, 4 each adds one: from 2 to 3, to 4, to 5.
    // With 4 first, it needs 5 and adds 3, and the other two then find their desktops already
    // there. The expected counts stand in the order D2, D3, D4.
    std::vector<Case> cases{{"in index order", {2, 3, 4}, {1, 1, 1}}, {"the last one first", {4, 2, 3}, {0, 0, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileBuilder builder;
        // D0 and D1 have no layout and get no task, but they hold their positions, so the other
        // three keep the indexes 2 to 4.
        builder.display("DISPLAY-A", {{"D0", std::nullopt}, {"D1", std::nullopt}, {"D2", windows()},
                                      {"D3", windows()}, {"D4", windows()}});
        // Only the bindings change their order. The desktop tasks stay in the order of the
        // display, which is why the counts below can be compared position by position.
        std::vector<WorkspaceBinding> ordered;
        for (auto index : c.bindingOrder) {
            auto id = builder.bindingIDs["D" + std::to_string(index)];
            for (const auto& binding : builder.profile.bindings) {
                if (binding.id == id) {
                    ordered.push_back(binding);
                }
            }
        }
        builder.profile.bindings = ordered;
        auto displays = WorkspaceRestorer::makeRestoreDisplayTasks(builder.profile);
        ASSERT_EQ(displays.size(), 1U);
        auto display = displays.front();
        // Set by hand, because nothing has measured a display here: the two static functions work
        // on the profile and the task alone.
        display->initialDesktopCount = 2;
        WorkspaceRestorer::assignRestoreCreatedSpaceCounts(*display, builder.profile);
        std::vector<std::int64_t> counts;
        for (const auto& desktop : display->desktops) {
            counts.push_back(desktop->createdSpaceCount);
        }
        EXPECT_EQ(counts, c.expected);
    }
}

} // namespace WorkspaceRestorerPreparationTests
