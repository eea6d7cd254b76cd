/*
 * Checks the cache of displays with their desktops, and the bridge that creates, removes and moves
 * desktops. The cache tests put a counting reader over the machine's table, so a cached answer
 * shows as an unchanged count. The bridge tests hold each answer against the machine's own
 * desktops and its call log, which also shows when a request was refused before an operation was
 * sent. Many checks depend on time, with waits placed shortly before and after a limit.
 */
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "WindowTools/SkyLight/SkyLightDesktopSpaceBridge.hpp"

#include "SimulatedMac.hpp"
#include "CoreSupport/Logging/BootstrapConfiguration.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace DesktopSpacesTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;
using Bridge = WT::SkyLightDesktopSpaceBridge;

namespace {

// The order of the desktops is kept, so comparing the keys checks positions as well as membership.
std::vector<std::string> keysOf(const std::vector<Simulator::Space>& spaces) {
    std::vector<std::string> keys;
    for (const auto& space : spaces) {
        keys.push_back(space.uuid);
    }
    return keys;
}

// Full-screen spaces are left out: a display with A1, A-FULL and A2 counts two.
long ordinaryCount(const std::vector<Simulator::Space>& spaces) {
    return std::count_if(spaces.begin(), spaces.end(),
                         [](const auto& space) { return space.type == Simulator::ordinarySpaceType; });
}

} // namespace

class DisplaySpacesCache : public WindowToolsTesting::SimulatedMac {
protected:
    // In this world display 1 holds A1, A-FULL and A2, in that order, and display 2 holds only B1.
    // The indexes and counts in the tests rest on this.
    DisplaySpacesCache() : SimulatedMac(world(WindowToolsTesting::fullScreenDesktopsWorld)) {}

    // A cache over the machine's table that counts its reads and can be made to fail.
    std::shared_ptr<WT::DisplaySpacesCache> countingCache() {
        return WT::DisplaySpacesCache::make([this] {
            // Counted before the failure check, so a failed read raises the count too. The
            // function uses the fixture through `this`, so the fixture must outlive the cache's
            // reads.
            ++reads;
            if (failing) {
                throw std::runtime_error("window server unavailable");
            }
            return WT::decodeManagedDisplaySpaces();
        });
    }

    // Must be declared before `reads`, which is bound to its content; members are initialised in
    // the order of declaration.
    std::shared_ptr<std::atomic<int>> readsBox = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& reads = *readsBox;
    std::atomic<bool> failing{false};
};

TEST_F(DisplaySpacesCache, CachedReadsLastFiveSecondsAndAFailedReadKeepsThem) {
    TestRuntime::run([this]() -> Task<void> {
        auto cache = countingCache();
        // `true` allows a cached answer. Nothing is cached yet, so this call reads once and fills
        // the cache.
        EXPECT_EQ(cache->allDisplaySpaces(true).size(), 2u);
        EXPECT_EQ(reads, 1);
        co_await Concurrency::sleep(Concurrency::milliseconds(4900));
        // The cache answers without the window server, even when the window server has changed meanwhile.
        machine->setNotificationsSuppressed(true);
        // Index 2 is A2. With notifications held back the cache does not learn of the switch; a
        // reported change would empty it, and its age could no longer be tested.
        machine->showSpace(machine->spaces(1)[2].id);
        EXPECT_EQ(cache->currentDisplaySpace("DISPLAY-A", true)->rawUUID, "A1");
        EXPECT_EQ(reads, 1);

        // A failed fresh read answers nothing and leaves the valid cache serving.
        failing = true;
        // `false` demands a fresh read, which is the second one and fails. The caller gets an
        // empty list instead of the exception.
        EXPECT_TRUE(cache->allDisplaySpaces(false).empty());
        EXPECT_EQ(cache->currentDisplaySpace("DISPLAY-A", true)->rawUUID, "A1");
        EXPECT_EQ(cache->currentDisplaySpace("NO-SUCH-DISPLAY", true), std::nullopt);
        failing = false;

        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        // 4900 and 100 ms make exactly five seconds, and at that age the cache no longer answers.
        // The failed read in between did not renew it.
        EXPECT_EQ(cache->currentDisplaySpace("DISPLAY-A", true)->rawUUID, "A2");
        // The three reads are the first fill, the failed one and the one after expiry. The lookup
        // of the unknown display was therefore answered from the cache, without asking the window
        // server.
        EXPECT_EQ(reads, 3);
    });
}

TEST_F(DisplaySpacesCache, DesktopChangesEmptyItAndABurstRefreshesOnce) {
    TestRuntime::run([this]() -> Task<void> {
        auto cache = countingCache();
        // Gives the runtime a turn, so that work queued while the cache was made can run before
        // the desktops change.
        co_await Concurrency::yield();
        cache->refreshNow();
        auto spaces = machine->spaces(1);
        for (int i = 0; i < 3; ++i) {
            // The indexes run 2, 0, 2, so the display goes to A2, back to A1 and to A2 again. Each
            // step is a real change of desktop.
            machine->showSpace(spaces[i % 2 == 0 ? 2 : 0].id);
            co_await Concurrency::sleep(Concurrency::milliseconds(100));
            // Right after a change the cache is empty: a per-display lookup reads fresh.
            int before = reads;
            EXPECT_TRUE(cache->displaySpaces("DISPLAY-A").has_value());
            // Exactly one read shows that the cache was empty. Had the first change's refresh
            // still run during the second wait, it would have filled the cache again, and this
            // lookup would not have read.
            EXPECT_EQ(reads, before + 1);
        }
        int afterBurst = reads;
        co_await Concurrency::sleep(Concurrency::milliseconds(79));
        // The last change lies 100 + 79 = 179 ms back and no refresh has come yet. Two
        // milliseconds later, at 181 ms, it has. The changes are only 100 ms apart, so each one
        // puts the refresh off.
        EXPECT_EQ(reads, afterBurst);
        co_await Concurrency::sleep(Concurrency::milliseconds(2));
        EXPECT_EQ(reads, afterBurst + 1);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        // A further second brings no more reads, so the three changes together led to one refresh.
        EXPECT_EQ(reads, afterBurst + 1);
    });
}

TEST_F(DisplaySpacesCache, LaterDuplicateWinsTheMapsWhileFreshLookupsTakeTheFirst) {
    TestRuntime::run([this]() -> Task<void> {
        // Each space is written as uuid, id and type, and each display as its current space, its
        // list of spaces and its uuid. Both entries carry the same display uuid.
        std::vector<WT::DisplaySpaces> list{
            WT::DisplaySpaces{{"FIRST", 1, 0}, {{"FIRST", 1, 0}}, "SAME"},
            WT::DisplaySpaces{{"LATER", 2, 0}, {{"LATER", 2, 0}}, "SAME"},
        };
        auto cache = WT::DisplaySpacesCache::make([list] { return list; });
        // A fresh lookup searches the list from the front and finds FIRST. The same read fills the
        // maps, where the second entry has replaced the first under the shared uuid, and the next
        // two lookups are answered from there.
        EXPECT_EQ(cache->currentDisplaySpace("SAME", false)->rawUUID, "FIRST");
        EXPECT_EQ(cache->currentDisplaySpace("SAME", true)->rawUUID, "LATER");
        EXPECT_EQ(cache->displaySpaces("SAME")->currentSpace.rawUUID, "LATER");
        co_return;
    });
}

TEST_F(DisplaySpacesCache, SpaceItemsNumberOrdinaryDesktopsAcrossDisplays) {
    TestRuntime::run([]() -> Task<void> {
        std::vector<WT::DisplaySpaces> list{
            WT::DisplaySpaces{{"A1", 1, 0}, {{"A1", 1, 0}, {"F", 9, 4}, {"A2", 2, 0}}, "DISPLAY-A"},
            WT::DisplaySpaces{{"X1", 3, 0}, {{"X1", 3, 0}, {"X2", 4, 0}, {"X3", 5, 0}}, "UNCONNECTED"},
        };
        auto cache = WT::DisplaySpacesCache::make([list] { return list; });
        auto items = WT::spaceItems(*cache);
        // Of the six spaces F is left out, as its type is not the ordinary 0. A plain `ASSERT_EQ`
        // cannot stand in a coroutine, because it leaves with `return`, and the indexing below
        // needs the size to be right.
        CO_ASSERT_EQ(items.size(), 5u);
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].spaceIndex, static_cast<std::int64_t>(i + 1));
        }
        // Numbering skips F and runs on across displays: A1 is 1, A2 is 2, and X1 to X3 are 3 to
        // 5. So `items[1]` is A2, and `items[3]` below is X2.
        EXPECT_EQ(items[1].displayName, "#Desktop 2 - (Built-in)");
        // A display without a screen is named by its position in the list.
        EXPECT_EQ(items[3].displayName, "#Desktop 4 - (Display 2)");
        co_return;
    });
}

// MARK: - Desktop creation and removal

class SkyLightDesktopSpaceBridge : public WindowToolsTesting::SimulatedMac {
protected:
    // The bridge is used through static functions, so state it keeps would outlast the fixture. It
    // is reset on both sides of a test.
    SkyLightDesktopSpaceBridge() : SimulatedMac(world(WindowToolsTesting::fullScreenDesktopsWorld)) { Bridge::resetForTesting(); }
    ~SkyLightDesktopSpaceBridge() override {
        Bridge::resetForTesting();
        // The bridge's debug lines are written asynchronously; the logger must not still be writing when the
        // process exits.
        CoreSupport::Logger::flush();
    }

    const std::string displayA = "DISPLAY-A";
    const std::string displayB = "DISPLAY-B";
    const std::string a1 = "A1";
    const std::string a2 = "A2";

    // How many lines of the bridge in the log files so far hold `text`.
    static long bridgeLogLines(const std::string& text) {
        // Lines are written asynchronously; without the flush, recent ones could be missing from
        // the files read below.
        CoreSupport::Logger::flush();
        auto folder = CoreSupport::Logger::configurationInForce().logsDirectoryURL.path();
        long count = 0;
        std::error_code error;
        // With an error code given, a folder that cannot be opened yields no entries instead of an
        // exception, and the count stays 0.
        for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
            std::ifstream in(file.path());
            for (std::string line; std::getline(in, line);) {
                // The condition adds 0 or 1, so a line counts once even if `text` occurs in it
                // twice.
                count += line.find("Workspace bridge") != std::string::npos && line.find(text) != std::string::npos;
            }
        }
        return count;
    }

    void setBehaviour(const std::function<void(Simulator::DesktopOperationBehaviour&)>& change) {
        auto behaviour = machine->desktopOperationBehaviour();
        change(behaviour);
        machine->setDesktopOperationBehaviour(behaviour);
    }
};

TEST_F(SkyLightDesktopSpaceBridge, CreationIsVerifiedOnTheTargetDisplay) {
    TestRuntime::run([this]() -> Task<void> {
        auto start = Concurrency::ContinuousClock::now();
        auto created = co_await Bridge::createDesktopSpace(displayA);
        CO_ASSERT_TRUE(created.has_value());
        EXPECT_EQ(created->type, 0);
        // The answer must not come sooner than the desktop itself: the bridge waits until the
        // window server shows it.
        EXPECT_GE(Concurrency::ContinuousClock::now() - start, machine->desktopOperationBehaviour().creationDelay);
        auto spaces = machine->spaces(1);
        // The new desktop stands last on the target display and is the very one that was returned,
        // by id and by uuid.
        EXPECT_EQ(spaces.back().id, created->id64);
        EXPECT_EQ(spaces.back().uuid, created->rawUUID);
        EXPECT_EQ(ordinaryCount(spaces), 3);
    });
}

TEST_F(SkyLightDesktopSpaceBridge, RefusedCreationsAnswerNothingAndLeaveTheDesktopsAlone) {
    // Each case fails at a different point: finding the display, finding the operation, loading
    // the framework, and getting an object back.
    struct Case {
        const char* name;
        std::string display;
        std::function<void(Simulator::Machine&)> prepare;
    };
    std::vector<Case> cases{
        {"unknown display", "NO-SUCH-DISPLAY", [](Simulator::Machine&) {}},
        {"operation class missing", "DISPLAY-A",
         [](Simulator::Machine& mac) { mac.skyLight().removeSymbol("SLSBridgedSpaceCreateOperation"); }},
        {"framework missing", "DISPLAY-A", [](Simulator::Machine& mac) { mac.skyLight().setFrameworkAvailable(false); }},
        {"operation answers no object", "DISPLAY-A",
         [](Simulator::Machine& mac) { mac.skyLight().failNextCall("SLSBridgedSpaceCreateOperation"); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case gets a machine of its own, so what `prepare` breaks does not reach the next
        // case. The installation is scoped to the loop body.
        auto mac = world(WindowToolsTesting::fullScreenDesktopsWorld);
        Simulator::Machine::Installation installed(mac);
        // Both resets come after the new machine is installed and before `prepare`, so that
        // nothing kept from the previous case's machine serves this one.
        WT::SkyLightUtils::resetForTesting();
        Bridge::resetForTesting();
        test.prepare(*mac);
        TestRuntime::run([&]() -> Task<void> {
            auto created = co_await Bridge::createDesktopSpace(test.display);
            EXPECT_FALSE(created.has_value());
            // The wait gives a desktop that was created after all the time to appear; the counts
            // must still be the initial 3 and 1.
            co_await Concurrency::sleep(Concurrency::seconds(5));
            EXPECT_EQ(mac->spaces(1).size(), 3u);
            EXPECT_EQ(mac->spaces(2).size(), 1u);
        });
        mac->skyLight().restoreSymbol("SLSBridgedSpaceCreateOperation");
    }
}

TEST_F(SkyLightDesktopSpaceBridge, ALateDesktopIsAFailureAndStaysWhenItAppearsAfterTheDeadline) {
    // Six seconds lie beyond the time the bridge is willing to wait, which the test finds to be
    // between 4 and 4.5 seconds.
    setBehaviour([](auto& behaviour) { behaviour.creationDelay = Concurrency::seconds(6); });
    // Earlier tests may have left such lines in the log files, so the count before is taken here
    // and the difference is checked at the end.
    auto notAppeared = bridgeLogLines("managed desktop did not appear");
    TestRuntime::run([this]() -> Task<void> {
        auto start = Concurrency::ContinuousClock::now();
        auto created = co_await Bridge::createDesktopSpace(displayA);
        EXPECT_FALSE(created.has_value());
        auto waited = Concurrency::ContinuousClock::now() - start;
        EXPECT_GE(waited, Concurrency::seconds(4));
        EXPECT_LT(waited, Concurrency::seconds(4.5));
        EXPECT_EQ(ordinaryCount(machine->spaces(1)), 2);
        // The window server finishes the creation at 6 s: the desktop arrives (where the window server puts new
        // desktops) and nothing takes it away.
        co_await Concurrency::sleep(Concurrency::seconds(3));
        // The wait of at least 4 s and these 3 s pass the 6 s mark. Adding up both displays gives
        // 2 + 1 + 1 = 4, whichever of them received the desktop.
        EXPECT_EQ(ordinaryCount(machine->spaces(1)) + ordinaryCount(machine->spaces(2)), 4);
    });
    EXPECT_EQ(bridgeLogLines("managed desktop did not appear"), notAppeared + 1);
    EXPECT_EQ(bridgeLogLines("removed"), 0);
    auto calls = machine->skyLight().callLog();
    // The log shows that the bridge did not ask for the late desktop to be destroyed.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SLSBridgedSpaceDestroyOperation"), 0);
}

TEST_F(SkyLightDesktopSpaceBridge, ADesktopThatAppearsOnAnotherDisplayIsMovedLastOnTheTarget) {
    // Makes the window server put the new desktop on display 2, although display 1 is asked for.
    setBehaviour([](auto& behaviour) { behaviour.appearsOn = 2; });
    TestRuntime::run([this]() -> Task<void> {
        auto created = co_await Bridge::createDesktopSpace(displayA);
        CO_ASSERT_TRUE(created.has_value());
        auto keys = keysOf(machine->spaces(1));
        // The moved desktop comes after A2, at the end of the target. Display 2 is back to B1
        // alone, so it was moved and not made a second time.
        EXPECT_EQ(keys, (std::vector<std::string>{"A1", "A-FULL", "A2", created->rawUUID}));
        EXPECT_EQ(keysOf(machine->spaces(2)), std::vector<std::string>{"B1"});
    });
}

TEST_F(SkyLightDesktopSpaceBridge, ACreatedDesktopThatCannotBeMovedStaysWhereTheWindowServerPutIt) {
    // It shows up on the other display and cannot be moved from there: the answer is a failure, and the desktop
    // that the window server made is left alone (it may be the one the user is looking at).
    setBehaviour([](auto& behaviour) { behaviour.appearsOn = 2; });
    // Takes away the operation needed to bring the desktop over, so creation succeeds and the move
    // fails.
    machine->skyLight().removeSymbol("SLSBridgedMoveManagedSpaceToDisplayIndexOperation");
    TestRuntime::run([this]() -> Task<void> {
        auto created = co_await Bridge::createDesktopSpace(displayA);
        EXPECT_FALSE(created.has_value());
        co_await Concurrency::sleep(Concurrency::seconds(5));
        // B1 and the new desktop make two; the target keeps its two ordinary ones.
        EXPECT_EQ(machine->spaces(2).size(), 2u);
        EXPECT_EQ(ordinaryCount(machine->spaces(1)), 2);
    });
    auto calls = machine->skyLight().callLog();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SLSBridgedSpaceDestroyOperation"), 0);
}

TEST_F(SkyLightDesktopSpaceBridge, RemovalIsVerifiedAndNeverTakesADisplaysLastDesktop) {
    TestRuntime::run([this]() -> Task<void> {
        // Here `a[0]` is A1, `a[1]` is A-FULL and `a[2]` is A2. The list is taken once, and its
        // ids go on naming the same desktops when a removal shifts their positions.
        auto a = machine->spaces(1);
        auto onlyB = machine->spaces(2)[0].id;
        {
            // B1 is the only desktop of display 2, so removing it would leave the display without
            // one.
            bool answer1 = co_await Bridge::removeDesktopSpace(onlyB, displayB);
            EXPECT_FALSE(answer1);
        }
        {
            bool answer2 = co_await Bridge::removeDesktopSpace(a[1].id, displayA);
            EXPECT_FALSE(answer2); // full screen
        }
        {
            bool answer3 = co_await Bridge::removeDesktopSpace(a[0].id, displayB);
            EXPECT_FALSE(answer3); // another display's
        }
        auto calls = machine->skyLight().callLog();
        // The three refusals above were decided by checks alone; no destroy operation reached the
        // window server.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SLSBridgedSpaceDestroyOperation"), 0);

        // The display's current desktop goes like any other.
        bool removed = co_await Bridge::removeDesktopSpace(a[0].id, displayA);
        EXPECT_TRUE(removed);
        EXPECT_EQ(keysOf(machine->spaces(1)), (std::vector<std::string>{"A-FULL", "A2"}));
        // Now A2 is the last ordinary desktop, beside a full-screen one.
        {
            // The full-screen space beside it does not count as a remaining desktop, so A2 has to
            // stay.
            bool answer4 = co_await Bridge::removeDesktopSpace(a[2].id, displayA);
            EXPECT_FALSE(answer4);
        }
    });
}

TEST_F(SkyLightDesktopSpaceBridge, MovingADesktopToADisplayPosition) {
    TestRuntime::run([this]() -> Task<void> {
        auto a = machine->spaces(1);
        // Where it already is: true without any operation.
        {
            // Positions start at 0 and include full-screen spaces, so A2 is at 2 in A1, A-FULL,
            // A2.
            bool answer5 = co_await Bridge::moveDesktopSpace(a[2].id, a2, displayA, 2);
            EXPECT_TRUE(answer5);
        }
        {
            // Display 2 holds only B1, so an arriving desktop can go to position 0 or 1; 2 is out
            // of range and is refused.
            bool answer6 = co_await Bridge::moveDesktopSpace(a[2].id, a2, displayB, 2);
            EXPECT_FALSE(answer6);
        }
        auto calls = machine->skyLight().callLog();
        // Neither the move to the present place nor the refused one sent an operation.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SLSBridgedMoveManagedSpaceToDisplayIndexOperation"), 0);

        {
            bool answer7 = co_await Bridge::moveDesktopSpace(a[2].id, a2, displayB, 0);
            EXPECT_TRUE(answer7);
        }
        // Position 0 places A2 in front of B1, which moves back by one.
        EXPECT_EQ(keysOf(machine->spaces(2)), (std::vector<std::string>{"A2", "B1"}));
        // The source's last ordinary desktop stays.
        {
            // Display 1 now has A1 and A-FULL. A full-screen space does not stand in for an
            // ordinary desktop, so A1 may not leave.
            bool answer8 = co_await Bridge::moveDesktopSpace(a[0].id, a1, displayB, 0);
            EXPECT_FALSE(answer8);
        }
    });
}

} // namespace DesktopSpacesTests
