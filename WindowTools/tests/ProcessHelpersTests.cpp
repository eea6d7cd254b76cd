/*
 * Checks process start times, walks through the process tree and the per-process caches against
 * what the simulated machine knows. The start-time test is plain arithmetic; the others start or
 * kill processes on the machine and then ask the free functions about their pids. Those functions
 * fill the caches of PIDApplicationCache::shared(), which the cache tests open directly to count
 * entries. An exit or a screen lock reaches the caches only after the test has yielded, so the
 * test that relies on this runs as a coroutine and sleeps after each.
 */
#include "WindowTools/Processes/PIDApplicationCache.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/Processes/ProcessStartTime.hpp"

#include "SimulatedMac.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

namespace ProcessHelpersTests {

namespace WT = WindowTools;

TEST(ProcessStartTime, EveryDateOfOneLaunchIsTheSameDate) {
    // Two ways of turning the kernel's seconds and microseconds into a date: through seconds since 1970, or
    // shifting the seconds to the 2001 epoch first. Floating point rounds them differently for some start times,
    // and then two identities of the same launch never compare equal. Find such a start time.
    constexpr double epochShift = Foundation::Date::timeIntervalBetween1970AndReferenceDate;
    // Stays empty until the loop finds a start time for which the two dates differ; the loop then
    // stops, leaving both dates as they were for that time.
    std::optional<WT::ProcessStartTime> troublesome;
    Foundation::Date viaUnix;
    Foundation::Date viaReference;
    // Steps of 7 over a range of 100,000 microseconds give at most 14,286 candidates, all within
    // one second. The first splits into 1,700,000,000 seconds and a fraction of 0.000001.
    for (std::int64_t micros = 1'700'000'000'000'001; micros < 1'700'000'000'100'000 && !troublesome; micros += 7) {
        double seconds = static_cast<double>(micros / 1'000'000);
        double fraction = static_cast<double>(micros % 1'000'000) / 1e6;
        // This sum is rounded near 1.7 billion, where doubles lie about 0.24 microseconds apart.
        // The other way adds the fraction near 722 million, where they lie about 0.12 apart, so
        // the last bits can differ.
        viaUnix = Foundation::Date::fromTimeIntervalSince1970(seconds + fraction);
        viaReference = Foundation::Date::fromTimeIntervalSinceReferenceDate(seconds - epochShift + fraction);
        if (viaUnix != viaReference) {
            troublesome = WT::ProcessStartTime{micros};
        }
    }
    // Without such a start time the checks below would have nothing to work on, so finding none is
    // a failure.
    ASSERT_TRUE(troublesome);
    // Both dates stand for the same launch, and the one conversion always gives the same date.
    EXPECT_EQ(WT::ProcessStartTime::fromDate(viaUnix), *troublesome);
    // Both dates are off by less than half a microsecond, so rounding to the nearest whole one
    // recovers the same start time.
    EXPECT_EQ(WT::ProcessStartTime::fromDate(viaReference), *troublesome);
    // Splitting into seconds and microseconds and joining them again must lose nothing, or the
    // kernel's numbers would lead to another date.
    EXPECT_EQ(troublesome->date(),
              WT::ProcessStartTime::fromKernel(troublesome->seconds(), troublesome->microseconds()).date());
    // The values take in zero, both ends of the first second, the 2001 epoch itself, where the
    // interval since the reference date is zero, and a time with all its microsecond digits in
    // use.
    for (std::int64_t micros : {0LL, 1LL, 999'999LL, 978'307'200'000'000LL, 1'734'567'890'123'456LL}) {
        WT::ProcessStartTime time{micros};
        EXPECT_EQ(WT::ProcessStartTime::fromDate(time.date()), time) << micros;
    }
}

class ProcessHelpers : public WindowToolsTesting::SimulatedMac {};

// The machine's own record is the reference for the first comparison, and that result for the
// rest. The dates and intervals are compared exactly, without a tolerance, so every reader has to
// go through the same conversion.
TEST_F(ProcessHelpers, StartTimesOfOneLaunchAgreeWhicheverWayTheyAreRead) {
    auto pid = startProcess("tool");
    auto start = WT::processStartTime(pid);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->microsecondsSince1970, machine->process(pid)->startTime);
    EXPECT_EQ(WT::processStartDate(pid), start->date());
    EXPECT_EQ(WT::processStartTimeInterval(pid), start->timeIntervalSince1970());
    EXPECT_EQ(WT::processIdentity(pid)->startTime(), *start);
    EXPECT_EQ(WT::ProcessStartTime::fromDate(*WT::processStartDate(pid)), *start);
}

// Optional answers come back empty and lists come back without elements, but the root of an
// unknown pid is that pid itself. Callers can't use rootProcessID to find out whether a process
// exists.
TEST_F(ProcessHelpers, AbsentAnswersForAPidWithoutProcess) {
    constexpr std::int32_t none = 54321;
    EXPECT_FALSE(WT::processStartDate(none));
    EXPECT_FALSE(WT::processStartTimeInterval(none));
    EXPECT_FALSE(WT::cachedExecutableURL(none));
    EXPECT_FALSE(WT::cachedRunningApplication(none));
    EXPECT_FALSE(WT::cachedBundleIdentifier(none));
    EXPECT_EQ(WT::rootProcessID(none), none);
    EXPECT_TRUE(WT::childPIDs(none).empty());
    EXPECT_TRUE(WT::descendantPIDs(false, none).empty());
    EXPECT_FALSE(WT::isProcessAlive(none));
    EXPECT_FALSE(WT::isProcessAlive(0));
}

TEST_F(ProcessHelpers, RootsAndDescendants) {
    // The tree is app, below it helper, below that first and second, and grandchild below first.
    // From grandchild the way up is first, helper, app; it ends at app because app's parent is pid
    // 1. Pids 1 and 0 are their own roots.
    auto app = startProcess("app", 1);
    auto helper = startProcess("helper", app);
    auto first = startProcess("first", helper);
    auto second = startProcess("second", helper);
    auto grandchild = startProcess("grandchild", first);
    EXPECT_EQ(WT::rootProcessID(grandchild), app);
    EXPECT_EQ(WT::rootProcessID(app), app);
    EXPECT_EQ(WT::rootProcessID(1), 1);
    EXPECT_EQ(WT::rootProcessID(0), 0);
    // Depth first, the last child first.
    EXPECT_EQ(WT::descendantPIDs(true, app), (std::vector<std::int32_t>{app, helper, second, first, grandchild}));
    // The first argument decides whether the starting pid heads the list. Here helper is left out;
    // second comes before first because it was started later, and grandchild follows its parent.
    EXPECT_EQ(WT::descendantPIDs(false, helper), (std::vector<std::int32_t>{second, first, grandchild}));

    // These are added after the order checks, so they don't disturb them. Second had no children
    // before, so the list must hold exactly these twenty in starting order, and a lookup with room
    // for fewer would fail.
    std::vector<std::int32_t> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back(startProcess("child", second));
    }
    EXPECT_EQ(WT::childPIDs(second), many);
}

TEST_F(ProcessHelpers, AnotherUsersProcessIsAlive) {
    Simulator::ProcessSpec spec;
    spec.name = "daemon";
    // Uid 0 is root. Having no rights over a process must not be taken for its absence.
    spec.uid = 0;
    auto pid = machine->startProcess(spec);
    EXPECT_TRUE(WT::isProcessAlive(pid));
    EXPECT_TRUE(WT::isProcessAlive(startProcess("mine")));
}

// Each simulated Mac starts with the process caches empty.
class PIDApplicationCache : public WindowToolsTesting::SimulatedMac {};

// The pid is fixed in the spec so that each new launch gets the same one. The body never waits
// between a kill and the next lookup, so the lookup itself has to notice the new launch and can't
// count on an exit event delivered later.
TEST_F(PIDApplicationCache, AReusedPidGetsTheNewLaunchsApplication) {
    Simulator::ProcessSpec spec;
    spec.name = "first";
    spec.executablePath = "/usr/local/bin/first";
    spec.pid = 1200;
    spec.isApplication = true;
    machine->startProcess(spec);
    auto first = WT::cachedRunningApplication(1200);
    ASSERT_TRUE(first);
    EXPECT_EQ(WT::cachedRunningApplication(1200), first);
    EXPECT_EQ(WT::cachedExecutableURL(1200)->path(), "/usr/local/bin/first");

    machine->killProcess(1200);
    spec.name = "second";
    spec.executablePath = "/usr/local/bin/second";
    machine->startProcess(spec);
    auto second = WT::cachedRunningApplication(1200);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->executableURL()->path(), "/usr/local/bin/second");
    EXPECT_EQ(WT::cachedExecutableURL(1200)->path(), "/usr/local/bin/second");

    // A process that is no application: its entry goes.
    machine->killProcess(1200);
    spec.isApplication = false;
    machine->startProcess(spec);
    EXPECT_FALSE(WT::cachedRunningApplication(1200));
    EXPECT_FALSE(WT::PIDApplicationCache::shared()->runningApplicationCache.peekValue(1200));
}

TEST_F(PIDApplicationCache, ProcessesOfOneExecutableShareTheirIdentifier) {
    Simulator::ProcessSpec spec;
    spec.name = "worker";
    spec.executablePath = "/usr/local/bin/worker";
    spec.isApplication = true;
    auto a = machine->startProcess(spec);
    auto b = machine->startProcess(spec);
    auto identifier = WT::cachedBundleIdentifier(a);
    ASSERT_TRUE(identifier);
    EXPECT_TRUE(identifier->starts_with("com.fixed-bundleIdentifier."));
    EXPECT_EQ(WT::cachedBundleIdentifier(b), identifier);
    // Two living processes, so two pids, but one entry: despite its name this cache is shared by
    // executable, not kept per pid.
    EXPECT_EQ(WT::PIDApplicationCache::shared()->pidBundleIdentifierCache.count(), 1u);
}

TEST_F(PIDApplicationCache, SleepEmptiesEveryCacheAndAnExitDropsItsApplication) {
    Concurrency::TestRuntime::run([this]() -> Concurrency::Task<void> {
        auto cache = WT::PIDApplicationCache::shared();
        auto app = startProcess("app", 1, true);
        auto other = startProcess("other", 1, true);
        CO_ASSERT_TRUE(WT::cachedBundleIdentifier(app).has_value());
        CO_ASSERT_TRUE(WT::cachedBundleIdentifier(other).has_value());
        // Nothing asked for the applications directly; looking up the bundle identifiers filled
        // this cache on the way.
        EXPECT_EQ(cache->runningApplicationCache.count(), 2u);

        machine->killProcess(app);
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_FALSE(cache->runningApplicationCache.peekValue(app));
        EXPECT_TRUE(cache->runningApplicationCache.peekValue(other));

        // Locking the screen is enough to empty the caches; the machine is never put to sleep
        // here.
        machine->lockScreen();
        co_await Concurrency::sleep(Concurrency::milliseconds(1));
        EXPECT_EQ(cache->executableURLCache.count(), 0u);
        EXPECT_EQ(cache->pidBundleIdentifierCache.count(), 0u);
        EXPECT_EQ(cache->runningApplicationCache.count(), 0u);
        // The next lookups ask the system again.
        EXPECT_TRUE(WT::cachedBundleIdentifier(other).has_value());
        // One entry and not two: app has exited, and only other was looked up again.
        EXPECT_EQ(cache->runningApplicationCache.count(), 1u);
    });
}

} // namespace ProcessHelpersTests
