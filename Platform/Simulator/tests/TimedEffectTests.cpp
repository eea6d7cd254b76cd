#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace TimedEffectTests {

using namespace Simulator;
using Concurrency::milliseconds;
using Concurrency::Task;
using Concurrency::TestRuntime;

Foundation::URL endToEndWorld() {
    return World::defaultWorldURL().deletingLastPathComponent().appendingPathComponent("restore-end-to-end.json");
}

TEST(TimedEffect, TheEndToEndWorldLoadsWithItsClampingApplication) {
    auto machine = Machine::load(endToEndWorld());
    ASSERT_EQ(machine->displays().size(), 3U);
    std::size_t desktops = 0;
    for (const auto& display : machine->displays()) {
        desktops += machine->spaces(display.id).size();
    }
    EXPECT_EQ(desktops, 11U);
    std::size_t windows = 0;
    for (const auto& window : machine->windowsFrontToBack()) {
        auto owner = machine->process(window.owner);
        windows += owner->bundleIdentifier && owner->bundleIdentifier->rfind("com.example.e2e.", 0) == 0;
    }
    EXPECT_GE(windows, 60U);
    auto clamp = machine->accessibilityBehaviour(*machine->processForBundleIdentifier("com.example.e2e.clamp"));
    ASSERT_TRUE(clamp.maximumWindowSize);
    EXPECT_EQ(clamp.maximumWindowSize->width, 700);
    EXPECT_FALSE(clamp.hung);
    EXPECT_TRUE(machine->timedEffects().empty());
}

TEST(TimedEffect, EffectsAreRecordedWhenTheyLandWithTheirSpan) {
    // The machine's effects run on the runtime it was made under.
    std::shared_ptr<Machine> machine;
    Concurrency::Instant start;
    TestRuntime::run([&]() -> Task<void> {
        machine = Machine::load(endToEndWorld());
        start = Concurrency::ContinuousClock::now();
        machine->switchToSpace(machine->spaces(2)[2].id);
        EXPECT_TRUE(machine->openNewWindow(*machine->processForBundleIdentifier("com.example.e2e.editor")));
        // Chat has no New Window command: nothing to record.
        auto chat = *machine->processForBundleIdentifier("com.example.e2e.chat");
        EXPECT_FALSE(machine->openNewWindow(chat));
        machine->requestTerminate(chat);
        co_await Concurrency::sleep(milliseconds(400));
        machine->launchApplication(*machine->applicationURL("com.example.e2e.chat"), false, nullptr);
        co_await Concurrency::sleep(milliseconds(600));
    });

    auto effects = machine->timedEffects();
    ASSERT_EQ(effects.size(), 3U);
    EXPECT_EQ(effects[0].kind, TimedEffect::Kind::newWindow);
    EXPECT_EQ(effects[0].target, "com.example.e2e.editor");
    EXPECT_EQ(effects[0].start, start);
    EXPECT_EQ(effects[0].duration(), milliseconds(150));
    EXPECT_EQ(effects[1].kind, TimedEffect::Kind::desktopSwitch);
    EXPECT_EQ(effects[1].target, "E2E-D2-3");
    EXPECT_EQ(effects[1].duration(), milliseconds(300));
    EXPECT_EQ(effects[2].kind, TimedEffect::Kind::launch);
    EXPECT_EQ(effects[2].target, "com.example.e2e.chat");
    EXPECT_EQ(effects[2].start, start + milliseconds(400));
    EXPECT_EQ(effects[2].duration(), milliseconds(500));
    machine->clearTimedEffects();
    EXPECT_TRUE(machine->timedEffects().empty());
}

// Music ended (quit or killed) while its display was there, the display unplugged, then Music launched again.
std::shared_ptr<Machine> musicLaunchedAgainAfterItsDisplayWent(bool killed) {
    std::shared_ptr<Machine> machine;
    TestRuntime::run([&]() -> Task<void> {
        machine = Machine::load(endToEndWorld());
        auto music = *machine->processForBundleIdentifier("com.example.e2e.music");
        if (killed) {
            machine->killProcess(music);
        } else {
            machine->requestTerminate(music);
        }
        machine->disconnectDisplay(3);
        co_await Concurrency::sleep(milliseconds(400));
        machine->launchApplication(*machine->applicationURL("com.example.e2e.music"), false, nullptr);
        co_await Concurrency::sleep(milliseconds(600));
    });
    return machine;
}

// A relaunched application opens its windows again; one whose desktop went with its display opens on a desktop
// still there, and the launch is recorded.
TEST(TimedEffect, ARelaunchAfterItsDisplayWentOpensItsWindowsOnTheRest) {
    auto machine = musicLaunchedAgainAfterItsDisplayWent(false);
    auto music = machine->processForBundleIdentifier("com.example.e2e.music");
    ASSERT_TRUE(music);
    int windows = 0;
    for (const auto& window : machine->windowsFrontToBack()) {
        if (window.owner == *music) {
            ++windows;
            ASSERT_FALSE(window.spaces.empty()) << window.title;
            EXPECT_TRUE(machine->space(*window.spaces.begin())) << window.title;
        }
    }
    EXPECT_EQ(windows, 4);
    ASSERT_FALSE(machine->timedEffects().empty());
    EXPECT_EQ(machine->timedEffects().back().kind, TimedEffect::Kind::launch);
}

// An application quit while its display was there and launched again after the display went: the windows it had
// there come up inside a display's visible frame, not at their old coordinates off every display.
TEST(TimedEffect, ARelaunchAfterItsDisplayWentKeepsItsWindowsOnScreen) {
    auto machine = musicLaunchedAgainAfterItsDisplayWent(true);
    auto music = machine->processForBundleIdentifier("com.example.e2e.music");
    ASSERT_TRUE(music);
    auto displays = machine->displays();
    int windows = 0;
    for (const auto& window : machine->windowsFrontToBack()) {
        if (window.owner == *music) {
            ++windows;
            EXPECT_TRUE(std::any_of(displays.begin(), displays.end(), [&](const Display& display) {
                return CGRectContainsRect(display.visibleBounds(), window.bounds);
            })) << window.title;
        }
    }
    EXPECT_EQ(windows, 4);
}

// A swipe's desktop is current as soon as the gesture ends, so a caller that reads right after its short pause
// sees the switch; the slide that follows is still recorded with the switch's duration. Two steps in one burst cross
// the full-screen Space between.
TEST(TimedEffect, ASwipeShowsItsDesktopWhenTheGestureEnds) {
    std::shared_ptr<Machine> machine;
    TestRuntime::run([&]() -> Task<void> {
        machine = Machine::make();
        World::load(*machine, nlohmann::json::parse(R"({"displays": [
            {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]],
             "desktops": [{"uuid": "A1"}, {"uuid": "A-FULL", "type": 4}, {"uuid": "A2"}]}]})"));
        for (int step = 0; step < 2; ++step) {
            SyntheticEvent swipe;
            swipe.destination = SyntheticEvent::Destination::sessionTap;
            swipe.location = CGPointMake(720, 450);
            swipe.integerFields = {{55, 30}, {110, 23}, {132, 4}};
            swipe.doubleFields = {{129, 2000.0}};
            machine->postEvent(swipe);
        }
        EXPECT_EQ(machine->space(*machine->currentSpace(1))->uuid, "A2");
        EXPECT_TRUE(machine->isDisplayAnimating(1));
        co_await Concurrency::sleep(machine->settings().spaceSwitchDuration + milliseconds(1));
        EXPECT_FALSE(machine->isDisplayAnimating(1));
        EXPECT_EQ(machine->space(*machine->currentSpace(1))->uuid, "A2");
    });
    auto effects = machine->timedEffects();
    ASSERT_EQ(effects.size(), 2U);
    EXPECT_EQ(effects[0].target, "A-FULL");
    EXPECT_EQ(effects[1].target, "A2");
    EXPECT_EQ(effects[1].duration(), machine->settings().spaceSwitchDuration);
}

} // namespace TimedEffectTests
