/*
 * Tests the observer that turns Mission Control entries and exits, desktop changes and readiness
 * changes into snapshots of each display's state, and the monitor that follows one screen's
 * desktop. Most observer tests feed it by hand: they set a display list, send on one of four
 * subjects and read back the published snapshots. An exit isn't final at once; the observer
 * samples the displays until they settle or the samples run out, while an entry or a readiness
 * change can end that early. Time moves only as the tests sleep, so these moments are checked to
 * the hundredth of a second. The monitor tests use the shared observer on a simulated Mac.
 */
#include "WindowTools/Monitoring/ScreenSpaceMonitor.hpp"
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"

#include "MonitoringMac.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <mutex>
#include <thread>

namespace ScreenSpaceStateObserverTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Phase = WT::ScreenSpacePhase;
using Kind = WT::ScreenSpaceSnapshotReason::Kind;
using Flags = WT::ScreenSpaceStateObserver::Flags;

namespace {

Task<void> pause(double seconds) { co_await Concurrency::sleep(Concurrency::seconds(seconds)); }

// With an empty uuid the desktop is known by its number instead, so space(7) has the key
// "space-id:7". The last member is its type, 0 here.
WT::DisplaySpace space(std::uint64_t id, std::string uuid = {}) { return WT::DisplaySpace{std::move(uuid), id, 0}; }

// An observer over displays the test sets by hand (read from any thread).
struct Observer {
    // The mutex guards both the list and the hook. The struct is held by shared pointer, so the
    // provider given to the observer can use it without referring to the Observer that made it.
    struct Displays {
        std::mutex mutex;
        std::vector<WT::ScreenSpaceResolvedDisplay> list;
        std::function<void()> onRead;
    };
    std::shared_ptr<Displays> displays = std::make_shared<Displays>();
    Combine::PassthroughSubject<Combine::Void> spaceChanges;
    Combine::PassthroughSubject<Combine::Void> enter;
    Combine::PassthroughSubject<Combine::Void> exit;
    Combine::PassthroughSubject<bool> readiness;
    std::shared_ptr<WT::ScreenSpaceStateObserver> observer;
    std::mutex publishedMutex;
    std::vector<WT::ScreenSpaceSnapshot> published;
    // Declared last and so destroyed first: the sink stops before the vector and the mutex it
    // writes to are gone.
    Combine::AnyCancellable recording;

    // The display list is set before the observer is made, so its first state already comes from
    // that list.
    explicit Observer(std::vector<WT::ScreenSpaceResolvedDisplay> initial, bool missionControlActive = false) {
        set(std::move(initial));
        WT::ScreenSpaceStateObserver::Inputs inputs;
        inputs.isMissionControlActive = missionControlActive;
        inputs.activeSpaceChanges = spaceChanges.eraseToAnyPublisher();
        inputs.missionControlEnter = enter.eraseToAnyPublisher();
        inputs.missionControlExit = exit.eraseToAnyPublisher();
        inputs.readinessChanges = readiness.eraseToAnyPublisher();
        inputs.displayStateProvider = [displays = displays] {
            std::function<void()> onRead;
            std::vector<WT::ScreenSpaceResolvedDisplay> list;
            {
                std::lock_guard lock(displays->mutex);
                onRead = displays->onRead;
                list = displays->list;
            }
            // The hook runs after the lock is released, since it may send an event that makes the
            // observer read the displays again, and this mutex can't be locked twice by one
            // thread. The list was copied before, so the caller gets the state from before the
            // hook.
            if (onRead) {
                onRead();
            }
            return list;
        };
        inputs.sleep = [](Concurrency::Duration duration) -> Task<void> { co_await Concurrency::sleep(duration); };
        inputs.now = [] { return Foundation::Date::now(); };
        observer = WT::ScreenSpaceStateObserver::make(inputs);
        // The publisher starts with its current snapshot; dropping it makes reasons() begin with
        // the first change. The sink keeps a pointer to this object, which stays good because the
        // mutex members rule out copying and moving.
        recording = observer->snapshotPublisher().dropFirst().sink([this](const WT::ScreenSpaceSnapshot& snapshot) {
            std::lock_guard lock(publishedMutex);
            published.push_back(snapshot);
        });
    }

    // Changes only what the next read will see. The observer isn't told, so a test follows this
    // with an event or waits for a sample.
    void set(std::vector<WT::ScreenSpaceResolvedDisplay> list) {
        std::lock_guard lock(displays->mutex);
        displays->list = std::move(list);
    }
    std::vector<Kind> reasons() {
        std::lock_guard lock(publishedMutex);
        std::vector<Kind> kinds;
        for (const auto& snapshot : published) {
            kinds.push_back(snapshot.reason.kind);
        }
        return kinds;
    }
    // Something must have been published before this is called, as back() on an empty vector is
    // undefined.
    WT::ScreenSpaceSnapshot last() {
        std::lock_guard lock(publishedMutex);
        return published.back();
    }
};

} // namespace

class ScreenSpaceStateObserver : public WindowToolsTesting::MonitoringMac {};

TEST_F(ScreenSpaceStateObserver, ActiveSpaceChangesFollowTheDecisionTable) {
    // The phase counts only when the change isn't deferred; in the first three rows it is a filler
    // and isn't compared.
    struct Case {
        Flags before;
        bool defers;
        Phase phase;
        Flags after;
    };
    // Rows one to three defer, and each just sets the third flag. Rows three and four differ only
    // in the fourth flag before the change: while it is unset the change is published as resolving
    // and sets the third and fourth flags, and once it is set the change is deferred. The last two
    // rows publish a normal change and leave the flags alone.
    const std::vector<Case> cases{
        {{true, false, false, false}, true, Phase::normal, {true, false, true, false}},
        {{true, true, false, true}, true, Phase::normal, {true, true, true, true}},
        {{false, true, false, true}, true, Phase::normal, {false, true, true, true}},
        {{false, true, false, false}, false, Phase::resolvingAfterMissionControl, {false, true, true, true}},
        {{false, false, false, false}, false, Phase::normal, {false, false, false, false}},
        {{false, false, true, true}, false, Phase::normal, {false, false, true, true}},
    };
    for (const auto& test : cases) {
        // The decision depends on the flags alone, so no observer is needed. It comes back as a
        // pair: what to do, and the flags from then on.
        auto decision = WT::ScreenSpaceStateObserver::activeSpaceChangeAction(test.before);
        EXPECT_EQ(decision.first.deferUntilMissionControlExit, test.defers);
        if (!test.defers) {
            EXPECT_EQ(decision.first.phase, test.phase);
        }
        EXPECT_EQ(decision.second, test.after);
    }
}

TEST_F(ScreenSpaceStateObserver, CreatedDuringMissionControlAndReadFromTheMac) {
    TestRuntime::run([]() -> Task<void> {
        // Made while Mission Control is open, the state has no current desktop, but its key still
        // comes from the last known one. Such a snapshot counts as settled; only one that is still
        // resolving does not.
        Observer open({{"A", space(1, "S1")}}, true);
        auto state = open.observer->state("A");
        CO_ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->phase, Phase::missionControl);
        EXPECT_FALSE(state->space);
        EXPECT_EQ(state->spaceUUID(), "S1");
        EXPECT_TRUE(open.observer->snapshot().isSettled());

        // Reads the simulated Mac itself and not the list set by hand, hence two displays here and
        // one above.
        auto displays = WT::ScreenSpaceStateObserver::resolveDisplayStates();
        CO_ASSERT_EQ(displays.size(), 2u);
        EXPECT_EQ(displays[0].displayIdentifier, "DISPLAY-A");
        EXPECT_EQ(displays[0].space->uuid(), "SPACE-A1");
    });
}

TEST_F(ScreenSpaceStateObserver, AnExitWithNothingPendingResolvesOnTheSecondSample) {
    TestRuntime::run([]() -> Task<void> {
        Observer o({{"A", space(1, "S1")}});
        o.enter.send();
        EXPECT_EQ(o.last().state("A")->phase, Phase::missionControl);
        auto exited = Concurrency::ContinuousClock::now();
        o.exit.send();
        // One sample isn't enough to settle, even though the display never changed: after 0.1 s
        // the exit is still resolving, and after 0.2 s it is done.
        co_await pause(0.1);
        EXPECT_EQ(o.reasons(), (std::vector<Kind>{Kind::missionControlDidEnter, Kind::missionControlExitResolving}));
        co_await pause(0.1);
        EXPECT_EQ(o.reasons().back(), Kind::missionControlDidExit);
        EXPECT_TRUE(o.last().isResolvedMissionControlExit());
        EXPECT_EQ(o.last().state("A")->phase, Phase::missionControlExited);
        // Exactly 200 ms, because only the two pauses move the clock. The narrow time windows in
        // the next test depend on this.
        EXPECT_EQ(Concurrency::ContinuousClock::now() - exited, Concurrency::milliseconds(200));
        EXPECT_EQ(o.observer->flags(), Flags{});
    });
}

TEST_F(ScreenSpaceStateObserver, ASpaceChangeInsideMissionControlWaitsForTheNewSpace) {
    TestRuntime::run([]() -> Task<void> {
        Observer o({{"A", space(1, "S1")}});
        o.enter.send();
        // Three changes during Mission Control publish nothing. They are remembered as one, which
        // goes out at the exit, ahead of the resolving snapshot.
        o.spaceChanges.send();
        o.spaceChanges.send();
        o.spaceChanges.send();
        EXPECT_EQ(o.reasons(), std::vector<Kind>{Kind::missionControlDidEnter});
        o.exit.send();
        co_await pause(0.5);
        // The display still shows the entry's desktop: not resolved, whatever the stability.
        EXPECT_EQ(o.reasons(), (std::vector<Kind>{Kind::missionControlDidEnter, Kind::activeSpaceDidChange,
                                                   Kind::missionControlExitResolving}));
        EXPECT_EQ(o.published[1].state("A")->phase, Phase::resolvingAfterMissionControl);
        EXPECT_FALSE(o.published[1].isSettled());
        // The samples now differ from the desktop seen at the entry, so the usual agreement
        // between samples can settle the exit within 0.2 s.
        o.set({{"A", space(2, "S2")}});
        co_await pause(0.2);
        EXPECT_EQ(o.reasons().back(), Kind::missionControlDidExit);
        EXPECT_EQ(o.last().state("A")->space, space(2, "S2"));

        // When the new desktop never shows, the tenth sample resolves all the same.
        o.enter.send();
        o.spaceChanges.send();
        o.exit.send();
        // S2 was the desktop at this entry and never changes, so every sample is rejected until
        // the last one. That comes between 0.79 and 0.81 s after the exit.
        co_await pause(0.79);
        EXPECT_NE(o.reasons().back(), Kind::missionControlDidExit);
        co_await pause(0.02);
        EXPECT_EQ(o.reasons().back(), Kind::missionControlDidExit);
    });
}

TEST_F(ScreenSpaceStateObserver, EnteringAgainCancelsTheResolution) {
    TestRuntime::run([]() -> Task<void> {
        Observer o({{"A", space(1, "S1")}});
        o.enter.send();
        o.exit.send();
        // Long enough for the resolution to be under way and short of the 0.2 s by which it would
        // finish.
        co_await pause(0.1);
        o.enter.send();
        // Well past the 0.8 s or so that a resolution can last, so a missing exit snapshot means
        // it was cancelled and not just slow.
        co_await pause(2);
        EXPECT_EQ(o.reasons(), (std::vector<Kind>{Kind::missionControlDidEnter, Kind::missionControlExitResolving,
                                                   Kind::missionControlDidEnter}));
        EXPECT_TRUE(o.observer->flags().isMissionControlActive);
    });
}

TEST_F(ScreenSpaceStateObserver, AResolutionCancelledMidSampleLeavesTheNewerEntryAlone) {
    TestRuntime::run([]() -> Task<void> {
        Observer o({{"A", space(1, "S1")}});
        o.enter.send();
        o.exit.send();
        // The hook is installed after the entry and the exit, so reads made while handling those
        // aren't counted. Nothing has been awaited since, so sampling hasn't begun either.
        int reads = 0;
        {
            std::lock_guard lock(o.displays->mutex);
            // Mission Control opens again while the second sample is being read, after its cancellation check.
            o.displays->onRead = [&] {
                // The entry happens inside the provider, so the resolution gets its sample back
                // after it has been cancelled. It has to notice that before publishing, or the
                // exit would overwrite the newer entry. Matching only the second read keeps later
                // reads from sending it again.
                if (++reads == 2) {
                    o.enter.send();
                }
            };
        }
        co_await pause(1);
        EXPECT_EQ(o.reasons().back(), Kind::missionControlDidEnter);
        EXPECT_TRUE(o.observer->isInMissionControlState());
        EXPECT_TRUE(o.observer->flags().isMissionControlActive);
        // The hook refers to reads, which is destroyed before o, so it is removed while both still
        // exist.
        std::lock_guard lock(o.displays->mutex);
        o.displays->onRead = nullptr;
    });
}

TEST_F(ScreenSpaceStateObserver, AReadinessChangeDuringTheExitDoesNotWithholdLaterChanges) {
    TestRuntime::run([]() -> Task<void> {
        Observer o({{"A", space(1, "S1")}, {"B", space(5, "S5")}});
        o.enter.send();
        o.exit.send();
        // The gate closes while the exit resolves; B is gone by the time it reopens.
        o.readiness.send(false);
        // A closed gate makes the display unavailable but keeps its last known desktop, so the key
        // can still be read.
        EXPECT_EQ(o.last().state("B")->phase, Phase::unavailable);
        EXPECT_EQ(o.last().state("B")->spaceUUID(), "S5");
        o.set({{"A", space(1, "S1")}});
        o.readiness.send(true);
        EXPECT_EQ(o.last().statesByDisplayIdentifier.size(), 1u);
        // Were the exit still resolving, it would have ended by now and published its own
        // snapshot. The readiness change stays the last one, and the cleared flags leave nothing
        // that could defer a later change.
        co_await pause(2);
        EXPECT_EQ(o.reasons().back(), Kind::windowManagementReadinessChanged);
        EXPECT_EQ(o.observer->flags(), Flags{});
        // Desktop changes are published at once again, settled.
        o.set({{"A", space(2, "S2")}});
        // Nothing is awaited between this and the checks, so the snapshot has to be published
        // during the send itself.
        o.spaceChanges.send();
        EXPECT_EQ(o.reasons().back(), Kind::activeSpaceDidChange);
        EXPECT_EQ(o.last().state("A")->phase, Phase::normal);
        EXPECT_TRUE(o.last().isSettled());
    });
}

TEST_F(ScreenSpaceStateObserver, AStatePublisherForAnUnknownDisplaySaysNothingOnce) {
    TestRuntime::run([]() -> Task<void> {
        Observer o({{"A", space(1, "S1")}});
        std::vector<std::optional<WT::ScreenSpaceState>> states;
        auto subscription = o.observer->statePublisher("B").sink([&](const auto& state) { states.push_back(state); });
        // The subscription already delivered nullopt. This change publishes a new snapshot, but B
        // is still missing from it, and an unchanged state isn't sent again.
        o.spaceChanges.send();
        EXPECT_EQ(states.size(), 1u);
        // The new display's desktop has no uuid, so its key is made from the number: "space-id:3".
        o.set({{"A", space(1, "S1")}, {"B", space(3, "")}});
        o.spaceChanges.send();
        CO_ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[1]->spaceUUID(), "space-id:3");
    });
}

// MARK: - Screen Space monitor

class ScreenSpaceMonitor : public WindowToolsTesting::MonitoringMac {};

TEST_F(ScreenSpaceMonitor, FollowsTheLastKnownDesktopOfItsDisplay) {
    TestRuntime::run([]() -> Task<void> {
        auto screen = NSScreen::screens().front();
        auto monitor = WT::ScreenSpaceMonitor::make(*screen, WT::ScreenSpaceStateObserver::shared());
        EXPECT_EQ(monitor->targetScreenUUID(), "DISPLAY-A");
        EXPECT_EQ(monitor->spaceUUID(), "SPACE-A1");

        std::vector<std::optional<WT::DisplaySpace>> seen;
        auto subscription = monitor->spacePublisher().sink([&](const auto& space) { seen.push_back(space); });
        // There is no current desktop, only a last known one, as during Mission Control. The
        // monitor goes by the last known desktop and so moves to 7.
        WT::ScreenSpaceState state{"DISPLAY-A", std::nullopt, space(7), Phase::missionControl};
        monitor->updateScreenSpace(state);
        EXPECT_EQ(monitor->spaceUUID(), "space-id:7");
        // The count is 2 after this: the desktop held at subscription and the change to 7. The
        // repeated update adds nothing.
        monitor->updateScreenSpace(state);
        EXPECT_EQ(seen.size(), 2u);
        // A change of type alone is a new desktop with the same key.
        state.lastKnownSpace->type = 4;
        // Desktops are compared by all their members, type included, so subscribers hear of this
        // although the key stays the same.
        monitor->updateScreenSpace(state);
        EXPECT_EQ(seen.size(), 3u);
        EXPECT_EQ(monitor->spaceUUID(), "space-id:7");
        // Nothing known: nothing changes.
        monitor->updateScreenSpace(WT::ScreenSpaceState{"DISPLAY-A", std::nullopt, std::nullopt, Phase::unavailable});
        EXPECT_EQ(monitor->space(), state.lastKnownSpace);
        // Nothing in this body awaits, so this statement is what makes it a coroutine. Without it,
        // the function would run off its end without returning the Task it promises.
        co_return;
    });
}

TEST_F(ScreenSpaceMonitor, OneMonitorPerScreenWhoeverAsksFirst) {
    TestRuntime::run([]() -> Task<void> {
        auto screen = NSScreen::screens().front();
        std::shared_ptr<WT::ScreenSpaceMonitor> other;
        // Both threads may be the first to ask for this screen's monitor, and they must end up
        // with the same one. The join comes before other is read, since until then the second
        // thread may still be writing it.
        std::thread second([&] { other = WT::screenSpaceMonitor(*screen); });
        auto first = WT::screenSpaceMonitor(*screen);
        second.join();
        EXPECT_EQ(first, other);
        EXPECT_EQ(WT::monitoredSpaceUUID(*screen), "SPACE-A1");
        co_return;
    });
}

// Screen objects outlive the shared observer (tests make it afresh for each Mac): the monitor a screen kept from
// an earlier observer would keep reporting that observer's desktops.
TEST_F(ScreenSpaceMonitor, AScreenFollowsTheSharedObserverMadeAfterAReset) {
    TestRuntime::run([this]() -> Task<void> {
        EXPECT_EQ(WT::monitoredSpaceUUID(*NSScreen::screens().front()), "SPACE-A1");
        // The screen already has a monitor from the first observer. After the reset the next
        // lookup must replace it, not hand it out again.
        resetShared();
        {
            auto next = world(WindowToolsTesting::twoDisplayWorld);
            // The second Mac takes the first one's place until the end of this block.
            Simulator::Machine::Installation installed(next);
            const auto screen = NSScreen::screens().front();
            next->showSpace(next->spaces(1).back().id);
            // Gives the desktop change time to reach the new observer before the key is read.
            co_await Concurrency::sleep(Concurrency::seconds(0.5));
            EXPECT_EQ(WT::monitoredSpaceUUID(*screen), "SPACE-A2");
            // The clean-up runs while the second Mac is still installed, as the monitors
            // registered with that machine. Draining then runs what is still queued on the main
            // actor, and cancelling the refresh keeps one begun for this Mac from running against
            // the first.
            resetShared();
            Concurrency::MainActor::shared().drain();
            WT::DisplaySpacesCache::shared().cancelPendingRefresh();
        }
        EXPECT_EQ(WT::monitoredSpaceUUID(*NSScreen::screens().front()), "SPACE-A1") << "the first Mac again";
        co_return;
    });
}

} // namespace ScreenSpaceStateObserverTests
