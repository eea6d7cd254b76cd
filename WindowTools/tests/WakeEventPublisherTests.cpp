/*
 * Follows a wake or display change from the first callback to the single event sent once the
 * displays hold still. The reconfiguration monitor turns display callbacks into events and a state
 * with a generation and an in-progress mark. Hardware and desktop readings judge readiness
 * separately, and a settle run compares successive samples of them until they are steady or time
 * runs out. The publisher joins these parts and emits the outcome. Settle rules are tested on
 * hand-built samples with computed times, the rest on a simulated Mac whose stages are reached by
 * pausing.
 */
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"
#include "WindowTools/Monitoring/WakeEventPublisher.hpp"

#include "MonitoringMac.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

namespace WakeEventPublisherTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Event = WT::WakeDisplayReconfigurationEvent;

namespace {

Task<void> pause(double seconds) { co_await Concurrency::sleep(Concurrency::seconds(seconds)); }

// Meets the conditions for a usable display: online, active and not marked asleep. Tests start
// from it and spoil one property at a time.
WT::WakeDisplayHardwareReadinessSnapshot::Display usableDisplay(std::uint32_t id, const std::string& identifier) {
    WT::WakeDisplayHardwareReadinessSnapshot::Display display;
    display.displayID = id;
    display.displayIdentifier = identifier;
    display.frame = CGRectMake(0, 0, 1440, 900);
    display.visibleFrame = CGRectMake(0, 0, 1440, 876);
    display.backingScaleFactor = 2;
    display.isOnline = true;
    display.isActive = true;
    return display;
}

// One display, ready on both sides; `space` tells samples apart.
WT::WakeDisplayReadinessSnapshot readySample(std::uint64_t space = 1) {
    // The display identifier is the same on the hardware and desktop sides, which lets both count
    // as ready. `space` changes the desktop's number while its UUID stays "S", so samples 1 and 2
    // are both ready yet unequal.
    WT::WakeDisplayHardwareReadinessSnapshot hardware({"A"}, {usableDisplay(1, "A")}, {});
    WT::WakeDisplaySpaceReadinessSnapshot desktops;
    desktops.currentDisplayIdentifiers = {"A"};
    desktops.displays.push_back({"A", CGRectMake(0, 0, 1440, 900), CGRectMake(0, 0, 1440, 876), 2, space, "S"});
    return {hardware, desktops};
}

// Spoils the desktop side alone by moving "A" from the resolved displays to the unresolved ones.
// The hardware half stays ready, so a test can tell which half a policy looks at.
WT::WakeDisplayReadinessSnapshot unreadySample() {
    auto sample = readySample();
    sample.displaySpace.displays.clear();
    sample.displaySpace.unresolvedDisplayIdentifiers = {"A"};
    return sample;
}

} // namespace

// MARK: - Display reconfiguration events

class WakeDisplayReconfigurationMonitor : public WindowToolsTesting::MonitoringMac {};

TEST_F(WakeDisplayReconfigurationMonitor, AConnectedDisplayIsAnnouncedThenCompletedOnTheMainThread) {
    TestRuntime::run([this]() -> Task<void> {
        auto monitor = WT::WakeDisplayReconfigurationMonitor::shared();
        std::vector<WT::WakeDisplayReconfigurationMonitor::Change> records;
        std::vector<Event> events;
        bool offMain = false;
        auto details = monitor->detailsPublisher().sink([&](const auto& change) {
            // Once true the mark stays true, so a single callback off the main thread is enough to
            // fail the check at the end.
            offMain = offMain || !Foundation::Thread::isMainThread();
            records.push_back(change);
        });
        auto coarse = monitor->eventPublisher().sink([&](Event event) { events.push_back(event); });

        Simulator::DisplaySpec spec;
        spec.uuid = "DISPLAY-C";
        spec.bounds = CGRectMake(-1280, 0, 1280, 800);
        machine->connectDisplay(spec);
        // One millisecond falls between the two callbacks: the change has been announced but is
        // not yet complete. The longer pause below lets the second callback arrive.
        co_await pause(0.001);
        EXPECT_TRUE(monitor->state().isInProgress);
        EXPECT_EQ(events, std::vector<Event>{Event::began});
        co_await pause(0.1);
        EXPECT_EQ(events, (std::vector<Event>{Event::began, Event::displayAdded, Event::completed}));
        // Two callbacks give three events, because the second one yields both the added display
        // and the completion. Details come once per callback, and the generation rises by one with
        // each.
        CO_ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].generation, records[0].generation + 1);
        // The state carries the generation of the latest callback, and the in-progress mark is
        // cleared.
        EXPECT_EQ(monitor->state(), (WT::WakeDisplayReconfigurationState{records[1].generation, false}));
        EXPECT_FALSE(offMain);
        // Delayed work the change started (the desktops cache's refresh) runs before the test's Mac goes.
        co_await pause(1);
    });
}

TEST_F(WakeDisplayReconfigurationMonitor, FlagsGiveTheirEvents) {
    struct Case {
        std::uint32_t flags;
        std::vector<Event> events;
        bool inProgress;
    };
    // Bit 0x1 announces a change and suppresses the rest, so 0x1 | 0x10 gives only `began`.
    // Without it the call completes a change: removal is reported before addition when both bits
    // are set, and 0x8 adds no event of its own.
    const std::vector<Case> cases{
        {0x1 | 0x10, {Event::began}, true},
        {0x10 | 0x20, {Event::displayRemoved, Event::displayAdded, Event::completed}, false},
        {0x8, {Event::completed}, false},
    };
    TestRuntime::run([&]() -> Task<void> {
        auto monitor = WT::WakeDisplayReconfigurationMonitor::shared();
        for (const auto& test : cases) {
            // Declared before the subscriptions, so they are destroyed after them and a sink
            // cannot outlive the vector it writes to. Being new on each pass, they also show that
            // a late subscriber is not sent earlier events.
            std::vector<Event> events;
            std::vector<std::uint32_t> flags;
            auto coarse = monitor->eventPublisher().sink([&](Event event) { events.push_back(event); });
            auto details = monitor->detailsPublisher().sink([&](const auto& change) { flags.push_back(change.flags); });
            monitor->handleReconfiguration(7, test.flags);
            // Checked right after the call with no pause, so the monitor must deliver to its
            // subscribers before `handleReconfiguration` returns.
            EXPECT_EQ(events, test.events) << test.flags;
            EXPECT_EQ(flags, std::vector<std::uint32_t>{test.flags});
            EXPECT_EQ(monitor->state().isInProgress, test.inProgress);
        }
        co_return;
    });
}

// MARK: - Readings

class WakeDisplayReadinessSnapshot : public WindowToolsTesting::MonitoringMac {};

TEST_F(WakeDisplayReadinessSnapshot, BothReadingsOfASettledMacAreReady) {
    TestRuntime::run([this]() -> Task<void> {
        // An empty set of required displays means the reading is judged on the displays that are
        // present.
        auto hardware = WT::WakeEventPublisher::displayHardwareReadiness({});
        auto desktops = WT::WakeEventPublisher::displaySpaceReadiness({});
        EXPECT_TRUE(hardware.isReady());
        EXPECT_TRUE(desktops.isReady());
        EXPECT_EQ(hardware.currentDisplayIdentifiers, (std::set<std::string>{"DISPLAY-A", "DISPLAY-B"}));
        CO_ASSERT_EQ(desktops.displays.size(), 2u);
        EXPECT_EQ(desktops.displays[0].currentSpaceUUID, "SPACE-A1");
        // A desktop without a UUID goes by its number.
        auto spaces = machine->spaces(2);
        // The second desktop of display 2 has no UUID, so its key must fall back to the number
        // with the "space-id:" prefix.
        machine->showSpace(spaces[1].id);
        desktops = WT::WakeEventPublisher::displaySpaceReadiness({});
        EXPECT_EQ(desktops.displays[1].currentSpaceUUID, "space-id:" + std::to_string(spaces[1].id));

        // A required display that is absent is missing from both readings.
        hardware = WT::WakeEventPublisher::displayHardwareReadiness({"DISPLAY-Z"});
        desktops = WT::WakeEventPublisher::displaySpaceReadiness({"DISPLAY-Z"});
        EXPECT_FALSE(hardware.isReady());
        EXPECT_FALSE(desktops.isReady());
        // The two displays that are present are not listed. The absent one alone makes the reading
        // not ready.
        EXPECT_EQ(hardware.unreadyDisplayIdentifiers(), std::set<std::string>{"DISPLAY-Z"});
        EXPECT_EQ(desktops.unreadyDisplayIdentifiers(), std::set<std::string>{"DISPLAY-Z"});
        // Delayed work the change started (the desktops cache's refresh) runs before the test's Mac goes.
        co_await pause(1);
    });
}

TEST_F(WakeDisplayReadinessSnapshot, AReconfigurationUnderWayOrAStagedWakeIsNotReady) {
    TestRuntime::run([this]() -> Task<void> {
        // Listening before the display comes.
        WT::WakeDisplayReconfigurationMonitor::shared();
        Simulator::DisplaySpec spec;
        spec.uuid = "DISPLAY-C";
        spec.bounds = CGRectMake(-1280, 0, 1280, 800);
        machine->connectDisplay(spec);
        co_await pause(0.001);
        auto during = WT::WakeEventPublisher::displayHardwareReadiness({});
        // The monitor's in-progress mark reaches the hardware reading through its inventory, which
        // keeps a half-applied layout from counting as ready.
        EXPECT_TRUE(during.inventory.isConfigurationInProgress);
        EXPECT_FALSE(during.isReady());
        co_await pause(0.1);
        EXPECT_TRUE(WT::WakeEventPublisher::displayHardwareReadiness({}).isReady());

        // Displays come back a second after the wake, their desktop tables a second later.
        machine->setWakeStages({Concurrency::seconds(1), Concurrency::seconds(2), false});
        machine->sleep();
        machine->wake();
        co_await pause(0.5);
        auto asleep = WT::WakeEventPublisher::displayHardwareReadiness({});
        EXPECT_FALSE(asleep.isReady());
        // Three, because the display connected above joins the two of the starting world.
        EXPECT_EQ(asleep.unreadyDisplayIdentifiers().size(), 3u);
        co_await pause(1);
        EXPECT_TRUE(WT::WakeEventPublisher::displayHardwareReadiness({}).isReady());
        // Hardware can be ready while desktops are not, so one reading cannot stand in for the
        // other.
        auto tables = WT::WakeEventPublisher::displaySpaceReadiness({});
        EXPECT_FALSE(tables.isReady());
        EXPECT_EQ(tables.unresolvedDisplayIdentifiers.size(), 3u);
        co_await pause(1);
        EXPECT_TRUE(WT::WakeEventPublisher::displaySpaceReadiness({}).isReady());
    });
}

TEST(WakeDisplayInventorySnapshot, ConsistencyNeedsAppKitAndCoreGraphicsToAgree) {
    // The inventory is derived from the two displays, giving matching sets of identifiers and a
    // screen count of 2 to start from.
    auto base = WT::WakeDisplayHardwareReadinessSnapshot({"A", "B"}, {usableDisplay(1, "A"), usableDisplay(2, "B")}, {})
                    .inventory;
    ASSERT_TRUE(base.isConsistent());
    struct Case {
        const char* name;
        std::function<void(WT::WakeDisplayInventorySnapshot&)> change;
        bool consistent;
    };
    // An online display unknown to AppKit is accepted while it is inactive, but not once it is
    // active. Three screens against two identifiers means two screens share a number. The
    // unresolved row raises the count to 3 as well, so that 2 resolved and 1 unresolved still add
    // up and the unresolved screen itself is what fails.
    const std::vector<Case> cases{
        {"online inactive display AppKit does not list", [](auto& i) { i.onlineDisplayIDs.insert(3); }, true},
        {"active display AppKit does not list", [](auto& i) { i.activeDisplayIDs.insert(3); i.onlineDisplayIDs.insert(3); }, false},
        {"AppKit display not online", [](auto& i) { i.onlineDisplayIDs.erase(2); }, false},
        {"two screens with one number", [](auto& i) { i.appKitScreenCount = 3; }, false},
        {"unresolved screen", [](auto& i) { i.unresolvedAppKitScreenCount = 1; i.appKitScreenCount = 3; }, false},
        {"generation moved", [](auto& i) { i.configurationWasStableDuringQuery = false; }, false},
        {"in progress", [](auto& i) { i.isConfigurationInProgress = true; }, false},
        {"failed query", [](auto& i) { i.activeQuerySucceeded = false; }, false},
        {"no active display", [](auto& i) { i.activeDisplayIDs.clear(); i.appKitActiveDisplayIDs.clear(); }, false},
    };
    for (const auto& test : cases) {
        // Each row changes its own copy, so the changes do not add up across rows.
        auto inventory = base;
        test.change(inventory);
        EXPECT_EQ(inventory.isConsistent(), test.consistent) << test.name;
    }
    // A mirror that is not active itself is usable while it is online and awake.
    auto mirror = usableDisplay(3, "C");
    mirror.isActive = false;
    mirror.mirrorMasterDisplayID = 1;
    EXPECT_TRUE(mirror.isUsable());
    mirror.isAsleep = true;
    EXPECT_FALSE(mirror.isUsable());
}

// MARK: - Settle runs

namespace {

// A tick of -1 means the run did not finish within the loop's bound, which no row below expects.
struct RunEnd {
    int tick = -1;
    bool timedOut = false;
    bool settled = false;
};

// Steps a run at ticks 0.3 s apart over the samples `sample(tick)` gives, until it finishes.
RunEnd settle(const std::function<WT::WakeDisplayReadinessSnapshot(int)>& sample, WT::WakeDisplaySettleLimits limits) {
    auto began = Foundation::Date::fromTimeIntervalSinceReferenceDate(700'000'000);
    std::optional<WT::WakeDisplaySettleProgress> progress;
    // The bound of 1000 ticks is 300 s, well past the 30 s limit, and stops the test from hanging
    // if a run does not end.
    for (int tick = 0; tick < 1000; ++tick) {
        // Time is computed from the start rather than summed up tick by tick, so rounding does not
        // pile up and tick 100 lands on 30 s.
        auto now = began.addingTimeInterval(tick * 0.3);
        // The progress returned by one step is the input of the next. It holds the run's whole
        // memory, and nullopt starts a new run.
        progress = WT::WakeEventPublisher::nextSettleProgress(progress, sample(tick), now, began, limits);
        if (progress->isFinished()) {
            return {tick, progress->timedOut, progress->isSettled};
        }
    }
    return {};
}

} // namespace

TEST(WakeDisplaySettleProgress, RunsSettleOnSteadyReadySamplesOrTimeOut) {
    auto steady = [](int) { return readySample(); };
    struct Case {
        const char* name;
        std::function<WT::WakeDisplayReadinessSnapshot(int)> sample;
        // In order: equal ready samples needed, minimum seconds of stability, and seconds until
        // the run gives up.
        WT::WakeDisplaySettleLimits limits;
        int tick;
        bool timedOut;
    };
    // With samples 1, 2, 1, 1 the series restarts at ticks 1 and 2, so the second equal sample is
    // tick 3. Five seconds need tick 17, since 16 * 0.3 is 4.8 and 17 * 0.3 is 5.1. The 30 s limit
    // falls on tick 100. In the last row the second ready sample arrives on that very tick, and
    // the run still counts as timed out.
    const std::vector<Case> cases{
        {"one tick settles at once", steady, {1, 0, 30}, 0, false},
        {"zero ticks and a negative minimum act as one and zero", steady, {0, -1, 30}, 0, false},
        {"two equal samples", steady, {2, 0, 30}, 1, false},
        {"a changed second sample restarts the series", [](int t) { return readySample(t == 1 ? 2 : 1); }, {2, 0, 30}, 3, false},
        {"a sample not ready in between resets", [](int t) { return t == 1 ? unreadySample() : readySample(); }, {2, 0, 30}, 3, false},
        {"five seconds of stability", steady, {2, 5, 30}, 17, false},
        {"no wait at all", steady, {2, 0, 0}, 0, true},
        {"never ready", [](int) { return unreadySample(); }, {2, 0, 30}, 100, true},
        {"ready only at the deadline", [](int t) { return t < 99 ? unreadySample() : readySample(); }, {2, 0, 30}, 100, true},
    };
    for (const auto& test : cases) {
        auto end = settle(test.sample, test.limits);
        EXPECT_EQ(end.tick, test.tick) << test.name;
        EXPECT_EQ(end.timedOut, test.timedOut) << test.name;
    }
}

TEST(WakeDisplaySettleProgress, EachKindSettlesOnItsOwnReadings) {
    auto began = Foundation::Date::fromTimeIntervalSinceReferenceDate(700'000'000);
    WT::WakeDisplaySettleLimits limits{2, 0, 30};
    auto sample = readySample();
    // Both policies are stepped directly with their own half of the sample, without the combined
    // step the publisher uses.
    auto first = WT::WakeDisplayHardwareSettlePolicy::advance(std::nullopt, sample.hardware, began, began, limits);
    auto second = WT::WakeDisplayHardwareSettlePolicy::advance(first, sample.hardware, began + 0.3, began, limits);
    EXPECT_FALSE(first.isFinished());
    EXPECT_TRUE(second.isSettled);
    // The second sample extends the series without moving its start, and the stable duration is
    // measured from that start.
    EXPECT_EQ(second.stableReadyBeganAt, began);
    // The desktop side is not ready, whatever the hardware says.
    auto desktops = WT::WakeDisplayDesktopSettlePolicy::advance(std::nullopt, unreadySample().displaySpace, began, began, limits);
    // A sample that is not ready leaves no count and no start time, although the hardware half of
    // the same sample is ready.
    EXPECT_EQ(desktops.stableReadyTickCount, 0);
    EXPECT_FALSE(desktops.stableReadyBeganAt);
}

// MARK: - Wake event publisher

class WakeEventPublisher : public WindowToolsTesting::MonitoringMac {
protected:
    // Builds the publisher with a 0.3 s tick, two equal samples and a 30 s limit. It listens to
    // both sources and requires no particular display, so tests vary only the minimum stable
    // duration.
    static WT::WakeEventPublisher publisher(double minimumStableDuration) {
        return WT::WakeEventPublisher(Combine::ExecutorScheduler::mainActor(),
                                      WT::WakeEventPublisher::Source::systemWake |
                                          WT::WakeEventPublisher::Source::displayConfiguration,
                                      [] { return std::set<std::string>(); }, 0.3, 2, minimumStableDuration, 30.0);
    }
};

TEST_F(WakeEventPublisher, AWakeGivesOneEventOnceDisplaysHoldStill) {
    TestRuntime::run([this]() -> Task<void> {
        std::vector<WT::WakeEvent> events;
        auto subscription = publisher(0).sink([&](const WT::WakeEvent& event) { events.push_back(event); });
        machine->sleep();
        co_await pause(1);
        // Did-wake, screens-did-wake and the unlock: one run.
        machine->wake();
        machine->unlockScreen();
        // Long enough for a second run to finish too, so a count of one shows that the
        // notifications were merged.
        co_await pause(5);
        CO_ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].isReady());
        EXPECT_FALSE(events[0].didTimeoutWaitingForDisplaySpaces);
        // The samples at 0 s and 0.3 s are equal, so the run ends on its second tick.
        EXPECT_NEAR(events[0].emittedAt.timeIntervalSince(events[0].settleBeganAt), 0.3, 1e-6);
    });
}

TEST_F(WakeEventPublisher, StagedDisplaysAreWaitedForWithTheGatesMinimum) {
    TestRuntime::run([this]() -> Task<void> {
        std::vector<WT::WakeEvent> events;
        auto subscription = publisher(5).sink([&](const WT::WakeEvent& event) { events.push_back(event); });
        // Displays and desktop tables both return 1 s after the wake, between the ticks at 0.9 s
        // and 1.2 s.
        machine->setWakeStages({Concurrency::seconds(1), Concurrency::seconds(1), false});
        machine->sleep();
        co_await pause(1);
        machine->wake();
        co_await pause(10);
        // Ready from the tick at 1.2 s; five seconds later, at 6.3 s.
        CO_ASSERT_EQ(events.size(), 1u);
        // Stability from 1.2 s reaches five seconds at 6.2 s, and the next tick is 6.3 s.
        // `settleBeganAt` is the start of the run, not the moment the displays became ready.
        EXPECT_NEAR(events[0].emittedAt.timeIntervalSince(events[0].settleBeganAt), 6.3, 1e-6);
        EXPECT_TRUE(events[0].isReady());
    });
}

TEST_F(WakeEventPublisher, DisplaysThatNeverComeBackEndTheRunAtThirtySeconds) {
    TestRuntime::run([this]() -> Task<void> {
        std::vector<WT::WakeEvent> events;
        auto subscription = publisher(0).sink([&](const WT::WakeEvent& event) { events.push_back(event); });
        // The displays would return at 120 s, long after the 30 s limit. The 40 s pause ends
        // between the two.
        machine->setWakeStages({Concurrency::seconds(120), Concurrency::Duration::zero(), false});
        machine->sleep();
        machine->wake();
        co_await pause(40);
        CO_ASSERT_EQ(events.size(), 1u);
        // A timeout still emits an event, marked as such and not ready, so subscribers hear about
        // the wake even when displays stay away.
        EXPECT_TRUE(events[0].didTimeoutWaitingForDisplaySpaces);
        EXPECT_FALSE(events[0].isReady());
        EXPECT_NEAR(events[0].emittedAt.timeIntervalSince(events[0].settleBeganAt), 30.0, 1e-6);
    });
}

TEST_F(WakeEventPublisher, OnlyACompletedReconfigurationStartsARun) {
    TestRuntime::run([this]() -> Task<void> {
        std::vector<WT::WakeEvent> events;
        auto subscription = publisher(0).sink([&](const WT::WakeEvent& event) { events.push_back(event); });
        auto monitor = WT::WakeDisplayReconfigurationMonitor::shared();
        // Calls the monitor directly, so the simulated displays themselves do not change. This
        // call only announces a change, and two seconds would be ample for a run if it had started
        // one.
        monitor->handleReconfiguration(1, 0x1);
        co_await pause(2);
        EXPECT_TRUE(events.empty());
        // Without bit 0x1 the call completes the change and clears the in-progress mark. That
        // starts the run and also lets the hardware reading become ready.
        monitor->handleReconfiguration(1, 0x10);
        co_await pause(2);
        EXPECT_EQ(events.size(), 1u);
    });
}

} // namespace WakeEventPublisherTests
