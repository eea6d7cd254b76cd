/*
 * Checks how VantrelCommandService::resolve turns a request full of selectors, such as "focused",
 * "next" or a group id, into a command with concrete windows, a desktop and a group, or refuses it
 * with a CLIError. The tests build on serviceState, which extends the shared reference state, and
 * makeRequest, which fills in the arguments of one operation. Three tests walk tables of labelled
 * cases for failures, for resolving a second time and for the resulting selection, and build a
 * fresh state for each row. The last two follow a request whose group changes between two
 * resolutions and feed in a very large layout. Expected ids depend on the fixture's window order,
 * tab order and focus, so a change to the fixture can move many results at once.
 */
#include "VantrelCLI/VantrelCommandService/VantrelCommandService.hpp"

#include "VantrelCLI/tests/CLIStateFixtures.hpp"
#include "VantrelCLI/tests/LayoutTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace VantrelCommandServiceResolutionTests {

using namespace VantrelCLI;
using namespace VantrelCLITest;

namespace {

using Fill = std::function<void(CLIArguments&)>;
using Change = std::function<void(CLIState&)>;

// For rows whose error comes from the request alone, so that the loop can call change without
// testing for an empty function, which would throw std::bad_function_call.
const Change unchanged = [](CLIState&) {};

// Leaving appPid out stores nullopt, which clears any value the window had before. It is given
// just for a window whose own process differs from the application process it belongs to.
void setApplication(CLIWindow& window, std::string bundleId, std::int32_t pid,
                    std::optional<std::int32_t> appPid = std::nullopt) {
    window.bundleId = std::move(bundleId);
    window.pid = pid;
    window.appPid = appPid;
}

// Returns a reference into state.windows, so it must not be kept across a push_back, which may
// move the elements. An unknown id throws instead of adding a window, so a renamed fixture window
// stops the test at once.
CLIWindow& windowOf(CLIState& state, const std::string& id) {
    for (auto& window : state.windows) {
        if (window.id == id) {
            return window;
        }
    }
    throw std::out_of_range(id);
}

// The reference state with applications, a tab group on desktop2 (terminal10, terminal2, terminal4;
// terminal10 active), a second Terminal process (terminal3), a helper process of the first (terminal4, whose
// application process is 100) and a minimized window on desktop2.
CLIState serviceState(CLIMode mode = CLIMode::flow) {
    auto state = referenceState();
    state.mode = mode;
    // The new windows must be added before the windowOf calls below, which throw for an id that is
    // not there yet. The other ids used below have to come from the reference state.
    state.windows.push_back(stateWindow("terminal3", {"desktop1"}, "color-lcd"));
    state.windows.push_back(stateWindow("terminal4", {"desktop2"}, "color-lcd"));
    state.windows.push_back(stateWindow("mail1", {"desktop2"}, "color-lcd"));
    setApplication(windowOf(state, "terminal10"), "com.apple.Terminal", 100);
    setApplication(windowOf(state, "terminal2"), "com.apple.Terminal", 100);
    // Same bundle as process 100 but a different process. Hiding by window terminal2 must leave
    // terminal3 out, while hiding by the bundle id must take it in.
    setApplication(windowOf(state, "terminal3"), "com.apple.Terminal", 200);
    // The window's own pid is 101, so comparing pid alone would miss it. It counts as part of
    // process 100 through appPid, which is why hiding by terminal2 is expected to give terminal10,
    // terminal2 and terminal4.
    setApplication(windowOf(state, "terminal4"), "com.apple.Terminal", 101, 100);
    setApplication(windowOf(state, "Safari1"), "com.apple.Safari", 300);
    setApplication(windowOf(state, "notes1"), "com.apple.Notes", 400);
    setApplication(windowOf(state, "editor1"), "com.example.Editor", 500);
    setApplication(windowOf(state, "mail1"), "com.apple.mail", 600);
    windowOf(state, "editor1").nativeFullscreen = true;
    // mail1 sits on desktop2 with the group, but the expected list of eligible windows for that
    // desktop does not contain it. Without this flag that case would not show that a minimized
    // window is passed over.
    windowOf(state, "mail1").minimized = true;
    // Assignment replaces whatever groups the reference state had, so groups[0] is group1 in the
    // tests below. Member order is tab order: stepping from terminal10 at index 0 gives terminal2
    // for next and terminal4 for prev.
    state.groups = {
        CLIGroup{"group1", "desktop2", {"terminal10", "terminal2", "terminal4"}, "terminal10", std::nullopt}};
    return state;
}

// Calls fill once before returning, so a lambda that captures locals by reference is fine here.
// Arguments the lambda does not touch keep the defaults of CLIArguments, and without a lambda they
// all do.
CLIRequest makeRequest(
    CLIOperation operation, const Fill& fill = [](CLIArguments&) {}) {
    CLIRequest request;
    request.operation = operation;
    fill(request.arguments);
    return request;
}

// Sets the desktop and the tree and leaves other fields of the spec at their defaults. Both may
// hold selectors such as "current" or "focused", which resolve is expected to replace.
CLILayoutSpec layoutSpec(std::string desktopId, CLILayoutNode layout) {
    CLILayoutSpec spec;
    spec.desktopId = std::move(desktopId);
    spec.layout = std::move(layout);
    return spec;
}

// Keeps the order of the windows, so comparing the result also checks the order in which resolve
// lists them, not just which ones it chose.
std::vector<std::string> idsOf(const std::vector<CLIWindow>& windows) {
    std::vector<std::string> ids;
    for (const auto& window : windows) {
        ids.push_back(window.id);
    }
    return ids;
}

// Keeps "no desktop" as nullopt, so a case can expect the absence of a desktop with the same
// comparison and nothing dereferences an empty optional.
std::optional<std::string> idOf(const std::optional<CLIDesktop>& desktop) {
    return desktop ? std::optional(desktop->id) : std::nullopt;
}

// Uses EXPECT, not ASSERT, so one run reports each part that differs. The ids are compared ahead
// of the full windows because a short list of names is easier to read in a failure than whole
// window records.
void expectSameCommand(const CLIResolvedCommand& first, const CLIResolvedCommand& second) {
    EXPECT_EQ(first.request, second.request);
    EXPECT_EQ(first.state, second.state);
    EXPECT_EQ(idsOf(first.windows), idsOf(second.windows));
    EXPECT_EQ(first.windows, second.windows);
    EXPECT_EQ(first.desktop, second.desktop);
    EXPECT_EQ(first.group, second.group);
}

} // namespace

// Each row compares the complete CLIError, so a change of wording or of the named resource fails
// as surely as a change of code. The first rows also fix an order of checks: their selectors are
// bad, yet the expected error is the mode mismatch.
TEST(VantrelCommandService, EveryResolutionFailureWithItsCodeMessageAndResource) {
    // The loop unpacks the fields by position with a structured binding, so their order here, in
    // the rows and in the binding must stay the same.
    struct Case {
        std::string label;
        CLIMode mode;
        Change change;
        CLIRequest request;
        CLIError expected;
    };
    // The error carries the current and the required mode as values besides the text, and no
    // resource. With management off, the current mode is off and the required one is still flow.
    auto modeMismatch = [](CLIMode current, CLIMode required) {
        return CLIError("mode_mismatch",
                        "This command requires " + std::string(rawValue(required)) + " mode.", current,
                        required, std::nullopt);
    };
    // Bad selectors everywhere: the mode is refused before any is looked at.
    Fill badSelectors = [](CLIArguments& arguments) {
        arguments.display = "nope";
        arguments.desktop = "nope";
        arguments.window = "ghost";
        arguments.group = "group9";
    };
    // The resource is mostly the selector as the caller wrote it: "current" is looked up as a
    // plain group id and comes back in the error. The last row differs, because dissolving group1
    // expands it to its members and the error names the missing member gone1, not the group.
    const std::vector<Case> cases{
        {"a flow command in snap mode", CLIMode::snap, unchanged,
         makeRequest(CLIOperation::flowTile, badSelectors), modeMismatch(CLIMode::snap, CLIMode::flow)},
        {"a snap query in flow mode", CLIMode::flow, unchanged,
         makeRequest(CLIOperation::snapLayout, badSelectors), modeMismatch(CLIMode::flow, CLIMode::snap)},
        {"a flow command with management off", CLIMode::off, unchanged,
         makeRequest(CLIOperation::flowGroupList, badSelectors), modeMismatch(CLIMode::off, CLIMode::flow)},
        {"an unknown group", CLIMode::flow, unchanged,
         makeRequest(CLIOperation::flowGroupAdd, [](CLIArguments& a) { a.group = "group9"; }),
         CLIError("group_not_found", "The Flow group is no longer available.", "group9")},
        {"a group named by a reserved word", CLIMode::flow, unchanged,
         makeRequest(CLIOperation::flowGroupGet, [](CLIArguments& a) { a.group = "current"; }),
         CLIError("group_not_found", "The Flow group is no longer available.", "current")},
        {"a chosen tab that left its group", CLIMode::flow, unchanged,
         makeRequest(CLIOperation::flowGroupFocus,
                     [](CLIArguments& a) {
                         a.group = "group1";
                         // Safari1 exists, so this is not a missing window; it just isn't among
                         // group1's tabs. The error names the group, not the window.
                         a.window = "Safari1";
                     }),
         CLIError("stale_reference", "The selected tab left its group while the command was queued.",
                  "group1")},
        {"a group without an active tab", CLIMode::flow,
         [](CLIState& s) { s.groups[0].activeWindowId.reset(); },
         makeRequest(CLIOperation::flowGroupFocus, [](CLIArguments& a) { a.group = "group1"; }),
         CLIError("not_ready", "The group's active tab is not available.", "group1")},
        {"an active tab that is not a member", CLIMode::flow,
         [](CLIState& s) { s.groups[0].activeWindowId = "notes1"; },
         makeRequest(CLIOperation::flowGroupFocus, [](CLIArguments& a) { a.group = "group1"; }),
         CLIError("not_ready", "The group's active tab is not available.", "group1")},
        {"one window selected twice", CLIMode::flow, unchanged,
         makeRequest(CLIOperation::flowTile,
                     [](CLIArguments& a) {
                         // The two texts differ, but "focused" is terminal2 in the fixture, so the
                         // clash appears only once both are resolved. Comparing the raw strings
                         // would let it through.
                         a.windows = {"terminal2", "focused"};
                     }),
         CLIError::invalidArgument("Selectors resolve to duplicate windows.")},
        {"an application without windows", CLIMode::flow, unchanged,
         makeRequest(CLIOperation::appHide, [](CLIArguments& a) { a.app = "com.example.none"; }),
         CLIError("app_not_found", "No observed windows belong to this application.", "com.example.none")},
        {"app hide with neither window nor application", CLIMode::flow, unchanged,
         makeRequest(CLIOperation::appHide),
         CLIError("app_not_found", "No observed windows belong to this application.", "")},
        {"a layout naming one window twice", CLIMode::flow, unchanged,
         makeRequest(CLIOperation::flowApply,
                     [](CLIArguments& a) {
                         // The same clash inside a layout tree, with its own message, so the two
                         // checks can be told apart.
                         a.spec = layoutSpec("current", tabbedNode({"terminal2", "focused"}));
                     }),
         CLIError::invalidArgument("Layout selectors resolve to duplicate windows.")},
        {"an unknown display", CLIMode::flow, unchanged,
         makeRequest(CLIOperation::move, [](CLIArguments& a) { a.display = "nope"; }),
         CLIError("display_not_found", "The display is not connected.", "nope")},
        {"a relative unit without a desktop", CLIMode::flow,
         [](CLIState& s) { windowOf(s, "Safari1").desktopIds.clear(); },
         makeRequest(CLIOperation::flowPlace,
                     [](CLIArguments& a) {
                         a.target = "terminal2";
                         // The change empties the desktop list of Safari1. The window is still
                         // found, but it can give no desktop to place the target on, and the error
                         // names the relative unit.
                         a.relativeTo = "Safari1";
                     }),
         CLIError("desktop_not_found", "The relative layout unit's desktop is not available.", "Safari1")},
        {"a relative group on an unknown desktop", CLIMode::snap,
         [](CLIState& s) { s.groups[0].desktopId = "gone"; },
         makeRequest(CLIOperation::snapPlace,
                     [](CLIArguments& a) {
                         a.window = "Safari1";
                         // A group gives its own desktopId, not that of a member window. The
                         // change sets it to "gone", which matches no desktop, and the error still
                         // names group1 and not "gone".
                         a.relativeTo = "group1";
                     }),
         CLIError("desktop_not_found", "The relative layout unit's desktop is not available.", "group1")},
        {"a display without an active desktop", CLIMode::flow,
         [](CLIState& s) { s.desktops[3].active = false; },
         makeRequest(CLIOperation::displayFocus, [](CLIArguments& a) { a.display = "studio"; }),
         CLIError("not_ready", "The display's active desktop is unavailable.")},
        {"an unknown desktop", CLIMode::flow, unchanged,
         makeRequest(CLIOperation::desktopFocus, [](CLIArguments& a) { a.desktop = "desktop99"; }),
         CLIError("desktop_not_found", "No matching desktop or desktop focus history is available.",
                  "desktop99")},
        {"an unknown window among the final windows", CLIMode::flow,
         [](CLIState& s) { s.groups[0].windowIds.push_back("gone1"); },
         makeRequest(CLIOperation::flowGroupDissolve, [](CLIArguments& a) { a.group = "group1"; }),
         CLIError("window_not_found", "No matching window or window focus history is available.", "gone1")},
    };
    for (const auto& [label, mode, change, request, expected] : cases) {
        SCOPED_TRACE(label);
        // Built inside the loop so that the change of one row cannot leak into the next.
        auto state = serviceState(mode);
        // The changes reach in by position: groups[0] is group1, and desktops[3] has to be the
        // active desktop of studio. Reordering the desktops in the reference state would make the
        // display focus row test something else.
        change(state);
        auto error = thrownError([&] { VantrelCommandService::resolve(request, state); });
        // The values are streamed as well, so a failure shows code, message and resource in
        // readable form.
        EXPECT_EQ(error, expected) << error.code() << " / " << error.message() << " / "
                                   << error.resource().value_or("(none)");
    }
}

// Resolving a resolved request against the same state must give the same command again. A request
// can be resolved once when it is admitted and again when its turn comes, so the first result has
// to be valid input and must not step a second time.
TEST(VantrelCommandService, ResolutionIsAFixedPoint) {
    struct Case {
        std::string label;
        CLIMode mode;
        CLIRequest request;
    };
    const std::vector<Case> cases{
        {"focus by direction from a window", CLIMode::flow,
         makeRequest(CLIOperation::focus,
                     [](CLIArguments& a) {
                         a.direction = "next";
                         // The start window has to move from "from" into "window", as the first
                         // pass clears "from". If it were merely dropped, the second pass would
                         // have no trace of Safari1 to start at.
                         a.from = "Safari1";
                     })},
        {"focus within a desktop", CLIMode::flow,
         makeRequest(CLIOperation::focus,
                     [](CLIArguments& a) {
                         a.window = "next";
                         // The desktop limits which windows "next" counts, so the first result has
                         // to stay valid when it is looked up again together with the resolved
                         // desktop.
                         a.desktop = "current";
                     })},
        {"move to a display", CLIMode::flow,
         makeRequest(CLIOperation::move,
                     [](CLIArguments& a) {
                         a.window = "focused";
                         a.display = "next";
                     })},
        {"display focus", CLIMode::flow,
         makeRequest(CLIOperation::displayFocus, [](CLIArguments& a) { a.display = "prev"; })},
        {"desktop focus", CLIMode::flow,
         makeRequest(CLIOperation::desktopFocus, [](CLIArguments& a) { a.desktop = "recent"; })},
        {"set frame", CLIMode::flow,
         makeRequest(CLIOperation::setFrame,
                     [](CLIArguments& a) {
                         a.window = "recent";
                         a.frame = CLIRect::make(0, 0, 100, 100);
                     })},
        {"app hide by window", CLIMode::flow,
         makeRequest(CLIOperation::appHide, [](CLIArguments& a) { a.window = "prev"; })},
        {"app hide by application", CLIMode::flow,
         makeRequest(CLIOperation::appHide, [](CLIArguments& a) { a.app = "com.apple.Terminal"; })},
        {"mode", CLIMode::flow,
         makeRequest(CLIOperation::mode, [](CLIArguments& a) { a.mode = CLIMode::snap; })},
        {"flow tile", CLIMode::flow,
         makeRequest(CLIOperation::flowTile,
                     [](CLIArguments& a) {
                         a.windows = {"focused", "next"};
                         // Names the same window as the first entry of windows. This repeat is
                         // folded into one, unlike a repeat within windows itself, which is
                         // refused.
                         a.window = "focused";
                     })},
        {"flow arrange all eligible", CLIMode::flow,
         makeRequest(CLIOperation::flowArrange,
                     [](CLIArguments& a) {
                         // The flag must turn into an explicit window list and be cleared; the
                         // loop below checks the flag.
                         a.allEligible = true;
                         a.desktop = "current";
                     })},
        {"flow place around a group", CLIMode::flow,
         makeRequest(CLIOperation::flowPlace,
                     [](CLIArguments& a) {
                         // The group id has to survive as the target. Its member windows go into
                         // the command's windows, not into the argument.
                         a.target = "group1";
                         a.relativeTo = "Safari1";
                     })},
        {"flow swap", CLIMode::flow,
         makeRequest(CLIOperation::flowSwap,
                     [](CLIArguments& a) {
                         a.first = "group1";
                         a.second = "notes1";
                     })},
        {"group tab focus", CLIMode::flow,
         makeRequest(CLIOperation::flowGroupFocus,
                     [](CLIArguments& a) {
                         a.group = "group1";
                         // The first pass goes from terminal10 back round to terminal4, stores
                         // that as the window and drops the direction. With the direction left in
                         // place, a second pass could step again from the active tab.
                         a.direction = "prev";
                     })},
        {"group create", CLIMode::flow,
         makeRequest(CLIOperation::flowGroupCreate,
                     [](CLIArguments& a) {
                         a.windows = {"focused", "Safari1"};
                         // Selectors that point at members are resolved like the members, so
                         // "focused" must end up as the same window in windows and in active.
                         a.active = "focused";
                         a.anchor = "Safari1";
                     })},
        {"group move to a display", CLIMode::flow,
         makeRequest(CLIOperation::flowGroupMove,
                     [](CLIArguments& a) {
                         a.group = "group1";
                         a.display = "studio";
                     })},
        {"flow apply", CLIMode::flow,
         makeRequest(CLIOperation::flowApply,
                     [](CLIArguments& a) {
                         // "focused" stands both in the list of tabs and as the active tab of the
                         // node, so both places must be rewritten alike or the active tab would no
                         // longer be one of its tabs.
                         a.spec = layoutSpec("current", splitNode({tabbedNode({"focused", "prev"}, "focused"),
                                                                   leafNode("terminal4")}));
                     })},
        {"a spec on a query", CLIMode::flow,
         makeRequest(CLIOperation::status,
                     [](CLIArguments& a) { a.spec = layoutSpec("desktop1", leafNode("Safari1")); })},
        {"snap arrange all eligible without a desktop", CLIMode::snap,
         makeRequest(CLIOperation::snapArrange, [](CLIArguments& a) { a.allEligible = true; })},
        {"snap place around a group", CLIMode::snap,
         makeRequest(CLIOperation::snapPlace,
                     [](CLIArguments& a) {
                         a.window = "Safari1";
                         a.relativeTo = "group1";
                     })},
        {"snap apply", CLIMode::snap,
         makeRequest(CLIOperation::snapApply,
                     [](CLIArguments& a) {
                         a.spec = layoutSpec("current", splitNode({leafNode("notes1")}));
                         // The spec names a desktop and the arguments name a display as well, so
                         // this row checks that the two together still settle after one pass.
                         a.display = "studio";
                     })},
    };
    for (const auto& [label, mode, request] : cases) {
        SCOPED_TRACE(label);
        // One state serves both passes, so any difference between the commands comes from the
        // rewritten request and not from the state.
        auto state = serviceState(mode);
        // An uncaught CLIError would end the test at the first bad row. Catching it marks that row
        // as failed and lets the others run.
        try {
            auto first = VantrelCommandService::resolve(request, state);
            // These two must be gone after the first pass. The comparison below would not notice
            // if they stayed, since both passes could keep them alike.
            EXPECT_FALSE(first.request.arguments.from.has_value());
            EXPECT_FALSE(first.request.arguments.allEligible);
            auto second = VantrelCommandService::resolve(first.request, state);
            expectSameCommand(first, second);
        } catch (const CLIError& error) {
            ADD_FAILURE() << error.code() << " / " << error.message() << " / "
                          << error.resource().value_or("(none)");
        }
    }
}

// Pins down which windows and which desktop the selectors lead to, which the fixed point test
// cannot do: a wrong but stable choice would pass there.
TEST(VantrelCommandService, ResolvedSelectionsPerOperation) {
    // windows is an ordered list, desktop is nullopt when none is expected, and check looks at the
    // rewritten arguments. noCheck fills that last place because the loop calls check for each
    // row.
    struct Case {
        std::string label;
        CLIMode mode;
        CLIRequest request;
        std::vector<std::string> windows;
        std::optional<std::string> desktop;
        std::function<void(const CLIArguments&)> check;
    };
    auto noCheck = [](const CLIArguments&) {};
    const std::vector<Case> cases{
        {"focus by direction starts from the from window",
         CLIMode::flow,
         makeRequest(CLIOperation::focus,
                     [](CLIArguments& a) {
                         a.direction = "next";
                         a.from = "Safari1";
                     }),
         {"Safari1"},
         "desktop1",
         [](const CLIArguments& a) { EXPECT_EQ(a.window, "Safari1"); }},
        {"focus counts within its desktop",
         CLIMode::flow,
         makeRequest(CLIOperation::focus,
                     [](CLIArguments& a) {
                         a.window = "next";
                         // For focus the desktop limits the count. From the focused terminal2 the
                         // step passes over terminal3, which is on desktop1, and lands on
                         // terminal4.
                         a.desktop = "desktop2";
                     }),
         {"terminal4"},
         "desktop2",
         noCheck},
        {"other commands count over every window",
         CLIMode::flow,
         makeRequest(CLIOperation::move,
                     [](CLIArguments& a) {
                         a.window = "next";
                         // The same two selectors as in the row before, but for move the desktop
                         // does not limit the count, so "next" is terminal3 although that window
                         // is on desktop1.
                         a.desktop = "desktop2";
                     }),
         {"terminal3"},
         "desktop2",
         noCheck},
        {"prev from the first tab chooses the last",
         CLIMode::flow,
         makeRequest(CLIOperation::flowGroupFocus,
                     [](CLIArguments& a) {
                         a.group = "group1";
                         // terminal10 is active at index 0 of three tabs, so prev wraps round to
                         // index 2, terminal4. The row after this one gives no direction at all
                         // and gets terminal2, so a missing direction counts as next.
                         a.direction = "prev";
                     }),
         {"terminal4"},
         "desktop2",
         [](const CLIArguments& a) {
             EXPECT_EQ(a.window, "terminal4");
             // The direction is dropped once the tab is known; from then on the chosen window
             // decides, even if the active tab changes.
             EXPECT_FALSE(a.direction.has_value());
         }},
        {"next from the first tab",
         CLIMode::flow,
         makeRequest(CLIOperation::flowGroupFocus, [](CLIArguments& a) { a.group = "group1"; }),
         {"terminal2"},
         "desktop2",
         noCheck},
        {"app hide takes the selected window's process and bundle",
         CLIMode::flow,
         makeRequest(CLIOperation::appHide, [](CLIArguments& a) { a.window = "terminal2"; }),
         {"terminal10", "terminal2", "terminal4"},
         "desktop2",
         noCheck},
        {"app hide by bundle takes every process",
         CLIMode::flow,
         makeRequest(CLIOperation::appHide, [](CLIArguments& a) { a.app = "com.apple.Terminal"; }),
         {"terminal10", "terminal2", "terminal3", "terminal4"},
         "desktop2",
         noCheck},
        {"the relative unit gives the desktop, not windows",
         CLIMode::flow,
         makeRequest(CLIOperation::flowPlace,
                     [](CLIArguments& a) {
                         a.target = "group1";
                         // The result's desktop is desktop1, that of Safari1, although the target
                         // group is on desktop2. Safari1 itself stays out of the windows to act
                         // on.
                         a.relativeTo = "Safari1";
                     }),
         {"terminal10", "terminal2", "terminal4"},
         "desktop1",
         [](const CLIArguments& a) {
             EXPECT_EQ(a.target, "group1");
             EXPECT_EQ(a.relativeTo, "Safari1");
         }},
        {"move to a display acts on its active desktop without naming it",
         CLIMode::flow,
         makeRequest(CLIOperation::move,
                     [](CLIArguments& a) {
                         a.window = "focused";
                         a.display = "next";
                     }),
         {"terminal2"},
         "desktop10",
         [](const CLIArguments& a) {
             EXPECT_EQ(a.display, "studio");
             // The command has desktop10 as its desktop, but the arguments keep just the display.
             // Display focus, in the next row, does write the desktop into the arguments.
             EXPECT_FALSE(a.desktop.has_value());
         }},
        {"display focus names the active desktop",
         CLIMode::flow,
         makeRequest(CLIOperation::displayFocus, [](CLIArguments& a) { a.display = "studio"; }),
         {},
         "desktop10",
         [](const CLIArguments& a) { EXPECT_EQ(a.desktop, "desktop10"); }},
        {"desktop focus always activates",
         CLIMode::flow,
         makeRequest(CLIOperation::desktopFocus, [](CLIArguments& a) { a.desktop = "prev"; }),
         {},
         "desktop1",
         [](const CLIArguments& a) {
             // The request never sets this flag, so resolve must turn it on for this operation
             // itself.
             EXPECT_TRUE(a.activateDesktop);
             EXPECT_EQ(a.desktop, "desktop1");
         }},
        {"all eligible windows of the desktop",
         CLIMode::flow,
         makeRequest(CLIOperation::flowArrange,
                     [](CLIArguments& a) {
                         a.allEligible = true;
                         a.desktop = "current";
                     }),
         {"terminal10", "terminal2", "terminal4"},
         "desktop2",
         [](const CLIArguments& a) {
             // The chosen windows are written back into the arguments, so a later pass works from
             // this list and does not pick up windows that became eligible in between.
             EXPECT_EQ(a.windows, (std::vector<std::string>{"terminal10", "terminal2", "terminal4"}));
             EXPECT_FALSE(a.allEligible);
         }},
        {"all eligible without a desktop selects nothing",
         CLIMode::snap,
         makeRequest(CLIOperation::snapArrange, [](CLIArguments& a) { a.allEligible = true; }),
         {},
         std::nullopt,
         [](const CLIArguments& a) { EXPECT_TRUE(a.windows.empty()); }},
        {"a window repeating one of the windows is kept once",
         CLIMode::flow,
         makeRequest(CLIOperation::flowTile,
                     [](CLIArguments& a) {
                         a.windows = {"terminal2", "Safari1"};
                         // "focused" is terminal2, already in the list, so the result has two
                         // windows and not three, and no duplicate error is raised.
                         a.window = "focused";
                     }),
         {"terminal2", "Safari1"},
         "desktop2",
         noCheck},
        {"a group unit stands for its members",
         CLIMode::flow,
         makeRequest(CLIOperation::flowSwap,
                     [](CLIArguments& a) {
                         a.first = "notes1";
                         // The group is replaced in place by its tabs in tab order, after notes1.
                         // The expected desktop is desktop10 while the group is on desktop2, so
                         // the second unit does not decide it.
                         a.second = "group1";
                     }),
         {"notes1", "terminal10", "terminal2", "terminal4"},
         "desktop10",
         noCheck},
        {"a spec replaces the windows and names its desktop",
         CLIMode::flow,
         makeRequest(CLIOperation::flowApply,
                     [](CLIArguments& a) {
                         // The window given here would add nothing new, but the list is expected
                         // to follow the tree from left to right, starting with terminal10, and
                         // not to begin with this entry.
                         a.windows = {"terminal2"};
                         a.spec = layoutSpec("current",
                                             splitNode({leafNode("terminal10"),
                                                        tabbedNode({"focused", "terminal4"}, "focused")}));
                     }),
         {"terminal10", "terminal2", "terminal4"},
         "desktop2",
         [](const CLIArguments& a) {
             EXPECT_EQ(a.desktop, "desktop2");
             EXPECT_EQ(a.spec->desktopId, "desktop2");
             // Child 1 is the tabbed node. Its active tab was written as "focused" and must now be
             // the concrete id that also stands in its list of tabs.
             EXPECT_EQ(a.spec->layout.children[1].activeWindowId, "terminal2");
             EXPECT_EQ(a.spec->layout.allWindowIds(),
                       (std::vector<std::string>{"terminal10", "terminal2", "terminal4"}));
         }},
    };
    for (const auto& [label, mode, request, windows, desktop, check] : cases) {
        SCOPED_TRACE(label);
        try {
            auto resolved = VantrelCommandService::resolve(request, serviceState(mode));
            EXPECT_EQ(idsOf(resolved.windows), windows);
            EXPECT_EQ(idOf(resolved.desktop), desktop);
            EXPECT_FALSE(resolved.request.arguments.from.has_value());
            check(resolved.request.arguments);
        } catch (const CLIError& error) {
            ADD_FAILURE() << error.code() << " / " << error.message() << " / "
                          << error.resource().value_or("(none)");
        }
    }
}

// Replays the case of a request that waits while its group changes. Resolving it again must refuse
// it instead of quietly focusing some other tab.
TEST(VantrelCommandService, AQueuedTabThatLeftItsGroupIsStale) {
    auto state = serviceState();
    auto admitted = VantrelCommandService::resolve(
        makeRequest(CLIOperation::flowGroupFocus, [](CLIArguments& a) { a.group = "group1"; }), state);
    // ASSERT, because the rest is meaningless unless the first pass really stored terminal2, the
    // tab after the active terminal10.
    ASSERT_EQ(admitted.request.arguments.window, "terminal2");
    ASSERT_EQ(admitted.group->id, "group1");

    // Takes out just the chosen tab. The group keeps an active tab that is a member, so the
    // refusal can only be about terminal2 and not about a group that isn't ready.
    state.groups[0].windowIds = {"terminal10", "terminal4"};
    state.groups[0].activeWindowId = "terminal4";
    expectError(thrownError([&] { VantrelCommandService::resolve(admitted.request, state); }),
                "stale_reference", "The selected tab left its group while the command was queued.", "group1");
}

// The work must not grow as selectors times windows: 200,000 selectors over more than 2,000
// windows would be over 400 million steps for each reference. The body compares just the error, so
// slow resolution shows as a long run.
TEST(VantrelCommandService, ManyCopiesOfOneReferenceInAQuerySpecAreRefusedInLinearTime) {
    // Enough windows that ordering the candidates once per selector would take far longer than the test may.
    auto state = serviceState();
    for (int number = 1; number <= 2000; ++number) {
        state.windows.push_back(stateWindow("viewer" + std::to_string(number), {"desktop1"}, "color-lcd"));
    }
    // One plain id and two relative words, because each may be looked up in a different way and
    // each way has to stay cheap when repeated.
    for (const char* reference : {"terminal2", "next", "recent"}) {
        SCOPED_TRACE(reference);
        auto request = makeRequest(CLIOperation::status, [&](CLIArguments& a) {
            // The operation is a query, yet its spec is still resolved and checked for duplicates.
            // The second copy already makes the layout invalid, whichever window the reference
            // stands for.
            a.spec = layoutSpec("current", tabbedNode(std::vector<std::string>(200'000, reference)));
        });
        expectError(thrownError([&] { VantrelCommandService::resolve(request, state); }), "invalid_argument",
                    "Layout selectors resolve to duplicate windows.", std::nullopt);
    }
}

} // namespace VantrelCommandServiceResolutionTests
