/*
 * Checks how the switcher picks a way to reach a desktop, what input it posts, and whether the
 * simulated Mac ends up on the right one. The preferences and the system version decide between a
 * swipe gesture and a hot key, so a test sets these first, then switches, then reads the posted
 * events and the current desktop. The world has a full-screen desktop between A1 and A2, which
 * counts as a swipe step but has no hot key number. The system version is process-wide state
 * shared by the tests, and the fixture puts it back.
 */
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/SkyLight/SpaceSwitching.hpp"

#include "SimulatedMac.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

namespace SpaceSwitchingTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Simulator::SyntheticEvent;

namespace {

constexpr const char* globalDomain = ".GlobalPreferences";

} // namespace

// Saves the version and build before a test changes them and restores both in the destructor, so a
// failed assertion cannot leak a faked system into later tests.
class SpaceSwitching : public WindowToolsTesting::SimulatedMac {
protected:
    SpaceSwitching() : SimulatedMac(world(WindowToolsTesting::fullScreenDesktopsWorld)) {
        auto& info = Foundation::ProcessInfo::processInfo();
        savedVersion = info.operatingSystemVersion();
        savedBuild = info.operatingSystemBuild();
    }
    ~SpaceSwitching() override { Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(savedVersion, savedBuild); }

    void runSystem(int major, const std::string& build = "24A335") {
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({major, 0, 0}, build);
    }
    // Passing nullopt hands the machine an empty value, which is how the cases express a
    // preference that is not set.
    void setSwipeGesture(std::optional<std::int64_t> value) {
        machine->setPreference(globalDomain, "com.apple.trackpad.threeFingerHorizSwipeGesture",
                               value ? std::optional<CFValue>(CFValue(*value)) : std::nullopt, true);
    }
    // Dereferences both lookups unchecked, so the display must exist and have a current desktop.
    std::string currentKey(Simulator::DisplayID display) const {
        return machine->space(*machine->currentSpace(display))->uuid;
    }
    // Picks out events by two integer fields that must both match. The tests expect one such event
    // per desktop step, so the size of the result is the number of steps swiped.
    std::vector<SyntheticEvent> swipeEndings() const {
        std::vector<SyntheticEvent> endings;
        for (const auto& event : machine->postedEvents()) {
            if (event.integerField(110) == 23 && event.integerField(132) == 4) {
                endings.push_back(event);
            }
        }
        return endings;
    }

    Foundation::OperatingSystemVersion savedVersion;
    std::string savedBuild;
    const std::string a1 = "A1";
    const std::string a2 = "A2";
};

TEST_F(SpaceSwitching, TheMethodFollowsTheTrackpadPreferencesAndTheSystem) {
    struct Case {
        int major;
        std::optional<std::int64_t> global;
        std::optional<std::int64_t> older;
        bool gesture;
    };
    // The global value wins when present: on 26, global 0 beats older 2 and gives false. Without
    // it the older trackpad value decides, 0 for false and 2 for true. With neither set the system
    // decides: true on 26, false on 27.
    std::vector<Case> cases{
        {26, std::nullopt, std::nullopt, true}, {27, std::nullopt, std::nullopt, false},
        {27, 2, std::nullopt, true},            {26, 0, 2, false},
        {26, std::nullopt, 0, false},           {26, std::nullopt, 2, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "system " << test.major);
        runSystem(test.major);
        // Both preferences are written on each pass, unset ones included, so no value from the
        // previous row remains.
        setSwipeGesture(test.global);
        machine->setPreference("com.apple.AppleMultitouchTrackpad", "TrackpadThreeFingerHorizSwipeGesture",
                               test.older ? std::optional<CFValue>(CFValue(*test.older)) : std::nullopt);
        EXPECT_EQ(WT::SpaceSwitching::isSwipeGestureEnabled(), test.gesture);
    }
}

TEST_F(SpaceSwitching, AHotKeySwitchPostsTheTaggedKeyPairAndIsVerified) {
    // System 27 without a swipe preference does not use the gesture, which leads the switch to the
    // hot key.
    runSystem(27);
    TestRuntime::run([this]() -> Task<void> {
        EXPECT_FALSE(WT::SpaceSwitching::canSwitchToSpace("A-FULL"));
        EXPECT_FALSE(WT::SpaceSwitching::hotKeyEvent(17));
        CO_ASSERT_TRUE(WT::SpaceSwitching::canSwitchToSpace(a2));
        auto start = Concurrency::ContinuousClock::now();
        co_await WT::SpaceSwitching::switchToSpace(a2);
        // The switch returns no sooner than the pause, which gives the system time to act before
        // the desktop is read below.
        EXPECT_GE(Concurrency::ContinuousClock::now() - start, WT::SpaceSwitching::hotKeyPause);
        auto events = machine->postedEvents();
        CO_ASSERT_EQ(events.size(), 2u);
        // Key down carries the Control flag and key up carries no flags, so the modifier is not
        // left held.
        EXPECT_EQ(events[0].type, 10u);
        EXPECT_EQ(events[0].flags, 0x40000u);
        EXPECT_EQ(events[1].type, 11u);
        EXPECT_EQ(events[1].flags, 0u);
        for (const auto& event : events) {
            EXPECT_EQ(event.destination, SyntheticEvent::Destination::hidTap);
            EXPECT_EQ(event.keyCode, 19); // Control-2: the full-screen desktop has no number
            EXPECT_EQ(event.integerField(42), WT::SpaceSwitching::eventTag);
        }
        // The caller's fresh read after the pause.
        EXPECT_EQ(currentKey(1), "A2");

        // A disabled hot key: nothing is posted and nothing changes.
        machine->setSymbolicHotKey(118, Simulator::SymbolicHotKey{18, 0x40000, false});
        // Clearing first makes the empty check below speak for the second switch alone.
        machine->clearPostedEvents();
        EXPECT_FALSE(WT::SpaceSwitching::canSwitchToSpace(a1));
        // Called although the check above said no: an impossible switch returns quietly without
        // posting.
        co_await WT::SpaceSwitching::switchToSpace(a1);
        EXPECT_TRUE(machine->postedEvents().empty());
        EXPECT_EQ(currentKey(1), "A2");
    });
}

TEST_F(SpaceSwitching, ASwipeCountsFullScreenDesktopsAsStepsAndIsVerified) {
    struct Case {
        int major;
        bool attachesDeviceData;
    };
    for (const auto& test : {Case{26, false}, Case{27, true}}) {
        SCOPED_TRACE(testing::Message() << "system " << test.major);
        // Each pass installs a Mac of its own in place of the fixture's, so the second system does
        // not inherit events or preferences from the first. The fixture's helpers work on
        // `machine`, which is why the preference and the event filter are spelled out here for
        // `mac`.
        auto mac = world(WindowToolsTesting::fullScreenDesktopsWorld);
        Simulator::Machine::Installation installed(mac);
        runSystem(test.major);
        mac->setPreference(globalDomain, "com.apple.trackpad.threeFingerHorizSwipeGesture", CFValue(std::int64_t{2}),
                           true);
        mac->warpPointer(CGPointMake(2000, 500));
        TestRuntime::run([&]() -> Task<void> {
            CO_ASSERT_TRUE(WT::SpaceSwitching::canSwitchToSpace(a2));
            co_await WT::SpaceSwitching::switchToSpace(a2);
            std::vector<SyntheticEvent> endings;
            for (const auto& event : mac->postedEvents()) {
                if (event.integerField(110) == 23 && event.integerField(132) == 4) {
                    endings.push_back(event);
                }
            }
            // Two steps: the full-screen desktop lies between.
            CO_ASSERT_EQ(endings.size(), 2u);
            EXPECT_EQ(!endings[0].hidData.empty(), test.attachesDeviceData);
            // The gesture's switch takes the simulated duration to finish, so the current desktop
            // is read after it.
            co_await Concurrency::sleep(mac->settings().spaceSwitchDuration);
            EXPECT_EQ(mac->space(*mac->currentSpace(1))->uuid, "A2");
            // The other display must keep its desktop.
            EXPECT_EQ(mac->space(*mac->currentSpace(2))->uuid, "B1");
            // The older gesture puts the pointer back where it was.
            EXPECT_EQ(mac->input().pointerLocation().x, 2000);

            // Back by the same way: the direction follows the sign of the steps.
            co_await WT::SpaceSwitching::switchToSpace(a1);
            co_await Concurrency::sleep(mac->settings().spaceSwitchDuration);
            EXPECT_EQ(mac->space(*mac->currentSpace(1))->uuid, "A1");
        });
    }
}

TEST_F(SpaceSwitching, TheNewerGesturesDirectionFollowsTheScrollingPreferenceAndTheFixedBuilds) {
    struct Case {
        const char* build;
        std::optional<bool> natural;
        double sign; // of the posted velocity for a step to the right
    };
    // An unset preference counts as natural scrolling, giving -1, and switching it off flips the
    // sign to 1. The last row keeps -1 with the preference off, because that build ignores it.
    std::vector<Case> cases{{"25A100", std::nullopt, -1}, {"25A100", true, -1}, {"25A100", false, 1},
                            {"26A5368g", false, -1}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.build);
        runSystem(27, test.build);
        setSwipeGesture(2);
        machine->setPreference(globalDomain, "com.apple.swipescrolldirection",
                               test.natural ? std::optional<CFValue>(CFValue(*test.natural)) : std::nullopt);
        // Without this the count of endings would include those of earlier rows.
        machine->clearPostedEvents();
        auto screen = NSScreen::screens()[0];
        EXPECT_TRUE(WT::SpaceSwitching::postNewerGesture(1, *screen));
        auto endings = swipeEndings();
        ASSERT_EQ(endings.size(), 1u);
        // For the third row this is 1 * 9999.0, for the others -9999.0.
        EXPECT_EQ(endings[0].doubleField(129), test.sign * 9999.0);
    }
}

} // namespace SpaceSwitchingTests
