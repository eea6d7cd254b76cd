/*
 * Exercises the system's operations on a simulated Mac: creating and removing desktops, moving
 * windows, setting frames and finding window elements, then the element cache by itself. Each
 * operation is judged from three sides: the state the machine ends in, the error that comes out,
 * and the log lines or system calls added since a count taken just before. Coroutines are driven
 * to their end by run or asyncError, so the checks after them see finished work. Tables share one
 * machine across their cases, and several cases rely on where an earlier one left a window or
 * desktop, so their order matters.
 */
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/WindowElementCache.hpp"
#include "SpaceContinuity/tests/SystemMac.hpp"

#include <gtest/gtest.h>

namespace SystemOperationsTests {

using SpaceContinuity::SpaceContinuityError;
using SpaceContinuity::SpaceContinuitySpaceReference;
using SpaceContinuity::SpaceContinuityWindowIdentity;
using namespace SpaceContinuityTesting;
using Concurrency::Task;

namespace {

// The error an asynchronous call ends with on the virtual clock; nothing when it returns.
template <class Body> std::optional<SpaceContinuityError> asyncError(Body body) {
    // Other exception types are not caught here and fail the calling test, so an empty result
    // means that the call really returned.
    try {
        // The body is called inside the coroutine, so both its start and its result belong to the
        // runtime. The awaited value is dropped, which lets calls such as createDesktop, which
        // return one, be used too.
        Concurrency::TestRuntime::run([&]() -> Task<void> { co_await body(); });
    } catch (const SpaceContinuityError& error) {
        return error;
    }
    return std::nullopt;
}

// The window must still exist, as the lookup is dereferenced without a check. Ask for a closed
// window's identity or cache entry instead.
std::set<Simulator::SpaceID> spacesOf(Simulator::Machine& machine, Simulator::WindowID window) {
    return machine.window(window)->spaces;
}

} // namespace

// MARK: - Desktop creation and removal

TEST_F(SkyLightSpaceContinuitySystem, ACreatedDesktopIsTheDisplaysLastOne) {
    auto before = linesWith({"[SpaceContinuity] desktop creation verified"}).size();
    auto created = run(
        [&]() -> Task<WindowTools::DisplaySpace> { co_return co_await system->createDesktop("DISPLAY-B"); });
    // Read again after the call, so the returned desktop is compared with what the system now
    // lists and not with its own answer.
    auto b = *system->captureSnapshot().display("DISPLAY-B");
    EXPECT_EQ(b.spaces.back(), created);
    EXPECT_EQ(created.type, 0);
    // Filtered by the new desktop's key, while the total count below shows that no other creation
    // was reported.
    auto lines = linesWith({"[SpaceContinuity] desktop creation verified", "spaceUUID: " + created.uuid()});
    EXPECT_EQ(linesWith({"[SpaceContinuity] desktop creation verified"}).size(), before + 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(valueAfter(lines[0], "spaceID:"), std::to_string(created.id64));
}

TEST_F(SkyLightSpaceContinuitySystem, NoDesktopIsCreatedWhereItCannotBeVerified) {
    // Adds up the Spaces of both displays, so a desktop created on the wrong one would be noticed
    // as well.
    auto count = [&] { return machine->spaces(1).size() + machine->spaces(2).size(); };
    auto before = count();
    // An unknown display is not refused with an error of its own: the call ends as a verification
    // that timed out, and no Space is left behind.
    EXPECT_EQ(asyncError([&] { return system->createDesktop("DISPLAY-NOT-CONNECTED"); }),
              SpaceContinuityError::verificationTimedOut());
    EXPECT_EQ(count(), before);

    // Stays in force for the rest of the test, so the unknown-display check has to come first.
    machine->setDisplaysHaveSeparateSpaces(false);
    // The log's length serves as a bookmark: calledSince looks just at calls made after it.
    auto calls = machine->skyLight().callLog().size();
    EXPECT_EQ(asyncError([&] { return system->createDesktop("DISPLAY-A"); }),
              SpaceContinuityError::unavailable());
    // The bridge was never asked.
    EXPECT_FALSE(calledSince(calls, "SLSBridgedSpaceCreateOperation"));
}

// Five refusals come first and the one successful removal last, because it takes A2 away, which
// two of the refusals still need to find listed.
TEST_F(SkyLightSpaceContinuitySystem, RemovalTable) {
    auto third = connectThird();
    auto photo = windowTitled("Photo");
    auto a2 = SpaceContinuitySpaceReference{"A2", spaceID("A2")};
    // The newly connected display has a single desktop, which makes it the case where removal
    // cannot leave the display with another.
    auto onlyDesktopOfC = machine->spaces(third).front();
    struct Case {
        const char* name;
        // Runs right before its case; null when the machine is used as the earlier cases left it.
        std::function<void()> before;
        SpaceContinuitySpaceReference space;
        std::string display;
        std::optional<SpaceContinuityError> error;
    };
    std::vector<Case> cases = {
        {"a full-screen desktop",
         nullptr,
         {"A-FULL", spaceID("A-FULL")},
         "DISPLAY-A",
         SpaceContinuityError::unsupportedSpace("A-FULL")},
        {"the key on another display", nullptr, a2, "DISPLAY-B",
         SpaceContinuityError::spaceUnavailable("A2")},
        {"the key with another id",
         nullptr,
         {"A2", a2.id64 + 1000},
         "DISPLAY-A",
         SpaceContinuityError::spaceUnavailable("A2")},
        {"a desktop with a window of its own",
         nullptr,
         {"A1", spaceID("A1")},
         "DISPLAY-A",
         SpaceContinuityError::desktopNotEmpty("A1")},
        {"the display's last desktop",
         nullptr,
         {onlyDesktopOfC.uuid, onlyDesktopOfC.id},
         "DISPLAY-C",
         SpaceContinuityError::verificationTimedOut()},
        {"a desktop whose windows are all on another one too",
         [&] {
             // Photo is put on A1 as well, so removing A2 leaves it somewhere to be. That makes A2
             // removable although a window is on it.
             machine->setWindowSpaces(photo, {spaceID("A1"), a2.id64});
         },
         a2, "DISPLAY-A", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.before) {
            c.before();
        }
        auto rejected = linesWith({"[SpaceContinuity] desktop removal rejected: windows remain"}).size();
        // The key, the id and the display must all match the same desktop. A2 with its id raised
        // by 1000, or A2 on DISPLAY-B, gives spaceUnavailable even though A2 exists.
        EXPECT_EQ(asyncError([&] { return system->removeDesktop(c.space, c.display); }), c.error) << c.name;
        // A refused removal leaves the desktop of that key where it was.
        bool listed = false;
        // Searches all displays by key alone, since a case may name the wrong display or the wrong
        // id on purpose.
        for (const auto& display : machine->displays()) {
            for (const auto& space : machine->spaces(display.id)) {
                listed = listed || space.uuid == c.space.uuid;
            }
        }
        EXPECT_EQ(listed, c.error.has_value()) << c.name;
        auto warned =
            linesWith({"[SpaceContinuity] desktop removal rejected: windows remain"}).size() - rejected;
        // Just the refusal for remaining windows may warn; the other refusals and the success must
        // leave the count unchanged.
        EXPECT_EQ(warned, c.error == SpaceContinuityError::desktopNotEmpty("A1") ? 1u : 0u) << c.name;
    }
    // The warning names every window captured there, shared ones included.
    auto warning = linesWith({"[SpaceContinuity] desktop removal rejected: windows remain"}).back();
    for (const char* title : {"Main", "Notes", "Photo"}) {
        // Searches from the windowIDs label onwards, so that a number earlier in the line, such as
        // a Space id, cannot pass for a window. If the label were absent, substr would throw and
        // the test would fail.
        EXPECT_NE(warning.substr(warning.find("windowIDs:")).find(std::to_string(windowTitled(title))),
                  std::string::npos)
            << warning;
    }
    // Photo was on A1 and A2; removing A2 takes away that membership and keeps the other.
    EXPECT_EQ(spacesOf(*machine, photo), std::set<Simulator::SpaceID>{spaceID("A1")});
}

// MARK: - Window moves

TEST_F(SkyLightSpaceContinuitySystem, WindowsMoveOneAfterAnotherAndEachIsVerifiedAlone) {
    auto main = windowTitled("Main");
    auto photo = windowTitled("Photo");
    auto a2 = SpaceContinuitySpaceReference{"A2", spaceID("A2")};
    // Two windows must add two requested and two finished lines; a single request for the whole
    // list would add one.
    auto requested = linesWith({"[SpaceContinuity] window move requested"}).size();
    auto finished = linesWith({"[SpaceContinuity] window move finished"}).size();
    auto both = std::vector<SpaceContinuityWindowIdentity>{identity(main), identity(photo)};
    run([&]() -> Task<void> { co_await system->moveWindows(both, a2); });
    EXPECT_EQ(spacesOf(*machine, main), std::set<Simulator::SpaceID>{a2.id64});
    EXPECT_EQ(spacesOf(*machine, photo), std::set<Simulator::SpaceID>{a2.id64});
    EXPECT_EQ(linesWith({"[SpaceContinuity] window move requested"}).size(), requested + 2);
    EXPECT_EQ(linesWith({"[SpaceContinuity] window move finished"}).size(), finished + 2);
    auto line =
        linesWith({"[SpaceContinuity] window move requested", "windowID: " + std::to_string(photo)}).back();
    // This call passes no operation, and the line says so with nil instead of leaving the field
    // out.
    EXPECT_EQ(valueAfter(line, "operationID:"), "nil");
    EXPECT_EQ(valueAfter(line, "targetSpaceUUID:"), "A2");

    // Nothing to move: nothing is read or written.
    requested = linesWith({"[SpaceContinuity] window move requested"}).size();
    // An unchanged call log shows that an empty list returns before even the target desktop is
    // looked up.
    auto calls = machine->skyLight().callLog().size();
    std::vector<SpaceContinuityWindowIdentity> none;
    run([&]() -> Task<void> { co_await system->moveWindows(none, a2); });
    EXPECT_EQ(machine->skyLight().callLog().size(), calls);
    EXPECT_EQ(linesWith({"[SpaceContinuity] window move requested"}).size(), requested);
}

// The cases form a chain. The first leaves Main on A2, which the last two expect; the third puts
// Photo on A2, so that the fourth can ask for a move to where it already is. Moving or removing a
// case changes what the later ones start from.
TEST_F(SkyLightSpaceContinuitySystem, MoveTable) {
    auto main = windowTitled("Main");
    auto notes = windowTitled("Notes");
    auto photo = windowTitled("Photo");
    auto a1 = spaceID("A1");
    auto a2 = SpaceContinuitySpaceReference{"A2", spaceID("A2")};
    struct Case {
        const char* name;
        std::function<std::vector<SpaceContinuityWindowIdentity>()> prepare;
        SpaceContinuitySpaceReference target;
        std::optional<SpaceContinuityError> error;
        // Where the listed windows must be afterwards, also when the move fails. Windows that are
        // not listed are not checked.
        std::map<Simulator::WindowID, std::set<Simulator::SpaceID>> after;
        // A log text that must appear exactly once more than before; null skips the check.
        const char* line;
        Concurrency::Duration elapsedAtLeast;
    };
    std::vector<Case> cases = {
        {"a closed window is skipped and the next one moved",
         [&] {
             // The identity is taken while Notes is still open. The closed window comes first in
             // the list, so the case also shows that skipping it does not end the loop.
             auto closed = identity(notes);
             machine->closeWindow(notes);
             return std::vector{closed, identity(main)};
         },
         a2,
         std::nullopt,
         {{main, {a2.id64}}},
         "[SpaceContinuity] skipping closed window",
         {}},
        {"a window on two regular desktops stays",
         [&] {
             // Both Spaces are regular desktops, so the window counts as shared and keeps both,
             // although A1 alone was asked for. This is no error.
             machine->setWindowSpaces(photo, {a1, a2.id64});
             return std::vector{identity(photo)};
         },
         {"A1", a1},
         std::nullopt,
         {{photo, {a1, a2.id64}}},
         "[SpaceContinuity] preserving shared window membership",
         {}},
        {"a window on a desktop and a full-screen Space is moved",
         [&] {
             // A full-screen Space does not make a window shared. Photo is moved, and A2 replaces
             // both of its former Spaces.
             machine->setWindowSpaces(photo, {a1, spaceID("A-FULL")});
             return std::vector{identity(photo)};
         },
         a2,
         std::nullopt,
         {{photo, {a2.id64}}},
         "[SpaceContinuity] window move finished",
         {}},
        {"a window already there is requested and finishes at once",
         [&] { return std::vector{identity(photo)}; },
         a2,
         std::nullopt,
         {{photo, {a2.id64}}},
         "[SpaceContinuity] window move requested",
         {}},
        {"a target with another id",
         [&] { return std::vector{identity(photo)}; },
         {"A2", a2.id64 + 1000},
         SpaceContinuityError::spaceUnavailable("A2"),
         {{photo, {a2.id64}}},
         nullptr,
         {}},
        {"a window that never arrives",
         [&] {
             // Main goes back the moment it is moved, once. The single return is used up here and
             // does not reach the next case, while the verification keeps reading A2 until it
             // gives up after three seconds.
             machine->setWindowReturnsAfterMove(main, 1, Concurrency::Duration::zero());
             return std::vector{identity(main)};
         },
         {"A1", a1},
         SpaceContinuityError::verificationTimedOut(),
         {{main, {a2.id64}}},
         "[SpaceContinuity] window move verification timed out",
         Concurrency::seconds(3)},
        {"a window server that refuses the move",
         [&] {
             // Both calls have to fail for the move to be refused. The refusal is then reported at
             // once: the time check below allows 300 ms here, not the three seconds of a
             // verification.
             machine->skyLight().failNextCall("SLSBridgedMoveWindowsToManagedSpaceOperation.alloc");
             machine->skyLight().failNextCall("SLSSetWindowListWorkspace");
             return std::vector{identity(main)};
         },
         {"A1", a1},
         SpaceContinuityError::unavailable(),
         {{main, {a2.id64}}},
         nullptr,
         {}},
    };
    for (const auto& c : cases) {
        // Called before the log lines are counted, so anything the preparation itself logs is left
        // out of the difference.
        auto windows = c.prepare();
        auto lines = c.line ? linesWith({c.line}).size() : 0;
        std::optional<SpaceContinuityError> error;
        Concurrency::Duration elapsed{};
        try {
            run([&]() -> Task<void> {
                auto start = Concurrency::ContinuousClock::now();
                // Notes the elapsed time on failure as well, then rethrows, so that the error
                // still passes through run to the outer handler.
                try {
                    co_await system->moveWindows(windows, c.target);
                } catch (...) {
                    elapsed = Concurrency::ContinuousClock::now() - start;
                    throw;
                }
                elapsed = Concurrency::ContinuousClock::now() - start;
            });
        } catch (const SpaceContinuityError& failure) {
            error = failure;
        }
        EXPECT_EQ(error, c.error) << c.name;
        for (const auto& [window, spaces] : c.after) {
            EXPECT_EQ(spacesOf(*machine, window), spaces) << c.name;
        }
        if (c.line) {
            EXPECT_EQ(linesWith({c.line}).size(), lines + 1) << c.name;
        }
        // Together the two bounds give a window of 300 ms: 0 to 0.3 s for most cases and 3 to 3.3
        // s for the one that times out.
        EXPECT_GE(elapsed, c.elapsedAtLeast) << c.name;
        // A move the window server makes at once shows within a few reads.
        EXPECT_LE(elapsed, c.elapsedAtLeast + Concurrency::milliseconds(300)) << c.name;
    }
    // The timed-out line says where the window is instead.
    auto timedOut = linesWith({"[SpaceContinuity] window move verification timed out"}).back();
    // Main was asked to go to A1, so the line must show A2 alone, the desktop it returned to.
    EXPECT_EQ(valueAfter(timedOut, "actualSpaceIDs:"), "[" + std::to_string(a2.id64) + "]");
}

// MARK: - Window elements and frames

TEST_F(SkyLightSpaceContinuitySystem, AFrameIsSetRelativeToTheDisplaysVisibleAreaThroughACachedElement) {
    auto main = windowTitled("Main");
    auto external = windowTitled("External");
    auto editor = pidOf("com.example.editor");
    // Counts requests to the editor's process before the first frame, to learn what a call costs
    // when the element has to be searched for.
    auto requests = machine->accessibilityRequestCount(editor);
    run([&]() -> Task<void> {
        co_await system->setWindowFrame(CGRectMake(100, 50, 400, 300), identity(main), "DISPLAY-A");
    });
    auto searched = machine->accessibilityRequestCount(editor) - requests;
    // Below the menu bar of the built-in display.
    EXPECT_EQ(machine->window(main)->bounds, CGRectMake(100, 74, 400, 300));
    EXPECT_EQ(system->elementCache().size(), 1u);

    // Found again without searching the application: fewer requests.
    requests = machine->accessibilityRequestCount(editor);
    run([&]() -> Task<void> {
        co_await system->setWindowFrame(CGRectMake(0, 0, 200, 100), identity(main), "DISPLAY-B");
    });
    auto visibleB = machine->display(2)->visibleBounds();
    // A different display changes the offset and not the element, so the cached one still serves.
    EXPECT_EQ(machine->window(main)->bounds, CGRectMake(visibleB.origin.x, visibleB.origin.y, 200, 100));
    EXPECT_LT(machine->accessibilityRequestCount(editor) - requests, searched);

    // Nothing happens, and nothing is reported, for a display not connected or a cancelled task.
    auto before = machine->window(external)->bounds;
    run([&]() -> Task<void> {
        co_await system->setWindowFrame(CGRectMake(0, 0, 10, 10), identity(external),
                                        "DISPLAY-NOT-CONNECTED");
    });
    // Read after the call for the missing display, so the final count concerns the cancelled task
    // alone; the bounds check covers both.
    requests = machine->accessibilityRequestCount(editor);
    run([&]() -> Task<void> {
        auto task = Concurrency::spawn(Concurrency::MainActor::shared(), [&]() -> Task<void> {
            co_await system->setWindowFrame(CGRectMake(0, 0, 10, 10), identity(external), "DISPLAY-B");
        });
        // Cancelled right after spawning, with no suspension in between. Waiting for its value
        // then makes sure the task is over before the window is examined, and shows that
        // cancellation does not come out as an error.
        task.cancel();
        co_await task.value();
    });
    EXPECT_EQ(machine->window(external)->bounds, before);
    EXPECT_EQ(machine->accessibilityRequestCount(editor), requests);
}

TEST_F(SkyLightSpaceContinuitySystem, ElementTable) {
    auto main = windowTitled("Main");
    auto notes = windowTitled("Notes");
    auto photo = windowTitled("Photo");
    // Passes on the three possible endings: an element, nothing for a window that is gone, or an
    // error thrown out of run.
    auto resolve = [&](const SpaceContinuityWindowIdentity& window) {
        return run([&]() -> Task<std::optional<AXUIElementRef>> {
            co_return co_await system->element(window, false);
        });
    };
    auto mainIdentity = identity(main);
    ASSERT_TRUE(resolve(mainIdentity));
    auto notesIdentity = identity(notes);
    ASSERT_TRUE(resolve(notesIdentity));
    EXPECT_EQ(system->elementCache().size(), 2u);

    // Gone: nothing, and the entry goes.
    machine->closeWindow(notes);
    // A closed window is an ordinary ending and not an error, unlike the mismatched identities
    // below. Finding it gone also drops the entry stored above.
    EXPECT_FALSE(resolve(notesIdentity));
    EXPECT_FALSE(system->elementCache().contains(notesIdentity));

    // Another process, or the same pid started anew: another window.
    auto otherOwner = mainIdentity;
    // Keeps Main's process and launch date but takes the number of Photo, a window of another
    // process, so the owner no longer agrees.
    otherOwner.windowID = photo;
    EXPECT_THROW(resolve(otherOwner), SpaceContinuityError);
    auto restarted = mainIdentity;
    // One second earlier is enough. The pid and window number still match, which is what a reused
    // pid would look like, so the launch date must decide even though Main itself is cached.
    restarted.processLaunchDate = restarted.processLaunchDate.addingTimeInterval(-1);
    try {
        resolve(restarted);
        ADD_FAILURE() << "resolved";
    } catch (const SpaceContinuityError& error) {
        EXPECT_EQ(error, SpaceContinuityError::windowIdentityChanged(restarted));
    }

    // Not listed by its application.
    Simulator::WindowAccessibility unreadable;
    unreadable.windowNumberReadable = false;
    // The window stays open, but its element can no longer be matched by number.
    machine->setWindowAccessibility(main, unreadable);
    auto unlisted = mainIdentity;
    // A new system starts with an empty cache. The old one still holds Main's element and could
    // answer without searching the application.
    system = std::make_shared<SpaceContinuity::SkyLightSpaceContinuitySystem>();
    try {
        resolve(unlisted);
        ADD_FAILURE() << "resolved";
    } catch (const SpaceContinuityError& error) {
        EXPECT_EQ(error, SpaceContinuityError::windowUnavailable(main));
    }
    // A failed search stores nothing, so a later attempt starts afresh.
    EXPECT_EQ(system->elementCache().size(), 0u);
}

// Elements of windows that closed and of processes that ended do not stay for the life of the process.
TEST_F(SkyLightSpaceContinuitySystem, TheElementCacheForgetsWindowsThatClosedAndProcessesThatEnded) {
    // Setting a frame is used here for its side effect: it finds the window's element and caches
    // it. The identity is read on each call, so the window must still be open.
    auto frame = [&](Simulator::WindowID window, std::string display) {
        run([&]() -> Task<void> {
            co_await system->setWindowFrame(CGRectMake(10, 10, 300, 200), identity(window), display);
        });
    };
    auto main = windowTitled("Main");
    auto notes = windowTitled("Notes");
    auto photo = windowTitled("Photo");
    auto external = windowTitled("External");
    // Taken now, because the window and the process are gone by the time the cache is asked about
    // them.
    auto notesIdentity = identity(notes);
    auto photoIdentity = identity(photo);
    frame(main, "DISPLAY-A");
    frame(notes, "DISPLAY-A");
    frame(photo, "DISPLAY-A");
    EXPECT_EQ(system->elementCache().size(), 3u);

    machine->closeWindow(notes);
    // Photo belongs to the viewer, so its entry has to go because its process ended, not because
    // the window was closed on its own.
    machine->killProcess(pidOf("com.example.viewer"));
    // The clearing out happens in the course of an ordinary call for another window. Three entries
    // less Notes and Photo, plus External, make two.
    frame(external, "DISPLAY-B");
    EXPECT_EQ(system->elementCache().size(), 2u);
    EXPECT_FALSE(system->elementCache().contains(notesIdentity));
    EXPECT_FALSE(system->elementCache().contains(photoIdentity));
    EXPECT_TRUE(system->elementCache().contains(identity(main)));
    EXPECT_TRUE(system->elementCache().contains(identity(external)));
}

// Works on the cache directly, with no simulated Mac, so the identities and elements are made up
// and need not belong to a real window.
TEST(WindowElementCache, KeepsTheMostRecentlyUsedWithinItsCapacity) {
    SpaceContinuity::WindowElementCache cache(3);
    // Process and launch date are the same for all, so entries differ by window number alone.
    auto window = [](CGWindowID id) {
        return SpaceContinuityWindowIdentity{id, 300, Foundation::Date{1000}};
    };
    auto element = [](CGWindowID id) {
        return ::AXUIElement::make(::AXUIElement::Kind::element, 300, static_cast<std::uint64_t>(id));
    };
    // Stored in this order, 1 is the oldest entry and would be the first to go.
    for (CGWindowID id : {1u, 2u, 3u}) {
        cache.store(window(id), element(id));
    }
    // Using 1 makes 2 the least recently used, which the fourth entry pushes out.
    EXPECT_TRUE(cache.find(window(1)));
    // The cache is full at three, so this store has to evict an entry: 1, 3 and 4 remain.
    cache.store(window(4), element(4));
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_FALSE(cache.contains(window(2)));
    for (CGWindowID id : {1u, 3u, 4u}) {
        EXPECT_TRUE(cache.contains(window(id))) << id;
    }
    // Storing again replaces in place.
    auto replacement = element(30);
    cache.store(window(3), replacement);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_EQ(*cache.find(window(3)), replacement);
    // The predicate names what to drop: 1 and 3 go, 4 stays.
    cache.removeIf([](const SpaceContinuityWindowIdentity& identity) { return identity.windowID != 4; });
    EXPECT_EQ(cache.size(), 1u);
    cache.remove(window(4));
    EXPECT_EQ(cache.size(), 0u);
    // Looking up a missing window gives an empty result and no error.
    EXPECT_FALSE(cache.find(window(4)));
}

} // namespace SystemOperationsTests
