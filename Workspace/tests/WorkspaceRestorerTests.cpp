/*
 * Checks how a restorer takes and releases its hold around an exclusive operation, and what its
 * observers are told. The fixture adds to the base class's `restorer` a second one, `exclusive`,
 * whose layout session belongs to a `SessionProvider` that counts begins, accepted ends and
 * refused ends. Tests drive `exclusive` through success, refusal, failure and cancellation, then
 * compare those counters with the finish events and notifications gathered by the fixture. The
 * others cover the store's factory, the state seen by finish observers and the notice of a removed
 * desktop. Factory and notification centre outlive a single fixture, so what is registered there
 * has to be undone.
 */
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/tests/RestoreTesting.hpp"

#include <gtest/gtest.h>

namespace WorkspaceRestorerTests {

using namespace Workspace;
using namespace RestoreTesting;
using Concurrency::Task;

// A host whose layout session the test watches, and whose `beginLayoutRestore` may fail. Like the companion's
// client, it refuses a request from a cancelled task: the session then stays open.
class SessionProvider final : public WorkspaceEnvironmentProvider {
public:
    // From here to `commitWindowLayout` and `restoreDidFinish` the answers are inert: default
    // configurations, no view, no known frame or floating state, and tasks that complete at once.
    // Only the two session calls below affect a result.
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
    Task<void> restoreDidFinish(WorkspaceRestoreOutcome, std::vector<AXLiveWindowSnapshot>) override { co_return; }
    Task<void> beginLayoutRestore() override {
        // Counted before the hook and the failure, so a begin that throws still counts as an
        // attempt.
        ++begun;
        if (onBegin) {
            onBegin();
        }
        if (failBegin) {
            throw std::runtime_error("no session");
        }
        co_return;
    }
    Task<void> endLayoutRestore() override {
        // Looks at the task this call runs in, not at the operation. An end issued directly from a
        // cancelled caller would land in `refusedEnds`, which is how the tests notice a restorer
        // that doesn't shield its closing call from cancellation.
        if (Concurrency::isCancelled()) {
            ++refusedEnds;
            co_return;
        }
        ++ended;
        co_return;
    }
    bool failBegin = false;
    // Runs inside `beginLayoutRestore`, after the attempt is counted and before a configured
    // failure is thrown, so a test can cancel the calling task at exactly that moment.
    std::function<void()> onBegin;
    int begun = 0;
    int ended = 0;
    int refusedEnds = 0;
};

// The fixture has the same name as the class under test. Inside this namespace the plain name
// means the fixture, so the tested class has to be written `Workspace::WorkspaceRestorer`.
class WorkspaceRestorer : public RestorerTest {
protected:
    WorkspaceRestorer() {
        sessionProvider = std::make_shared<SessionProvider>();
        // The session provider goes in as the override, so layout calls reach the counters above
        // instead of a provider found through the store.
        exclusive = Workspace::WorkspaceRestorer::make(store, runtime, registry, Concurrency::seconds(0.3),
                                                       sessionProvider);
        // The subscription is kept in a member because the lambda writes to this fixture: it must
        // not outlive the counter.
        finishes = exclusive->didFinishRestore().sink([this] { ++finishEvents; });
        for (const char* name : {Workspace::WorkspaceRestorer::willBeginNotification.data(),
                                 Workspace::WorkspaceRestorer::didFinishNotification.data()}) {
            // No sender is given, so a begin or finish notification from whichever restorer posts
            // it raises the same counter. Tests that expect zero therefore rule out both names at
            // once.
            tokens.push_back(Foundation::NotificationCenter::defaultCenter().addObserver(
                std::string(name), nullptr, [this](const Foundation::Notification&) { ++notifications; }));
        }
    }
    ~WorkspaceRestorer() override {
        // The default centre lives as long as the process and the observers capture `this`. Left
        // registered, they would write into a destroyed fixture when a later test posts.
        for (const auto& token : tokens) {
            Foundation::NotificationCenter::defaultCenter().removeObserver(token);
        }
    }

    std::shared_ptr<SessionProvider> sessionProvider;
    // Its flag and current restore are separate from those of `restorer`, so tests that use
    // `startActivity` hand the activity over to it themselves.
    std::shared_ptr<Workspace::WorkspaceRestorer> exclusive;
    Combine::AnyCancellable finishes;
    std::vector<Foundation::NotificationCenter::ObserverToken> tokens;
    int finishEvents = 0;
    int notifications = 0;
};

TEST_F(WorkspaceRestorer, TheStoreMakesItsRestorerWithItsOwnConfiguration) {
    Workspace::WorkspaceRestorer::registerFactory();
    auto made = store->restorer();
    // The second request has to give back the same object: the store keeps one restorer rather
    // than making one per call.
    EXPECT_EQ(store->restorer(), made);
    EXPECT_EQ(made->store(), store);
    EXPECT_EQ(made->runtime(), store->runtime());
    EXPECT_EQ(made->windowIDRegistry(), registry);
    EXPECT_EQ(made->materializationPollDelay(), Concurrency::seconds(0.3));
    // Unlike `exclusive`, a restorer made by the factory carries no provider of its own.
    EXPECT_EQ(made->restoreProviderOverride(), nullptr);
    EXPECT_FALSE(made->isRestoring());
    EXPECT_EQ(made->currentRestore(), std::nullopt);
    // The factory is static state of the store class, so it is emptied again for the tests that
    // follow. The checks above use EXPECT, which lets a failed one still reach this line.
    WorkspaceStore::setRestorerFactory({});
}

TEST_F(WorkspaceRestorer, AnExclusiveOperationRunsInsideTheLayoutSession) {
    startActivity();
    auto activity = restorer->currentRestore();
    // Gives the restorer something to clear: without an activity here, the later check that
    // `currentRestore` is empty would pass even if the release forgot it.
    exclusive->setCurrentRestore(activity);
    run([&]() -> Task<void> {
        bool heldDuring = false;
        auto operation = exclusive->runExclusiveOperation([&]() -> Task<int> {
            // Read while the operation runs, when the hold must be taken and the session begun but
            // not yet ended.
            heldDuring = exclusive->isRestoring();
            EXPECT_EQ(sessionProvider->begun, 1);
            EXPECT_EQ(sessionProvider->ended, 0);
            co_return 42;
        });
        // The operation's own result has to come through the wrapper unchanged, after the session
        // is closed.
        EXPECT_EQ(co_await std::move(operation), 42);
        EXPECT_TRUE(heldDuring);
    });
    EXPECT_FALSE(exclusive->isRestoring());
    EXPECT_EQ(exclusive->currentRestore(), std::nullopt);
    EXPECT_EQ(sessionProvider->ended, 1);
    // An exclusive operation reports its release through the subject alone; neither the begin nor
    // the finish notification is posted.
    EXPECT_EQ(finishEvents, 1);
    EXPECT_EQ(notifications, 0);
}

// Busy, a failing begin, a failing operation, a cancellation after begin or during the operation: one end exactly
// when begin succeeded, never refused for coming from the cancelled caller, one release each time it was taken, and
// never a notification.
TEST_F(WorkspaceRestorer, AnExclusiveOperationReleasesOnEveryWayOut) {
    // The five flags set the scene and the last two numbers are the expected counts. When begin
    // throws they are 0 and 1: the hold was already taken, so it is released and reported, but
    // there is no session to end.
    struct Case {
        const char* name;
        bool busy;
        bool failBegin;
        bool failOperation;
        bool cancelAfterBegin;
        bool cancelInOperation;
        int ended;
        int finishEvents;
    };
    std::vector<Case> cases{
        {"busy", true, false, false, false, false, 0, 0},
        {"begin throws", false, true, false, false, false, 0, 1},
        {"operation throws", false, false, true, false, false, 1, 1},
        {"cancelled after begin", false, false, false, true, false, 1, 1},
        {"cancelled during the operation", false, false, false, false, true, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sessionProvider->failBegin = c.failBegin;
        sessionProvider->onBegin = {};
        // The cases share one fixture, so these counters restart each time. `notifications` is
        // left to run on, since it must still be zero after the last case.
        sessionProvider->ended = 0;
        sessionProvider->refusedEnds = 0;
        finishEvents = 0;
        // Also clears what the case before left behind: the busy row ends with the flag still set,
        // and the next row could not start otherwise.
        exclusive->setIsRestoring(c.busy);
        auto activity = startActivity();
        exclusive->setCurrentRestore(activity);
        bool ran = false;
        std::exception_ptr error;
        run([&]() -> Task<void> {
            auto body = [&]() -> Task<void> {
                if (c.cancelAfterBegin || c.cancelInOperation) {
                    // The provider's begin, or the operation itself, cancels the task it runs in.
                    std::optional<Concurrency::TaskHandle<void>> handle;
                    if (c.cancelAfterBegin) {
                        sessionProvider->onBegin = [&] { handle->cancel(); };
                    }
                    // The lambdas that cancel dereference `handle`, so the assignment must be
                    // complete before the spawned body gets as far as begin or the operation.
                    handle = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
                        auto inner = exclusive->runExclusiveOperation([&]() -> Task<void> {
                            ran = true;
                            if (c.cancelInOperation) {
                                handle->cancel();
                                // Cancelling only marks the task. This call turns the mark into an
                                // exception; without it the operation would return normally.
                                Concurrency::checkCancellation();
                            }
                            co_return;
                        });
                        co_await std::move(inner);
                    });
                    // Waiting here brings the task's error out to `body` and keeps `handle` and
                    // the captured locals alive until the task has ended.
                    auto waiting = handle->value();
                    co_await std::move(waiting);
                    co_return;
                }
                auto operation = exclusive->runExclusiveOperation([&]() -> Task<void> {
                    ran = true;
                    if (c.failOperation) {
                        throw std::runtime_error("operation failed");
                    }
                    co_return;
                });
                co_await std::move(operation);
            };
            auto failing = failureOf(body);
            error = co_await std::move(failing);
        });
        // Each row must fail, the two cancellations included, so a missing error stops the test
        // before the counters are compared.
        ASSERT_TRUE(error);
        EXPECT_EQ(sessionProvider->ended, c.ended);
        EXPECT_EQ(sessionProvider->refusedEnds, 0);
        EXPECT_EQ(finishEvents, c.finishEvents);
        EXPECT_EQ(notifications, 0);
        if (c.busy) {
            EXPECT_NE(restoreErrorCase<WorkspaceRestoreError::RestoreInProgress>(error), nullptr);
            // A refused caller never held the restorer, so it must leave the flag and activity of
            // the running restore as they were.
            EXPECT_TRUE(exclusive->isRestoring());
            EXPECT_EQ(exclusive->currentRestore(), activity);
        } else {
            EXPECT_FALSE(exclusive->isRestoring());
        }
        // The operation starts only in the rows where it fails or is cancelled itself. A
        // cancellation during begin is noticed before the operation is called, so `ran` stays
        // false there although the session is still ended.
        EXPECT_EQ(ran, c.failOperation || c.cancelInOperation);
    }
}

TEST_F(WorkspaceRestorer, ObserversOfTheFinishSeeTheRestorerReleased) {
    restorer->setIsRestoring(true);
    // Both start empty, so an observer that is never called fails the comparison with false just
    // as one that saw the flag still set.
    std::optional<bool> seenByNotification;
    std::optional<bool> seenBySubject;
    auto token = Foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(Workspace::WorkspaceRestorer::didFinishNotification), restorer.get(),
        [&](const Foundation::Notification&) { seenByNotification = restorer->isRestoring(); });
    auto subscription = restorer->didFinishRestore().sink([&] { seenBySubject = restorer->isRestoring(); });
    restorer->notifyRestoreDidFinish();
    EXPECT_EQ(seenByNotification, false);
    EXPECT_EQ(seenBySubject, false);
    // A free restorer still posts and sends, but setting the flag to what it is tells no observer.
    int flagChanges = 0;
    // The first closure registers the flag as read; the second runs if the flag is then changed.
    // Clearing an already clear flag must not count as a change.
    Observation::withObservationTracking([&] { (void)restorer->isRestoring(); }, [&] { ++flagChanges; });
    // Emptied so that the value from the first finish can't satisfy the check on the second.
    seenBySubject.reset();
    restorer->notifyRestoreDidFinish();
    EXPECT_EQ(seenBySubject, false);
    EXPECT_EQ(flagChanges, 0);
    Foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(WorkspaceRestorer, ARemovedDesktopIsAnnouncedWithItsKey) {
    std::optional<std::string> key;
    auto token = Foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(Workspace::WorkspaceRestorer::desktopRemovedNotification), restorer.get(),
        [&](const Foundation::Notification& notification) {
            // A missing entry, or one that holds something other than a string, leaves `key` empty
            // and makes the comparison below fail.
            auto found = notification.userInfo.find("spaceUUID");
            if (found != notification.userInfo.end()) {
                if (const auto* text = found->second.getIf<std::string>()) {
                    key = *text;
                }
            }
        });
    restorer->postDesktopRemoved("SPACE-A2");
    EXPECT_EQ(key, "SPACE-A2");
    Foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

} // namespace WorkspaceRestorerTests
