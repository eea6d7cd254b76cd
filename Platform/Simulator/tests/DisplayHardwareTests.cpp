/*
 * These tests build a simulated machine from one JSON world, change its displays or move one of
 * its windows, and compare what the machine reports at once with what it reports after a sleep on
 * the test runtime's clock. The display tests follow two views of one display, its services on the
 * display bus and its place in the window server, which a configured delay can set apart in either
 * order. The window tests follow a window that goes back to its old desktop after a move. Ids are
 * looked up by desktop uuid or window title, and each test loads a new machine, so no state passes
 * between them.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/World.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

#include <set>

namespace DisplayHardwareTests {

using namespace Simulator;
using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {

// Desktops are numbered from 1 in their display's list, so "Main" starts on A1 and "External" on
// B1. The lookups below take the first match, so uuids and titles have to stay unique here.
const char* world = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "frame": [[0, 0], [1440, 900]], "desktops": [{"uuid": "A1"}, {"uuid": "A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "frame": [[1440, 0], [1920, 1080]], "desktops": [{"uuid": "B1"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Main", "frame": [[100, 100], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "External", "frame": [[1500, 100], [800, 600]], "display": 2, "desktop": 1}]}
  ]
})";

std::shared_ptr<Machine> loaded() {
    auto machine = Machine::make();
    World::load(*machine, nlohmann::json::parse(world));
    return machine;
}

// Entries marked as terminated are skipped, so the count falls to 0 after an unplug even if the
// bus still lists the old services.
std::size_t liveServices(Machine& machine, DisplayID display) {
    std::size_t count = 0;
    for (const auto& service : machine.displayBus().services(display)) {
        count += service.terminated ? 0 : 1;
    }
    return count;
}

// Gives 0 for a uuid that no connected display has, so a wrong name shows up as a failed
// comparison and not as an exception.
SpaceID spaceID(const Machine& machine, const std::string& uuid) {
    for (const auto& display : machine.displays()) {
        for (const auto& space : machine.spaces(display.id)) {
            if (space.uuid == uuid) {
                return space.id;
            }
        }
    }
    return 0;
}

// Searches from the front and gives 0 when no window has the title.
WindowID windowTitled(const Machine& machine, const std::string& title) {
    for (const auto& window : machine.windowsFrontToBack()) {
        if (window.title == title) {
            return window.id;
        }
    }
    return 0;
}

} // namespace

// Where the hardware and the window server stand right after an unplug, and once the delay has passed.
TEST(DisplayHardware, AnUnplugReachesTheServicesAndTheWindowServerInTheOrderAsked) {
    struct Case {
        const char* name;
        Machine::DisplayHardwareBehaviour behaviour;
        bool servicesGoneAtOnce;
        bool displayGoneAtOnce;
    };
    // The flag beside the delay picks which side goes first. With 200 ms and false the services
    // end at once and the display stays listed for 200 ms; with true it is the other way round.
    // Without a delay both change within the call.
    const Case cases[] = {
        {"at once", {}, true, true},
        {"hardware first", {Concurrency::milliseconds(200), false}, true, false},
        {"rearrangement first", {Concurrency::milliseconds(200), true}, false, true},
    };
    for (const auto& c : cases) {
        TestRuntime::run([&]() -> Task<void> {
            auto machine = loaded();
            // A connected display has one live service for each service class, which makes this
            // the full count before the unplug.
            EXPECT_EQ(liveServices(*machine, 2), DisplayBus::serviceClasses().size()) << c.name;
            machine->setDisplayHardwareBehaviour(c.behaviour);
            auto external = windowTitled(*machine, "External");

            machine->disconnectDisplay(2);
            // Both sides are booleans, so a case that expects services to linger fails if they are
            // already gone, and the other way round.
            EXPECT_EQ(liveServices(*machine, 2) == 0, c.servicesGoneAtOnce) << c.name;
            EXPECT_EQ(!machine->display(2), c.displayGoneAtOnce) << c.name;
            // Until the window server rearranges, the lost display's desktop still holds its window.
            EXPECT_EQ(machine->window(external)->spaces.count(spaceID(*machine, "A1")) == 0,
                      !c.displayGoneAtOnce)
                << c.name;
            // There is one entry per display the window server knows: 1 once display 2 has gone, 2
            // while it lingers.
            EXPECT_EQ(machine->managedDisplaySpaces().size(), c.displayGoneAtOnce ? 1u : 2u) << c.name;

            // 250 ms is 50 ms past the longest delay in the table, so by now each case must have
            // reached the same end state.
            co_await Concurrency::sleep(Concurrency::milliseconds(250));
            EXPECT_EQ(liveServices(*machine, 2), 0u) << c.name;
            EXPECT_FALSE(machine->display(2)) << c.name;
            // Comparing the whole set also proves that the window left B1, which a mere search for
            // A1 would not.
            EXPECT_EQ(machine->window(external)->spaces, std::set<SpaceID>{spaceID(*machine, "A1")})
                << c.name;
        });
    }
}

TEST(DisplayHardware, APluggedDisplayKeepsItsNumberWhileTheWindowServerCatchesUp) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = loaded();
        machine->setDisplayHardwareBehaviour({Concurrency::milliseconds(200), false});
        // The spec names no id: the machine picks one and returns it, and that number must already
        // be right for the services while the window server still knows only two displays.
        DisplaySpec spec;
        spec.uuid = "DISPLAY-C";
        spec.bounds = CGRectMake(-1440, 0, 1440, 900);
        auto id = machine->connectDisplay(spec);
        EXPECT_EQ(liveServices(*machine, id), DisplayBus::serviceClasses().size());
        EXPECT_FALSE(machine->display(id));
        EXPECT_EQ(machine->managedDisplaySpaces().size(), 2u);

        co_await Concurrency::sleep(Concurrency::milliseconds(250));
        // The plain gtest assertion returns with `return;`, which a coroutine may not contain,
        // hence the coroutine form.
        CO_ASSERT_TRUE(machine->display(id));
        EXPECT_EQ(machine->managedDisplaySpaces().size(), 3u);
        EXPECT_THROW(machine->disconnectDisplay(42), MachineError);
    });
}

TEST(DisplayHardware, ServicesOfAReturningDisplayGetNewEntryIDs) {
    auto machine = loaded();
    // Read before the unplug, because the live count must come back to this size.
    auto before = machine->displayBus().services(2);
    machine->disconnectDisplay(2);
    DisplaySpec spec;
    spec.id = 2;
    spec.uuid = "DISPLAY-B";
    spec.bounds = CGRectMake(1440, 0, 1920, 1080);
    machine->connectDisplay(spec);
    std::set<std::uint64_t> ids;
    for (const auto& service : machine->displayBus().services()) {
        ids.insert(service.entryID);
    }
    // The set drops duplicates, so equal sizes mean that no two listed services share an entry id,
    // old and new ones included.
    EXPECT_EQ(ids.size(), machine->displayBus().services().size());
    EXPECT_EQ(liveServices(*machine, 2), before.size());
}

// The window comes back from each of its next moves, a while after each, then stays where it is put.
TEST(WindowReturns, AWindowGoesBackAfterItsMovesASetNumberOfTimes) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = loaded();
        auto window = windowTitled(*machine, "Main");
        auto a1 = spaceID(*machine, "A1");
        auto a2 = spaceID(*machine, "A2");
        // Two returns, each 300 ms after a move has ended. Rounds 0 and 1 therefore end on A1
        // again, and round 2 stays on A2.
        machine->setWindowReturnsAfterMove(window, 2, Concurrency::milliseconds(300));
        auto behaviour = machine->desktopOperationBehaviour();
        auto moveTime = behaviour.windowMoveDelay + behaviour.windowMoveOverlap;

        for (int round = 0; round < 3; ++round) {
            machine->beginWindowsMove({window}, a2);
            // Checks 10 ms after the move should be complete, well before the 300 ms return; the
            // next sleep then ends 310 ms after completion, just past it.
            co_await Concurrency::sleep(moveTime + Concurrency::milliseconds(10));
            EXPECT_EQ(machine->window(window)->spaces, std::set<SpaceID>{a2}) << round;
            co_await Concurrency::sleep(Concurrency::milliseconds(300));
            EXPECT_EQ(machine->window(window)->spaces, std::set<SpaceID>{round < 2 ? a1 : a2}) << round;
        }
    });
}

TEST(WindowReturns, WithoutADelayTheMoveNeverShows) {
    TestRuntime::run([]() -> Task<void> {
        auto machine = loaded();
        auto window = windowTitled(*machine, "Main");
        auto a1 = spaceID(*machine, "A1");
        auto a2 = spaceID(*machine, "A2");
        machine->setWindowReturnsAfterMove(window, 1, Concurrency::Duration::zero());
        machine->beginWindowsMove({window}, a2);
        for (int step = 0; step < 5; ++step) {
            co_await Concurrency::sleep(Concurrency::milliseconds(40));
            // Samples every 40 ms up to 200 ms. A set holding both desktops would pass, since only
            // a window on A2 alone counts as a move that showed.
            EXPECT_NE(machine->window(window)->spaces, std::set<SpaceID>{a2}) << step;
        }
        EXPECT_EQ(machine->window(window)->spaces, std::set<SpaceID>{a1});
    });
}

} // namespace DisplayHardwareTests
