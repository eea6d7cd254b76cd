#include "VantrelCLI/References/CLIReferenceIndex.hpp"
#include "VantrelCLI/References/ReferenceNavigation.hpp"
#include "VantrelCLI/Reply/CLIState.hpp"

#include "VantrelCLI/tests/CLIStateFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CLIStateReferenceTests {

using namespace VantrelCLI;
using namespace VantrelCLITest;

namespace {

using Change = std::function<void(CLIState&)>;

const Change unchanged = [](CLIState&) {};

void focusWindow(CLIState& state, const std::string& id) {
    for (auto& window : state.windows) {
        window.focused = window.id == id;
    }
}

const std::string displayMissing = "The display is not connected.";
const std::string desktopMissing = "No matching desktop or desktop focus history is available.";
const std::string windowMissing = "No matching window or window focus history is available.";

// One resolver call: the identifier it gives, or its error (code, message, resource).
struct Expected {
    std::optional<std::string> id;
    std::string code;
    std::string message;
    std::optional<std::string> resource;
};

Expected found(std::string id) {
    return Expected{std::move(id), "", "", std::nullopt};
}

Expected failed(std::string code, std::string message, std::optional<std::string> resource) {
    return Expected{std::nullopt, std::move(code), std::move(message), std::move(resource)};
}

template <class Resolve>
void expectResolution(const std::string& label, const Expected& expected, Resolve resolve) {
    SCOPED_TRACE(label);
    if (expected.id) {
        try {
            EXPECT_EQ(resolve(), *expected.id);
        } catch (const CLIError& error) {
            ADD_FAILURE() << "threw " << error.code() << " / " << error.message();
        }
        return;
    }
    expectError(thrownError([&] { resolve(); }), expected.code, expected.message, expected.resource);
}

} // namespace

TEST(CLIState, DisplayResolverTable) {
    struct Case {
        std::string label;
        Change change;
        std::string word;
        Expected expected;
    };
    auto focusedDisplay = [](std::string id) {
        return [id](CLIState& state) { state.focusedDisplayId = id; };
    };
    auto threeDisplays = [](CLIState& state) {
        state.displays = {stateDisplay("a", true, std::nullopt), stateDisplay("next", false, std::nullopt),
                          stateDisplay("Current", false, std::nullopt)};
        state.focusedDisplayId = "next";
    };
    const std::vector<Case> cases{
        {"an exact reference", unchanged, "studio", found("studio")},
        {"the focused display is current", focusedDisplay("studio"), "current", found("studio")},
        {"else the focused window's display", unchanged, "current", found("color-lcd")},
        {"else the primary display",
         [](CLIState& state) {
             state.windows[1].displayId.reset();
             state.displays[1].primary = true;
             state.displays[0].primary = false;
         },
         "current", found("studio")},
        {"no current display",
         [](CLIState& state) {
             focusWindow(state, "");
             state.displays[0].primary = false;
         },
         "current", failed("display_not_found", displayMissing, "current")},
        {"next from the current display", unchanged, "next", found("studio")},
        {"next wraps to the first", focusedDisplay("studio"), "next", found("color-lcd")},
        {"prev wraps to the last", unchanged, "prev", found("studio")},
        {"prev without a current display gives the last",
         [](CLIState& state) {
             focusWindow(state, "");
             state.displays[0].primary = false;
         },
         "prev", found("studio")},
        {"next without a current display gives the first",
         [](CLIState& state) { state.focusedDisplayId = "gone"; }, "next", found("color-lcd")},
        {"a display called next is passed by navigation", threeDisplays, "next", found("Current")},
        {"reserved words are case-sensitive", threeDisplays, "Current", found("Current")},
        {"current is never an identifier", threeDisplays, "current", found("next")},
        {"an unknown word", unchanged, "Studio", failed("display_not_found", displayMissing, "Studio")},
        {"navigation over no displays", [](CLIState& state) { state.displays.clear(); }, "next",
         failed("display_not_found", "No display is available for navigation.", std::nullopt)},
    };
    for (const auto& [label, change, word, expected] : cases) {
        auto state = referenceState();
        change(state);
        expectResolution(label, expected, [&] { return state.display(word).id; });
    }
}

TEST(CLIState, DesktopResolverTable) {
    struct Case {
        std::string label;
        Change change;
        std::string word;
        std::optional<std::string> display;
        Expected expected;
    };
    auto focusEditor = [](CLIState& state) { focusWindow(state, "editor1"); };
    const std::vector<Case> cases{
        {"an exact reference", unchanged, "desktop9", std::nullopt, found("desktop9")},
        {"a full-screen desktop by its reference", unchanged, "fullscreen1", std::nullopt,
         found("fullscreen1")},
        {"current on the focused window's desktop", unchanged, "current", std::nullopt, found("desktop2")},
        {"current on the display given", unchanged, "current", "studio", found("desktop10")},
        {"current is the focused display's active desktop",
         [](CLIState& state) { state.focusedDisplayId = "studio"; }, "current", std::nullopt,
         found("desktop10")},
        {"current may be full screen", focusEditor, "current", std::nullopt, found("fullscreen1")},
        {"current from the primary display without a focused window",
         [](CLIState& state) { focusWindow(state, ""); }, "current", std::nullopt, found("desktop2")},
        {"current found on another display than the one given",
         [](CLIState& state) { state.displays[1].activeDesktopId.reset(); }, "current", "studio",
         failed("desktop_not_found", desktopMissing, "current")},
        {"next by index", unchanged, "next", std::nullopt, found("desktop9")},
        {"prev by index", unchanged, "prev", std::nullopt, found("desktop1")},
        {"equal indexes in localized order, wrapping", unchanged, "next", "studio", found("desktop9")},
        {"prev from the first wraps to the last",
         [](CLIState& state) { state.displays[0].activeDesktopId = "desktop1"; }, "prev", "color-lcd",
         found("desktop2")},
        {"navigation never reaches a full-screen desktop", focusEditor, "next", std::nullopt,
         found("desktop1")},
        {"prev from a full-screen desktop gives the last", focusEditor, "prev", std::nullopt,
         found("desktop10")},
        {"recent skips the current and full-screen desktops", unchanged, "recent", std::nullopt,
         found("desktop10")},
        {"recent stays on the display given", unchanged, "recent", "color-lcd", found("desktop1")},
        {"recent without a qualifying history",
         [](CLIState& state) {
             state.recentDesktopIds = {"desktop2", "fullscreen1", "gone"};
         },
         "recent", std::nullopt, failed("desktop_not_found", desktopMissing, "recent")},
        {"a reference of another display", unchanged, "desktop1", "studio",
         failed("desktop_not_found", desktopMissing, "desktop1")},
        {"navigation over a display without desktops",
         [](CLIState& state) { state.displays.push_back(stateDisplay("empty", false, std::nullopt)); },
         "next", "empty",
         failed("desktop_not_found", "No desktop is available for navigation.", std::nullopt)},
    };
    for (const auto& [label, change, word, display, expected] : cases) {
        auto state = referenceState();
        change(state);
        expectResolution(label, expected, [&] { return state.desktop(word, display).id; });
    }
}

TEST(CLIState, WindowResolverTable) {
    struct Case {
        std::string label;
        Change change;
        std::string word;
        std::optional<std::string> from;
        std::optional<std::string> desktop;
        Expected expected;
    };
    auto noFocus = [](CLIState& state) { focusWindow(state, ""); };
    const std::vector<Case> cases{
        {"an exact reference", unchanged, "Safari1", std::nullopt, std::nullopt, found("Safari1")},
        {"references are case-sensitive", unchanged, "safari1", std::nullopt, std::nullopt,
         failed("window_not_found", windowMissing, "safari1")},
        {"the focused window", unchanged, "focused", "Safari1", std::nullopt, found("terminal2")},
        {"the focused window outside the desktop given", unchanged, "focused", std::nullopt, "desktop1",
         failed("window_not_found", windowMissing, "focused")},
        {"no focused window", noFocus, "focused", std::nullopt, std::nullopt,
         failed("window_not_found", windowMissing, "focused")},
        {"next in localized order", unchanged, "next", std::nullopt, std::nullopt, found("terminal10")},
        {"prev in localized order", unchanged, "prev", std::nullopt, std::nullopt, found("Safari1")},
        {"next from the starting window wraps", unchanged, "next", "terminal10", std::nullopt,
         found("editor1")},
        {"next from a starting reference", unchanged, "next", "Safari1", std::nullopt, found("terminal2")},
        {"prev with no anchor gives the last", noFocus, "prev", std::nullopt, std::nullopt,
         found("terminal10")},
        {"next within a desktop", unchanged, "next", std::nullopt, "desktop2", found("terminal10")},
        {"recent skips the anchor", unchanged, "recent", std::nullopt, std::nullopt, found("notes1")},
        {"recent within a desktop", unchanged, "recent", std::nullopt, "desktop2", found("terminal10")},
        {"recent counts from the starting window", unchanged, "recent", "notes1", std::nullopt,
         found("terminal2")},
        {"the starting word fails first", unchanged, "terminal2", "ghost", std::nullopt,
         failed("window_not_found", windowMissing, "ghost")},
        {"a reserved starting word that finds nothing", noFocus, "next", "focused", std::nullopt,
         failed("window_not_found", windowMissing, "focused")},
        {"navigation within a desktop without windows", unchanged, "prev", std::nullopt, "desktop9",
         failed("window_not_found", "No window is available for navigation.", std::nullopt)},
    };
    for (const auto& [label, change, word, from, desktop, expected] : cases) {
        auto state = referenceState();
        change(state);
        expectResolution(label, expected, [&] { return state.window(word, from, desktop).id; });
    }
}

TEST(CLIState, OneIndexAnswersManyWordsAsTheResolversDo) {
    auto state = referenceState();
    CLIReferenceIndex index(state);
    for (const char* word : {"next", "prev", "recent", "focused", "terminal2", "ghost", "next", "recent"}) {
        for (const std::optional<std::string>& desktop :
             {std::optional<std::string>(), std::optional<std::string>("desktop2")}) {
            std::optional<std::string> viaState;
            std::optional<std::string> viaIndex;
            try {
                viaState = state.window(word, std::nullopt, desktop).id;
            } catch (const CLIError& error) {
                viaState = "error " + error.code() + " " + error.resource().value_or("");
            }
            try {
                viaIndex = index.window(word, std::nullopt, desktop).id;
            } catch (const CLIError& error) {
                viaIndex = "error " + error.code() + " " + error.resource().value_or("");
            }
            EXPECT_EQ(viaIndex, viaState) << word;
        }
    }
    EXPECT_EQ(index.desktop("next", std::nullopt).id, "desktop9");
    EXPECT_EQ(index.desktop("next", "studio").id, "desktop9");
    EXPECT_EQ(index.display("prev").id, "studio");
    EXPECT_EQ(index.windowWithId("notes1"), &state.windows[3]);
    EXPECT_EQ(index.windowWithId("ghost"), nullptr);
}

TEST(CLIState, NavigateReferenceWrapsBothWays) {
    struct Case {
        std::string direction;
        std::optional<std::string> current;
        std::vector<std::string> among;
        std::string expected;
    };
    const std::vector<std::string> three{"a", "b", "c"};
    for (const auto& [direction, current, among, expected] : std::vector<Case>{
             {"prev", std::nullopt, three, "c"},
             {"next", std::nullopt, three, "a"},
             {"prev", "missing", three, "c"},
             {"prev", "a", three, "c"},
             {"next", "c", three, "a"},
             {"next", "a", three, "b"},
             {"sideways", "b", three, "c"}, // any word but "prev" moves forward
             {"Prev", "b", three, "c"},
             {"prev", "only", {"only"}, "only"},
             {"next", std::nullopt, {"only"}, "only"},
         }) {
        EXPECT_EQ(navigateReference(direction, current, among, "window"), expected)
            << direction << " from " << current.value_or("(none)");
    }
    expectError(thrownError([] { navigateReference("next", "a", {}, "desktop"); }), "desktop_not_found",
                "No desktop is available for navigation.", std::nullopt);
}

} // namespace CLIStateReferenceTests
