/*
 * Checks how VantrelCommandService answers requests that only read: element lists, narrowed
 * states, layouts, capability rows and title filters. A test puts a scripted state into the
 * environment of a ServiceWorld, submits a request and compares the reply, often through idsOf,
 * which reduces a list to its ids so that content and order are checked together. The state has to
 * be in place before the submit, because the service reads it from the environment while handling
 * the query. Several tests change that same state between submits and expect the next answer to
 * follow it.
 */
#include "VantrelCLI/tests/ServiceTestSupport.hpp"

#include "Platform/Concurrency/TestRuntime.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"

#include <gtest/gtest.h>

namespace VantrelCommandServiceQueryTests {

using namespace ServiceTesting;
using Concurrency::TestRuntime;
using VantrelCLI::CLIArguments;
using VantrelCLI::CLIMode;
using VantrelCLI::CLIState;
using Strings = std::vector<std::string>;

// Groups and layouts on desktop2 and desktop10; editor1 on no display.
CLIState queryState() {
    auto state = serviceState();
    state.windows[4].displayId.reset();
    // terminal10 is the floating window that the "application and placement" case has to find.
    state.windows[0].placement = VantrelCLI::CLIPlacement::floating;
    // The two groups sit on different desktops, so narrowing to desktop10 must keep group2 and
    // drop group1.
    state.groups = {VantrelCLI::CLIGroup{"group1", "desktop2", {"terminal10", "terminal2"}, "terminal2", {}},
                    VantrelCLI::CLIGroup{"group2", "desktop10", {"notes1"}, {}, {}}};
    // desktop1 is left without a layout on purpose: the layout query for it has to end in
    // not_ready.
    state.layouts = {VantrelCLI::CLILayout{"desktop2", "geometry", {}},
                     VantrelCLI::CLILayout{"desktop10", "tree", {}}};
    return state;
}

// Reduces a reply list to its ids, keeping the order. An unset list gives the same empty result as
// an empty one, so a comparison with {} cannot tell the two apart; where that matters, test the
// optional itself.
template <class Element> Strings idsOf(const std::optional<std::vector<Element>>& elements) {
    Strings ids;
    for (const auto& element : elements.value_or(std::vector<Element>{})) {
        // Chosen at compile time for each element type. Windows, desktops and groups have an id,
        // while a layout has none and is known by its desktopId; without the constexpr branch the
        // template would not compile for layouts.
        if constexpr (requires { element.id; }) {
            ids.push_back(element.id);
        } else {
            ids.push_back(element.desktopId);
        }
    }
    return ids;
}

// Runs a table of queries against one world. A case names the ids expected in each of the three
// lists, and a list left as {} must come back unset or empty, so a windows query that also filled
// desktops would fail.
TEST(VantrelCommandService, QueriesAnswerFromOneFreshStateAndRecordNothing) {
    struct Case {
        const char* name;
        CLIOperation operation;
        // nullptr gives an empty function, used by the cases that set no argument.
        std::function<void(CLIArguments&)> configure;
        Strings windows;
        Strings desktops;
        Strings groups;
    };
    // The two title filters differ in case handling: "TERMINAL1" finds terminal10, whereas the
    // pattern "^safari" finds nothing although "^saf|^Saf" finds Safari1. In the display case
    // notes1 drops out because it is on the other display, and editor1 because it has no display
    // at all.
    const std::vector<Case> cases{
        {"every window in order",
         CLIOperation::windows,
         nullptr,
         {"terminal10", "terminal2", "Safari1", "notes1", "editor1"},
         {},
         {}},
        {"focused only", CLIOperation::windows, [](auto& a) { a.focused = true; }, {"terminal2"}, {}, {}},
        {"title, ignoring case",
         CLIOperation::windows,
         [](auto& a) { a.titleContains = "TERMINAL1"; },
         {"terminal10"},
         {},
         {}},
        {"title pattern, minding case",
         CLIOperation::windows,
         [](auto& a) { a.titleRegex = "^saf|^Saf"; },
         {"Safari1"},
         {},
         {}},
        {"title pattern matching nothing",
         CLIOperation::windows,
         [](auto& a) { a.titleRegex = "^safari"; },
         {},
         {},
         {}},
        {"display: a window on none never passes",
         CLIOperation::windows,
         [](auto& a) { a.display = "color-lcd"; },
         {"terminal10", "terminal2", "Safari1"},
         {},
         {}},
        {"application and placement",
         CLIOperation::windows,
         [](auto& a) {
             // Both filters are set at once; the window queryState made floating satisfies the two
             // of them.
             a.app = "com.example.terminal10";
             a.placement = VantrelCLI::CLIPlacement::floating;
         },
         {"terminal10"},
         {},
         {}},
        {"one window by reference",
         CLIOperation::window,
         [](auto& a) { a.window = "next"; },
         {"terminal10"},
         {},
         {}},
        {"desktops without full screen",
         CLIOperation::desktops,
         nullptr,
         {},
         {"desktop2", "desktop1", "desktop10", "desktop9"},
         {}},
        {"desktops of a display with full screen",
         CLIOperation::desktops,
         [](auto& a) {
             a.display = "color-lcd";
             // fullscreen1 appears only with this flag, in its place between desktop2 and
             // desktop1; the case before, without the flag, lists four desktops and leaves it out.
             a.includeFullscreen = true;
         },
         {},
         {"desktop2", "fullscreen1", "desktop1"},
         {}},
        {"groups of a desktop",
         CLIOperation::flowGroupList,
         [](auto& a) { a.desktop = "desktop10"; },
         {},
         {},
         {"group2"}},
        {"every group", CLIOperation::flowGroupList, nullptr, {}, {}, {"group1", "group2"}},
        {"one group", CLIOperation::flowGroupGet, [](auto& a) { a.group = "group1"; }, {}, {}, {"group1"}},
    };
    TestRuntime::run([&]() -> Task<void> {
        ServiceWorld world;
        world.environment->state = queryState();
        for (const auto& c : cases) {
            auto reply = co_await world.service->submit(request(c.operation, c.configure));
            // gtest evaluates the streamed text only when the expectation fails, and it fails only
            // when there is an error, so the dereference is valid.
            EXPECT_FALSE(reply.error) << c.name << ": " << reply.error->message();
            EXPECT_EQ(idsOf(reply.windows), c.windows) << c.name;
            EXPECT_EQ(idsOf(reply.desktops), c.desktops) << c.name;
            EXPECT_EQ(idsOf(reply.groups), c.groups) << c.name;
        }
        // One state read per query: a second read within a query could see a different state and
        // mix two moments in one answer.
        EXPECT_EQ(world.environment->count("currentState"), cases.size());
        EXPECT_EQ(world.service->recordCount(), 0u);
    });
}

// status, state, mode and watch carry the state, narrowed to a desktop or display when one is named; status
// and mode leave out windows, groups and layouts as empty lists.
TEST(VantrelCommandService, StateAnswersAreNarrowedAndStatusCarriesNoElements) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        world.environment->state = queryState();
        auto narrowed = co_await world.service->submit(
            request(CLIOperation::state, [](auto& a) { a.desktop = "desktop10"; }));
        // gtest's own ASSERT macros leave with a plain return, which a coroutine may not contain,
        // hence the CO_ variants. The check must come before the dereferences below.
        CO_ASSERT_TRUE(narrowed.state);
        // The list in a state is a plain vector, and the template argument of idsOf cannot be
        // deduced from one, so it is wrapped in an optional first.
        EXPECT_EQ(idsOf(std::optional(narrowed.state->windows)), (Strings{"notes1"}));
        EXPECT_EQ(idsOf(std::optional(narrowed.state->desktops)), (Strings{"desktop10"}));
        EXPECT_EQ(idsOf(std::optional(narrowed.state->groups)), (Strings{"group2"}));
        EXPECT_EQ(idsOf(std::optional(narrowed.state->layouts)), (Strings{"desktop10"}));
        // Narrowing to a desktop leaves the displays and the recent window ids whole; only
        // windows, desktops, groups and layouts are cut down.
        EXPECT_EQ(narrowed.state->displays.size(), 2u);
        EXPECT_EQ(narrowed.state->recentWindowIds, world.environment->state.recentWindowIds);

        auto byDisplay = co_await world.service->submit(
            request(CLIOperation::watch, [](auto& a) { a.display = "studio"; }));
        // A display narrows to all of its desktops, and the windows follow: of the five, only
        // notes1 is on "studio".
        EXPECT_EQ(idsOf(std::optional(byDisplay.state->desktops)), (Strings{"desktop10", "desktop9"}));
        EXPECT_EQ(idsOf(std::optional(byDisplay.state->windows)), (Strings{"notes1"}));

        auto whole = co_await world.service->submit(request(CLIOperation::state));
        // Compares an optional with a state; an unset optional is unequal to any state, so this
        // also checks that a state came back.
        EXPECT_EQ(whole.state, world.environment->state);

        for (auto operation : {CLIOperation::status, CLIOperation::mode}) {
            auto reply = co_await world.service->submit(request(operation));
            CO_ASSERT_TRUE(reply.state);
            EXPECT_TRUE(reply.state->windows.empty());
            EXPECT_TRUE(reply.state->groups.empty());
            EXPECT_TRUE(reply.state->layouts.empty());
            // All five desktops, fullscreen1 included, unlike a desktops query, which leaves that
            // one out unless asked.
            EXPECT_EQ(reply.state->desktops.size(), 5u);
            // The separate windows list stays unset here, not merely empty, which idsOf could not
            // show.
            EXPECT_FALSE(reply.windows);
        }
    });
}

TEST(VantrelCommandService, LayoutQueriesNeedALayoutOfTheDesktop) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        world.environment->state = queryState();
        // "current" has to be resolved to a desktop first; in this state it is desktop2, which has
        // the "geometry" layout.
        auto found = co_await world.service->submit(
            request(CLIOperation::flowLayout, [](auto& a) { a.desktop = "current"; }));
        CO_ASSERT_TRUE(found.layout);
        EXPECT_EQ(found.layout->desktopId, "desktop2");
        auto missing = co_await world.service->submit(
            request(CLIOperation::flowLayout, [](auto& a) { a.desktop = "desktop1"; }));
        CO_ASSERT_TRUE(missing.error);
        VantrelCLITest::expectError(*missing.error, "not_ready",
                                    "Layout state is not available for this desktop.", std::nullopt);
        // A snap query in flow mode is refused by resolution, before the layout is looked for.
        auto otherMode = co_await world.service->submit(
            request(CLIOperation::snapLayout, [](auto& a) { a.desktop = "desktop2"; }));
        // desktop2 does have a layout, so the mode is the only ground for refusal here.
        EXPECT_EQ(otherMode.error->code(), "mode_mismatch");
        // A failing state read is the query's failure.
        world.environment->failures["currentState"] =
            std::make_exception_ptr(VantrelCLI::CLIError("not_ready", "Starting."));
        auto unread = co_await world.service->submit(request(CLIOperation::status));
        // The error must reach the caller with the same code and message the environment raised.
        EXPECT_EQ(unread.error, VantrelCLI::CLIError("not_ready", "Starting."));
    });
}

TEST(VantrelCommandService, CapabilitiesWorkOutEveryRowForTheStateAndTheNamedWindow) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        // A reference into the environment, so the assignments here and further down change what
        // the service reads at its next query.
        auto& state = world.environment->state;
        state.mode = CLIMode::snap;
        state.ready = false;
        auto reply = co_await world.service->submit(request(CLIOperation::capabilities));
        CO_ASSERT_TRUE(reply.commands);
        // One row per defined command: a command that cannot run is reported with a reason and not
        // left out.
        CO_ASSERT_EQ(reply.commands->size(), VantrelCLI::CLICommandDefinition::all().size());
        EXPECT_EQ(reply.state, state);
        for (const auto& row : *reply.commands) {
            auto family = VantrelCLI::layoutMode(row.operation);
            EXPECT_EQ(row.requiredMode, family) << row.path;
            // The state is both in the wrong mode for these rows and not ready. Expecting
            // mode_mismatch fixes the precedence: the mode is judged before readiness, and for
            // read-only flow commands too.
            if (family == CLIMode::flow) {
                EXPECT_FALSE(row.available) << row.path;
                EXPECT_EQ(row.unavailableReason, "mode_mismatch") << row.path;
            } else if (VantrelCLI::isReadOnly(row.operation)) {
                EXPECT_TRUE(row.available) << row.path;
            } else {
                EXPECT_EQ(row.unavailableReason, "not_ready") << row.path;
            }
        }

        // Replaces the whole state, which also undoes the snap mode and the cleared ready flag.
        // What is left to block a command is the minimized window alone.
        state = serviceState();
        state.windows[1].minimized = true; // terminal2
        reply = co_await world.service->submit(
            request(CLIOperation::capabilities, [](auto& a) { a.window = "terminal2"; }));
        CO_ASSERT_TRUE(reply.commands);
        for (const auto& row : *reply.commands) {
            // Flow commands that would change the layout of the named window. Pausing, resuming
            // and focusing a group are taken out because they stay available while that window is
            // minimized.
            bool layoutWork = row.requiredMode == CLIMode::flow && !VantrelCLI::isReadOnly(row.operation) &&
                              row.operation != CLIOperation::flowPause &&
                              row.operation != CLIOperation::flowResume &&
                              row.operation != CLIOperation::flowGroupFocus;
            if (layoutWork || row.operation == CLIOperation::setFrame) {
                EXPECT_FALSE(row.available) << row.path;
                EXPECT_EQ(row.unavailableReason, "presentation_conflict") << row.path;
            } else if (row.requiredMode != CLIMode::snap) {
                EXPECT_TRUE(row.available) << row.path;
            }
        }
    });
}

// A pattern over 1,024 UTF-16 units is refused before it is compiled, and a match that reaches its limits
// ends the query with the same refusal instead of holding the main actor.
TEST(VantrelCommandService, TitlePatternsAreBoundedInLengthAndInWork) {
    TestRuntime::run([]() -> Task<void> {
        ServiceWorld world;
        auto& state = world.environment->state;
        // A title made to be costly: "(a+)+$" can split 40 letters into runs in 2^39 ways, and the
        // final "b" makes every one of them fail, so a backtracking matcher would try them all.
        state.windows[2].title = std::string(40, 'a') + "b";
        auto withPattern = [](std::string pattern) {
            return request(CLIOperation::windows, [&](auto& a) { a.titleRegex = pattern; });
        };
        // 1,024 units of "é" (one unit each) pass; one more does not.
        std::string longest;
        for (int index = 0; index < 1024; ++index) {
            // Two bytes in UTF-8 but one UTF-16 unit, so the finished pattern has 2,048 bytes and
            // 1,024 units. A limit counted in bytes would wrongly refuse it.
            longest += "\u00e9";
        }
        auto accepted = co_await world.service->submit(withPattern(longest));
        EXPECT_FALSE(accepted.error);
        // The first pattern is refused for its length of 1,025 units; the second has only 6
        // characters and is refused for the work it causes on the long title.
        for (auto pattern : {longest + "e", std::string("(a+)+$")}) {
            auto refused = co_await world.service->submit(withPattern(pattern));
            CO_ASSERT_TRUE(refused.error);
            VantrelCLITest::expectError(*refused.error, "invalid_argument",
                                        "Invalid title regular expression.", std::nullopt);
        }
        // The same pattern over titles it settles quickly is an ordinary filter.
        state.windows[2].title = "aaab";
        // Nested repetition alone is no ground for refusal: "aaa" then "b" matches at once, and
        // Safari1, which holds this title, is returned.
        auto quick = co_await world.service->submit(withPattern("(a+)+b$"));
        EXPECT_EQ(idsOf(quick.windows), (Strings{"Safari1"}));
    });
}

} // namespace VantrelCommandServiceQueryTests
