/*
 * Checks a whole restore from the outside: what is rejected, what is announced, what the host is
 * told and what is left in the progress. The fixture replaces the restorer with one tied to a
 * recording provider and listens to the begin and finish notifications. restore() goes through the
 * full entry point, with announcements and the final report, while RestorePipeline calls
 * performRestore on a session planned beforehand. Failures and cancellations are injected as the
 * layout session opens.
 */
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/tests/WindowStagesTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerRestoreTests {

using namespace Workspace;
using namespace WindowStagesTesting;
using RestoreTesting::countOf;
using RestoreTesting::restoreErrorCase;
using Phase = WorkspaceRestoreProgress::Phase;
using Concurrency::Task;

// A host that records the layout session and the reports it gets. Like the companion's link, it refuses to close
// a session from a cancelled task.
class RecordingProvider final : public WorkspaceEnvironmentProvider {
public:
    // Everything from here to commitWindowLayout answers with defaults or does nothing, and
    // records nothing, so events holds just the opening, the closing and the final report.
    WorkspaceStageConfiguration stageConfiguration() const override { return {}; }
    WorkspaceStashConfiguration stashConfiguration() const override { return {}; }
    std::shared_ptr<WorkspaceProfilesPreferenceView> profilesPreferences() const override { return nullptr; }
    void showSettings() override {}
    void showToast(const std::string&) override {}
    Task<void> refreshLayoutState() override { co_return; }
    std::optional<CGRect> logicalFrame(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<bool> isFloating(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<CGSize> filledScreenSize(const std::string&) const override { return std::nullopt; }
    Task<void> registerRestoredWindows(std::string, std::string, std::set<CGWindowID>) override { co_return; }
    Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool>, std::vector<AXLiveWindowSnapshot>,
                                                 std::string) override {
        co_return;
    }
    Task<void> applyRestoredBindingLayout(const WorkspaceRestoreResult&, std::vector<AXLiveWindowSnapshot>,
                                          std::string) override {
        co_return;
    }
    Task<void> commitWindowLayout(std::string) override { co_return; }
    Task<void> beginLayoutRestore() override {
        // Recorded before the hook and the failure, so an opening that throws still leaves "begin"
        // in the list.
        events.push_back("begin");
        if (onBegin) {
            // Runs inside the restoring task, so a hook that cancels the current task cancels the
            // restore itself.
            onBegin();
        }
        if (failBegin) {
            throw std::runtime_error("no layout session");
        }
        co_return;
    }
    Task<void> endLayoutRestore() override {
        // Tells which task does the closing: "end" can only appear if the caller is not cancelled,
        // even when the restore is.
        events.push_back(Concurrency::isCancelled() ? "end refused" : "end");
        co_return;
    }
    Task<void> restoreDidFinish(WorkspaceRestoreOutcome outcome, std::vector<AXLiveWindowSnapshot> windows) override {
        events.push_back(outcome.error() ? "finished with error" : "finished");
        // Replaces the earlier list, so the windows are those of the latest report.
        reportedWindows = std::move(windows);
        co_return;
    }

    std::vector<std::string> events;
    std::vector<AXLiveWindowSnapshot> reportedWindows;
    std::function<void()> onBegin;
    bool failBegin = false;
};

class WorkspaceRestorerRestore : public WindowStagesTest {
protected:
    WorkspaceRestorerRestore() {
        // Must come before the observers below, which listen to this restorer object only.
        restorer = WorkspaceRestorer::make(store, stages, registry, Concurrency::seconds(0.3), provider);
        for (auto name : {WorkspaceRestorer::willBeginNotification, WorkspaceRestorer::didFinishNotification}) {
            tokens.push_back(Foundation::NotificationCenter::defaultCenter().addObserver(
                std::string(name), restorer.get(), [this](const Foundation::Notification& notification) {
                    // Notes whether the restorer counted as busy at the moment of delivery. The
                    // tests rely on this to see that the flag is up before the begin notification
                    // and down again before the finish one.
                    notifications.push_back(notification.name + (restorer->isRestoring() ? " (restoring)" : ""));
                }));
        }
    }
    ~WorkspaceRestorerRestore() override {
        // The observers capture this fixture and the default centre outlives it, so a handler left
        // behind would run on a destroyed object.
        for (const auto& token : tokens) {
            Foundation::NotificationCenter::defaultCenter().removeObserver(token);
        }
    }

    // A profile in full mode on DISPLAY-A with nothing to restore: planning gives a session without displays.
    WorkspaceProfile nothingToRestore() {
        auto emptyProfile = WorkspaceTesting::emptyProfile("Nothing");
        emptyProfile.restoreMode = WorkspaceRestoreMode::full;
        // The display is needed although its desktop list is empty: a profile without displays
        // fails with MissingDesktopMappings instead of giving an empty session.
        emptyProfile.displays = {TargetDisplay{WorkspaceTesting::display("DISPLAY-A"), {}}};
        return emptyProfile;
    }

    // One of the two is set after a run: the result on a normal return, the error when the restore
    // threw.
    struct RestoreEnd {
        std::optional<WorkspaceRestoreResult> result;
        std::exception_ptr error;
    };
    RestoreEnd restore(std::optional<WorkspaceProfile> chosen, bool cancelFirst = false) {
        RestoreEnd end;
        run([&]() -> Task<void> {
            // Cancels the task that is about to restore, so the restore starts out cancelled.
            if (cancelFirst) {
                Concurrency::TaskContext::current()->cancel();
            }
            try {
                auto restoring = restorer->restore(Foundation::UUID(), chosen, WorkspaceRestorePolicy::completeWorkspace);
                end.result = co_await std::move(restoring);
            } catch (...) {
                end.error = std::current_exception();
            }
        });
        return end;
    }
    // Needs a run that has started. A rejected restore leaves no current one, and there would be
    // nothing to dereference.
    const WorkspaceRestoreProgress& lastProgress() const { return *restorer->currentRestore()->progress; }

    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
    std::vector<Foundation::NotificationCenter::ObserverToken> tokens;
    std::vector<std::string> notifications;
};

// MARK: - Rejections

TEST_F(WorkspaceRestorerRestore, RejectionsStartNothing) {
    // Busy: refused at once, silently.
    restorer->setIsRestoring(true);
    // The busy flag is set by hand, so no real run is under way that could add events of its own.
    auto end = restore(nothingToRestore());
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::RestoreInProgress>(end.error), nullptr);
    EXPECT_TRUE(provider->events.empty());
    // Has to be lowered again, or the following calls would be refused as busy too.
    restorer->setIsRestoring(false);

    // No such profile: one rejection line and one report to the host.
    long before = countOf({"Workspace restore rejected"});
    auto unknown = Foundation::UUID();
    run([&]() -> Task<void> {
        auto failing = RestoreTesting::failureOf(
            [&] { return restorer->restore(unknown, WorkspaceRestorePolicy::completeWorkspace); });
        end.error = co_await std::move(failing);
    });
    const auto* notFound = restoreErrorCase<WorkspaceRestoreError::ProfileNotFound>(end.error);
    ASSERT_NE(notFound, nullptr);
    EXPECT_EQ(notFound->profileID, unknown);
    // The identifier was made for this test, so no earlier line can contain it and the plain count
    // will do. The general count below needs the difference.
    EXPECT_EQ(countOf({"Workspace restore rejected", unknown.uuidString()}), 1);
    EXPECT_EQ(countOf({"Workspace restore rejected"}) - before, 1);
    EXPECT_EQ(provider->events, std::vector<std::string>{"finished with error"});
    EXPECT_TRUE(notifications.empty());
    EXPECT_FALSE(restorer->currentRestore().has_value());

    // The store gone: rejected by identifier; with a profile the run starts and fails.
    store.reset();
    // Dropping the fixture's reference is enough to make the store unavailable, so the restorer
    // does not keep it alive.
    run([&]() -> Task<void> {
        auto failing = RestoreTesting::failureOf(
            [&] { return restorer->restore(unknown, WorkspaceRestorePolicy::completeWorkspace); });
        end.error = co_await std::move(failing);
    });
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::StoreUnavailable>(end.error), nullptr);
    EXPECT_TRUE(notifications.empty());
    end = restore(nothingToRestore());
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::StoreUnavailable>(end.error), nullptr);
    EXPECT_EQ(lastProgress().phase(), Phase::failed);
    EXPECT_TRUE(lastProgress().shouldPresentStatus());
    // One pair for the whole test: the rejections before sent none, and the failed run still sends
    // both.
    EXPECT_EQ(notifications, (std::vector<std::string>{std::string(WorkspaceRestorer::willBeginNotification) + " (restoring)",
                                                       std::string(WorkspaceRestorer::didFinishNotification)}));
}

// MARK: - Runs

TEST_F(WorkspaceRestorerRestore, ARunIsAnnouncedAndFinishedOnce) {
    // Counts the restorer's own finish event, a second channel beside the notifications; each must
    // fire once for the run.
    int finishEvents = 0;
    auto finishes = restorer->didFinishRestore().sink([&] { ++finishEvents; });
    long finishedBefore = countOf({"Workspace restore finished", "status: emptyProfile"});
    auto end = restore(nothingToRestore());
    // Asserted, because the next line reads a result that a failed run would not have.
    ASSERT_FALSE(end.error);
    EXPECT_EQ(end.result->status, WorkspaceRestoreResultStatus::emptyProfile);
    EXPECT_EQ(notifications, (std::vector<std::string>{std::string(WorkspaceRestorer::willBeginNotification) + " (restoring)",
                                                       std::string(WorkspaceRestorer::didFinishNotification)}));
    EXPECT_EQ(finishEvents, 1);
    EXPECT_FALSE(restorer->isRestoring());
    EXPECT_EQ(lastProgress().phase(), Phase::finished);
    EXPECT_EQ(lastProgress().result(), end.result);
    // Nothing to restore opens no layout session.
    EXPECT_EQ(provider->events, std::vector<std::string>{"finished"});
    EXPECT_EQ(countOf({"Workspace restore finished", "status: emptyProfile"}) - finishedBefore, 1);
}

TEST_F(WorkspaceRestorerRestore, FailureBeforeThePlanShowsItAndReportsNoWindows) {
    // Windows an earlier restore captured: the host must not get them for a run that never captured.
    runtime->windows = {RestoreTesting::liveWindow(1, 42, "SPACE-A1")};
    // No displays are added, so the run starts and then fails while planning.
    auto unmapped = WorkspaceTesting::emptyProfile("Unmapped");
    auto end = restore(unmapped);
    EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::MissingDesktopMappings>(end.error), nullptr);
    EXPECT_EQ(lastProgress().phase(), Phase::failed);
    EXPECT_TRUE(lastProgress().shouldPresentStatus());
    EXPECT_FALSE(lastProgress().result().has_value());
    EXPECT_EQ(provider->events, std::vector<std::string>{"finished with error"});
    EXPECT_TRUE(provider->reportedWindows.empty());
    // Begin and finish were both sent, which makes this a run that failed and not a rejection.
    EXPECT_EQ(notifications.size(), 2u);
    EXPECT_FALSE(restorer->isRestoring());
}

TEST_F(WorkspaceRestorerRestore, CancelledBeforePlanning) {
    long before = countOf({"Workspace restore interrupted", "cancelled: true"});
    auto end = restore(nothingToRestore(), true);
    const auto* cancelled = restoreErrorCase<WorkspaceRestoreError::Cancelled>(end.error);
    ASSERT_NE(cancelled, nullptr);
    EXPECT_FALSE(cancelled->partialResult.has_value());
    EXPECT_EQ(lastProgress().phase(), Phase::cancelled);
    // Unlike a failure, a cancelled run does not ask for its status to be shown.
    EXPECT_FALSE(lastProgress().shouldPresentStatus());
    EXPECT_EQ(countOf({"Workspace restore interrupted", "cancelled: true"}) - before, 1);
    EXPECT_EQ(notifications.size(), 2u);
}

// MARK: - Pipeline

class RestorePipeline : public WorkspaceRestorerRestore {
protected:
    // One display with one desktop task, planned already.
    RestorePipeline() {
        addSaved(1, 42);
        buildSession();
    }
    // Calls the pipeline directly, without the announcement and the report around it, so
    // "finished" never appears among the events here.
    RestoreEnd perform() {
        RestoreEnd end;
        run([&]() -> Task<void> {
            try {
                auto performing = restorer->performRestore(session);
                end.result = co_await std::move(performing);
            } catch (...) {
                end.error = std::current_exception();
            }
        });
        return end;
    }
};

TEST_F(RestorePipeline, EmptySessionOpensNoLayoutSession) {
    // Replaces the session the constructor planned, which has one display.
    session = makeSession({});
    auto end = perform();
    ASSERT_TRUE(end.result);
    EXPECT_EQ(end.result->status, WorkspaceRestoreResultStatus::emptyProfile);
    EXPECT_EQ(end.result->profileID, profile.id);
    EXPECT_TRUE(provider->events.empty());
    EXPECT_EQ(progress->phase(), Phase::finished);
}

TEST_F(RestorePipeline, FailedOpeningClosesNothing) {
    provider->failBegin = true;
    long before = countOf({"Workspace restore stage failed", "stage: beginLayoutRestore"});
    auto end = perform();
    EXPECT_TRUE(end.error);
    // No "end" follows: a layout session that did not open must not be closed.
    EXPECT_EQ(provider->events, std::vector<std::string>{"begin"});
    EXPECT_EQ(countOf({"Workspace restore stage failed", "stage: beginLayoutRestore"}) - before, 1);
}

TEST_F(RestorePipeline, ACancelledRestoreStillClosesTheLayoutSession) {
    // The opening itself succeeds, so there is a session to close although the task is cancelled
    // from here on.
    provider->onBegin = [] { Concurrency::TaskContext::current()->cancel(); };
    // The text is the common start of the stage lines, so it matches a completed stage as well as
    // a failed one. A difference of zero means the cancelled run never got as far as preparing
    // desktops.
    long before = countOf({"Workspace restore stage", "stage: prepareDesktops"});
    long endedBefore = countOf({"Workspace restore stage completed", "stage: endLayoutRestore", "display: unknown",
                                "windowID: unknown"});
    auto end = perform();
    EXPECT_TRUE(RestoreTesting::isCancellation(end.error));
    // "end" and not "end refused": the closing has to run outside the cancelled task.
    EXPECT_EQ(provider->events, (std::vector<std::string>{"begin", "end"}));
    EXPECT_EQ(countOf({"Workspace restore stage", "stage: prepareDesktops"}) - before, 0);
    EXPECT_EQ(countOf({"Workspace restore stage completed", "stage: endLayoutRestore", "display: unknown",
                       "windowID: unknown"}) - endedBefore,
              1);
}

TEST_F(WorkspaceRestorerRestore, CancelledRunKeepsItsPartialResultOnceTheScreenChanged) {
    // A profile with one layout on DISPLAY-A; the host cancels the run as the layout session opens.
    auto saved = WorkspaceTesting::window("com.example.app42");
    auto profileToRestore = WorkspaceTesting::profileWithWindows("Cancelled", {saved});
    TargetDesktop desktopA;
    desktopA.display = WorkspaceTesting::display("DISPLAY-A");
    profileToRestore.displays = {TargetDisplay{desktopA.display, {desktopA}}};
    // Ties the profile's only binding to the desktop by their IDs. This gives the plan a display,
    // without which no layout session would open and the hook would never run.
    profileToRestore.bindingRelationships = {BindingRelationship{profileToRestore.bindings[0].id, desktopA.id}};
    for (bool screenChanged : {false, true}) {
        SCOPED_TRACE(screenChanged);
        provider->events.clear();
        // screenChanged is captured by value, so the hook keeps the value of its own pass.
        provider->onBegin = [this, screenChanged] {
            if (screenChanged) {
                // Past desktop preparation: something on screen may have changed.
                restorer->currentRestore()->progress->setPhase(Phase::restoring);
            }
            // Cancels after the phase was moved on, so the run is already past preparation when it
            // notices the cancellation.
            Concurrency::TaskContext::current()->cancel();
        };
        auto end = restore(profileToRestore);
        const auto* cancelled = restoreErrorCase<WorkspaceRestoreError::Cancelled>(end.error);
        ASSERT_NE(cancelled, nullptr);
        // The phase decides: cancelled before restoring there is nothing to report, afterwards the
        // result is kept both in the error and in the progress.
        EXPECT_EQ(cancelled->partialResult.has_value(), screenChanged);
        EXPECT_EQ(lastProgress().result().has_value(), screenChanged);
        if (screenChanged) {
            EXPECT_EQ(cancelled->partialResult->status, WorkspaceRestoreResultStatus::cancelled);
        }
        EXPECT_EQ(lastProgress().phase(), Phase::cancelled);
        // The same in both passes: the layout session is closed before the host hears of the
        // outcome, and a cancellation is reported as an error.
        EXPECT_EQ(provider->events, (std::vector<std::string>{"begin", "end", "finished with error"}));
    }
}

} // namespace WorkspaceRestorerRestoreTests
