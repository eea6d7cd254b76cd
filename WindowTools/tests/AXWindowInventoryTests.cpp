/*
 * Tests the inventory of an application's windows, which goes beyond the application's own list by
 * trying element numbers one after another. The list is read first and compared with the windows
 * the window server knows; those it leaves out are then searched for. A resolver handed from one
 * inventory to the next remembers the numbers found for a process launch. The fixture sets up an
 * editor with windows on two desktops, and the tests check titles, errors, request counts and
 * exact elapsed times.
 */
#include "AccessibleMac.hpp"

#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/Accessibility/AXUIElement+BruteForceInventory.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"

namespace AXWindowInventoryTests {

namespace WT = WindowTools;
using Concurrency::Task;
using Concurrency::TestRuntime;

namespace {

// One display, two desktops; the editor shows "Here" on the first and "There" and "Third" on the second.
const char* twoDesktopWorld = R"({
  "displays": [{"id": 1, "frame": [[0, 0], [1440, 900]], "menuBarHeight": 24,
                "desktops": [{"uuid": "SPACE-1"}, {"uuid": "SPACE-2"}]}],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Here", "frame": [[100, 100], [600, 400]], "desktop": 1},
                 {"title": "There", "frame": [[120, 120], [600, 400]], "desktop": 2},
                 {"title": "Third", "frame": [[140, 140], [600, 400]], "desktop": 2}]}
  ]
})";

} // namespace

// Unless a test moves them, "Here" is in the application's list, while "There" and "Third" sit on
// the other desktop and have to be searched for.
class AXWindowInventory : public WindowToolsTesting::AccessibleMac {
protected:
    // The base class receives the world first, so the editor is already running when its process
    // number is looked up.
    AXWindowInventory() : AccessibleMac(world(twoDesktopWorld)) {
        editor = pidOf("com.example.editor");
        app = AXUIElementCreateApplication(editor);
    }

    // Keeps the order of the elements, so tests can check the order of an inventory as well as its
    // content.
    std::vector<std::string> titles(const std::vector<AXUIElementRef>& elements) const {
        std::vector<std::string> result;
        for (const auto& element : elements) {
            CGWindowID number = 0;
            // The number stays 0 when it cannot be read, and the title is then given as "?".
            _AXUIElementGetWindow(element, &number);
            result.push_back(number == 0 ? "?" : machine->window(number)->title);
        }
        return result;
    }

    // No filter and an empty filter differ: std::nullopt keeps every window found, an empty set
    // keeps none.
    WT::AXWindowInventory inventory(WT::AXWindowBruteForceResolver* resolver = nullptr,
                                    std::optional<std::set<CGWindowID>> filter = std::nullopt) {
        // The last argument is the messaging timeout in seconds.
        auto result = WT::bruteForceWindowInventory(app, resolver, filter, 0.5f);
        EXPECT_TRUE(result);
        // A missing result has already failed the test above; the empty inventory lets the caller
        // carry on without reading an empty optional.
        return result.value_or(WT::AXWindowInventory{});
    }

    // Replaces the window's desktops with the first one, which puts the window into the
    // application's own list.
    void putOnFirstDesktop(const std::string& title) {
        machine->setWindowSpaces(window(title), {machine->spaces(1)[0].id});
    }

    Simulator::PID editor = 0;
    AXUIElementRef app;
};

TEST_F(AXWindowInventory, ACompleteWindowListIsTakenAsItIsWithoutASearch) {
    putOnFirstDesktop("There");
    putOnFirstDesktop("Third");
    // Requests are counted as a difference, so those made while setting up do not matter: one for
    // the list plus three for the numbers make 4.
    auto before = machine->accessibilityRequestCount(editor);
    auto result = inventory();
    // One request for the list and one per window for its number; nothing probed.
    EXPECT_EQ(machine->accessibilityRequestCount(editor) - before, 4u);
    EXPECT_EQ(titles(result.windows), (std::vector<std::string>{"Here", "There", "Third"}));
    EXPECT_TRUE(result.isWindowServerInventoryAvailable);
    EXPECT_EQ(result.windowServerWindowIDs,
              (std::set<CGWindowID>{window("Here"), window("There"), window("Third")}));
    EXPECT_EQ(result.windowsError, kAXErrorSuccess);
}

TEST_F(AXWindowInventory, FindsTheWindowsOnOtherDesktopsThatTheListLeavesOut) {
    WT::AXWindowBruteForceResolver resolver;
    auto result = inventory(&resolver);
    EXPECT_EQ(titles(result.windows), (std::vector<std::string>{"Here", "There", "Third"}));
    auto identity = WT::processIdentity(editor);
    auto remembered = resolver.cachedElementIDs(identity);
    // Two and not three: "Here" came from the list, and only numbers found by searching are
    // remembered.
    EXPECT_EQ(remembered.size(), 2u);
    EXPECT_EQ(remembered[window("There")], *machine->windowElement(window("There")));

    // The next inventory tries the remembered numbers first (in any order): a number and a role for each.
    auto before = machine->accessibilityRequestCount(editor);
    result = inventory(&resolver);
    // The first 2 are the list and the number of "Here". Both missing windows then turn up from
    // memory at 2 requests each, 6 in all, so no other number is tried.
    EXPECT_EQ(machine->accessibilityRequestCount(editor) - before, 2u + 2u * 2u);
    auto found = titles(result.windows);
    // The listed window comes first in any case, so the sort leaves it in place and evens out the
    // order of the other two.
    std::sort(found.begin() + 1, found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Here", "There", "Third"}));
}

// Element numbers can change hands while the process lives on, so a remembered number counts only
// if it still answers for the window it was stored under.
TEST_F(AXWindowInventory, ARememberedNumberThatAnswersForAnotherWindowIsForgotten) {
    WT::AXWindowBruteForceResolver resolver;
    inventory(&resolver);
    auto identity = WT::processIdentity(editor);
    auto thereElement = *machine->windowElement(window("There"));
    // "There" leaves its number before "Third" takes it, so the two never share one.
    machine->setWindowElementID(window("There"), 900);
    machine->setWindowElementID(window("Third"), thereElement);
    auto result = inventory(&resolver);
    // "Third" now answers at the old number of "There", which is tried before 900, and so it comes
    // ahead of "There".
    EXPECT_EQ(titles(result.windows), (std::vector<std::string>{"Here", "Third", "There"}));
    auto remembered = resolver.cachedElementIDs(identity);
    EXPECT_EQ(remembered[window("There")], 900u);
    EXPECT_EQ(remembered[window("Third")], thereElement);
}

TEST_F(AXWindowInventory, ARestartedProcessDoesNotUseTheMemoryOfItsPredecessor) {
    WT::AXWindowBruteForceResolver resolver;
    // Fills the memory for the first process, so there is something the restarted one could
    // wrongly pick up.
    inventory(&resolver);
    machine->killProcess(editor);
    Simulator::ProcessSpec again;
    again.name = "Editor";
    // The process number is reused on purpose: a memory keyed by that number alone would hand over
    // the old entries.
    again.pid = editor;
    again.isApplication = true;
    again.connectToWindowServer = true;
    machine->startProcess(again);
    machine->createWindow(editor, Simulator::WindowSpec::titled("Renewed", CGRectMake(0, 30, 500, 300)));
    auto renewed = machine->createWindow(editor, Simulator::WindowSpec::titled("Away", CGRectMake(0, 30, 500, 300)));
    // One window goes on the list and one stays off it, so the second inventory has exactly one
    // number to search for and remember.
    putOnFirstDesktop("Renewed");
    machine->setWindowSpaces(renewed, {machine->spaces(1)[1].id});
    // The identity is read anew, because the one of the ended process would still lead to the old
    // entries.
    EXPECT_TRUE(resolver.cachedElementIDs(WT::processIdentity(editor)).empty());
    auto result = inventory(&resolver);
    EXPECT_EQ(titles(result.windows), (std::vector<std::string>{"Renewed", "Away"}));
    EXPECT_EQ(resolver.cachedElementIDs(WT::processIdentity(editor)).size(), 1u);
}

// The filter applies to listed and searched windows alike: "Here" comes from the list, "There" and
// "Third" from the search.
TEST_F(AXWindowInventory, AFilterKeepsOnlyTheWindowsItNames) {
    struct Case {
        std::set<CGWindowID> filter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{window("There")}, {"There"}},
        {{window("Here"), window("Third")}, {"Here", "Third"}},
        {{999}, {}},
        {{}, {}},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(titles(inventory(nullptr, entry.filter).windows), entry.expected);
    }
}

TEST_F(AXWindowInventory, AnUnanswerableListEndsTheInventoryWhileAnEmptyOneIsSearched) {
    auto application = ::AXUIElement::applicationElementID;
    // An application that cannot answer for its list is not searched either. The window server is
    // asked independently of it, so its three numbers are still reported.
    machine->setAccessibilityAttributeError(editor, application, "AXWindows", kAXErrorCannotComplete);
    auto result = inventory();
    EXPECT_TRUE(result.windows.empty());
    EXPECT_EQ(result.windowsError, kAXErrorCannotComplete);
    EXPECT_EQ(result.windowServerWindowIDs.size(), 3u);

    // No value counts as an empty list: the search runs and finds even "Here", while the error
    // stays in the result.
    machine->setAccessibilityAttributeError(editor, application, "AXWindows", kAXErrorNoValue);
    result = inventory();
    EXPECT_EQ(result.windowsError, kAXErrorNoValue);
    EXPECT_EQ(titles(result.windows), (std::vector<std::string>{"Here", "There", "Third"}));

    // The system-wide element belongs to no single application, so there is no inventory at all,
    // as opposed to an empty one.
    EXPECT_FALSE(WT::bruteForceWindowInventory(AXUIElementCreateSystemWide(), nullptr, std::nullopt, 0.5f));
}

TEST_F(AXWindowInventory, WithoutTheWindowServerOnlyTheListCounts) {
    machine->skyLight().setFrameworkAvailable(false);
    // The reset has to follow the switch, so that nothing looked up while the framework was
    // available is used afterwards.
    WT::SkyLightUtils::resetForTesting();
    auto result = inventory();
    EXPECT_FALSE(result.isWindowServerInventoryAvailable);
    EXPECT_TRUE(result.windowServerWindowIDs.empty());
    // Without the window server's numbers nothing shows that windows are missing, so the two on
    // the other desktop stay out.
    EXPECT_EQ(titles(result.windows), std::vector<std::string>{"Here"});
}

// The numbers tried run from 0 up to but not including candidateLimit, so a window sitting exactly
// on the limit is not found.
TEST_F(AXWindowInventory, ElementNumberZeroIsACandidateAndTheLastNumberIsNot) {
    machine->setWindowElementID(window("There"), 0);
    machine->setWindowElementID(window("Third"), WT::AXWindowBruteForceResolver::candidateLimit);
    EXPECT_EQ(titles(inventory().windows), (std::vector<std::string>{"Here", "There"}));
}

TEST_F(AXWindowInventory, DistinctWindowsThatShareAHashAreBothKept) {
    // Puts "There" on the list, so that finding it does not depend on the search reaching its very
    // high number.
    putOnFirstDesktop("There");
    // The hash folds the number's halves together: 500 and 2^32 + 501 meet.
    machine->setWindowElementID(window("Here"), 500);
    // The halves are 1 and 501, and 1 XOR 501 is 500. The other number has the halves 0 and 500,
    // which also give 500.
    machine->setWindowElementID(window("There"), (std::uint64_t{1} << 32) | 501);
    auto here = windowElement("Here");
    auto there = windowElement("There");
    // These two are conditions of the test: if the elements were equal or their hashes differed,
    // the rest would say nothing about collisions.
    ASSERT_FALSE(CFEqual(here, there));
    ASSERT_EQ(CFHash(here), CFHash(there));
    EXPECT_EQ(titles(inventory().windows), (std::vector<std::string>{"Here", "There", "Third"}));

    // Without readable numbers both stand in with the same hash key, and a filter on it still keeps both.
    Simulator::WindowAccessibility unreadable;
    unreadable.windowNumberReadable = false;
    machine->setWindowAccessibility(window("Here"), unreadable);
    machine->setWindowAccessibility(window("There"), unreadable);
    auto standIn = WT::cachedWindowID(here);
    EXPECT_EQ(standIn, WT::hashWindowID(there));
    auto filtered = inventory(nullptr, std::set<CGWindowID>{standIn});
    // Must stop the test on failure, because the next lines index both entries.
    ASSERT_EQ(filtered.windows.size(), 2u);
    EXPECT_TRUE(CFEqual(filtered.windows[0], here));
    EXPECT_TRUE(CFEqual(filtered.windows[1], there));
}

// The window number while it cannot be read: no number and the error, a stable stand-in that is not remembered;
// once it can be read, the number, remembered on the element even when reading fails again.
TEST_F(AXWindowInventory, WindowNumbersAreRememberedOnlyOnceRead) {
    auto here = windowElement("Here");
    Simulator::WindowAccessibility unreadable;
    unreadable.windowNumberReadable = false;
    machine->setWindowAccessibility(window("Here"), unreadable);
    // Starts as success, so the check below proves that the call stored an error. In the later
    // reading it starts as that error and has to be set back.
    AXError error = kAXErrorSuccess;
    EXPECT_EQ(WT::windowID(here, error), std::nullopt);
    EXPECT_NE(error, kAXErrorSuccess);
    EXPECT_EQ(WT::windowID(here), std::nullopt);
    EXPECT_EQ(WT::cachedWindowID(here), WT::hashWindowID(here));
    EXPECT_EQ(WT::cachedWindowID(here), WT::hashWindowID(here));

    machine->setWindowAccessibility(window("Here"), Simulator::WindowAccessibility{});
    EXPECT_EQ(WT::windowID(here, error), window("Here"));
    EXPECT_EQ(error, kAXErrorSuccess);
    EXPECT_EQ(WT::cachedWindowID(here), window("Here"));
    // Unreadable once more, yet the real number comes back instead of the hash, so it must have
    // been kept from the successful reading.
    machine->setWindowAccessibility(window("Here"), unreadable);
    EXPECT_EQ(WT::cachedWindowID(here), window("Here"));
}

// The request for the list uses up the whole 0.5 s. A second request to the hung application would
// double the elapsed time, so the inventory has to give up after the first.
TEST_F(AXWindowInventory, AHungApplicationCostsExactlyItsMessagingTimeout) {
    TestRuntime::run([this]() -> Task<void> {
        setBehaviour(editor, [](auto& behaviour) { behaviour.hung = true; });
        auto start = Concurrency::ContinuousClock::now();
        auto result = WT::bruteForceWindowInventory(app, nullptr, std::nullopt, 0.5f);
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::milliseconds(500));
        // The plain ASSERT macros of GoogleTest return from the function with an ordinary return,
        // which a coroutine does not allow.
        CO_ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->windows.empty());
        EXPECT_EQ(result->windowsError, kAXErrorCannotComplete);
        co_return;
    });
}

TEST_F(AXWindowInventory, TheSearchStopsAtItsBudget) {
    TestRuntime::run([this]() -> Task<void> {
        // Every request takes 50 ms: the list and its one number take 100 ms, then the budget of 250 ms covers
        // the numbers 0 to 4, which hold "Here" and its buttons.
        setBehaviour(editor, [](auto& behaviour) { behaviour.responseTime = Concurrency::milliseconds(50); });
        auto start = Concurrency::ContinuousClock::now();
        auto result = WT::bruteForceWindowInventory(app, nullptr, std::nullopt, 0.5f);
        // Two requests for the list and five for the numbers 0 to 4, at 50 ms each, make 350 ms.
        // The 0.5 s applies to a single request and is not reached.
        EXPECT_EQ(Concurrency::ContinuousClock::now() - start, Concurrency::milliseconds(350));
        CO_ASSERT_TRUE(result.has_value());
        // Running out of budget is not an error: what was found so far is returned. "Here" appears
        // once although the search comes across it again.
        EXPECT_EQ(titles(result->windows), std::vector<std::string>{"Here"});
        co_return;
    });
}

TEST_F(AXWindowInventory, TheWorkerVariantsRunTheSameInventoryOnTheApplicationsWorker) {
    TestRuntime::run([this]() -> Task<void> {
        // Held by a shared pointer, so the work on the worker can share ownership of the resolver
        // with the test.
        auto resolver = std::make_shared<WT::AXWindowBruteForceResolver>();
        auto reading = WT::bruteForceAllWindowsOnWorker(app, resolver, std::nullopt, 0.5f);
        auto windows = co_await std::move(reading);
        CO_ASSERT_TRUE(windows.has_value());
        EXPECT_EQ(titles(*windows), (std::vector<std::string>{"Here", "There", "Third"}));

        // An element without an application must give no result and also print nothing. The
        // capture lasts until GetCapturedStdout is called below.
        testing::internal::CaptureStdout();
        auto none = WT::bruteForceWindowInventoryOnWorker(AXUIElementCreateSystemWide(), resolver, std::nullopt, 0.5f);
        auto nothing = co_await std::move(none);
        EXPECT_FALSE(nothing.has_value());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    });
}

// A program that runs for weeks searches the windows of thousands of launches that then end: the numbers are
// remembered for the launches used last, not for every launch ever searched.
TEST(AXWindowBruteForceResolver, RemembersTheLaunchesUsedLast) {
    WT::AXWindowBruteForceResolver resolver;
    // Launches differ in the first field alone, which is enough to make them separate entries.
    const auto launch = [](int number) { return WT::AXWindowBruteForceProcessIdentity{1000 + number, 1, 0}; };
    const int limit = static_cast<int>(WT::AXWindowBruteForceResolver::rememberedLaunchLimit);
    // Stores element number 7 for window 42, so a lookup by 42 gives 7.
    resolver.recordElementID(7, 42, launch(0));
    resolver.recordElementID(8, 43, launch(1));
    // With launches 0 and 1 already stored, this brings the total to limit + 1, so exactly one has
    // to go. With a limit of 4, launches 0 to 4 would make five.
    for (int number = 2; number <= limit; ++number) {
        // The first launch is asked for again meanwhile; the second is not.
        EXPECT_EQ(resolver.cachedElementIDs(launch(0)).size(), 1u);
        resolver.recordElementID(7, 42, launch(number));
    }
    EXPECT_EQ(resolver.cachedElementIDs(launch(0)).at(42), 7u);
    // Launch 1 is the one dropped: launch 0 is older, but each lookup in the loop counted as a use
    // and kept it.
    EXPECT_TRUE(resolver.cachedElementIDs(launch(1)).empty());
    EXPECT_EQ(resolver.cachedElementIDs(launch(limit)).at(42), 7u);
}

} // namespace AXWindowInventoryTests
