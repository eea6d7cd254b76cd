/*
 * Checks how a live desktop is compared with a saved layout, and how that decides which desktops
 * are offered as new. Both sides are built by hand from windows with fixed identities and
 * normalised frames, so no simulated Mac or store is needed. The first two tests call the static
 * comparison directly; the last goes through a model that has been given its snapshots.
 */
#include "Workspace/tests/CreateFlow/CreateFlowTesting.hpp"

#include <gtest/gtest.h>

namespace NewLayoutMatchingTests {

using namespace CreateFlowTesting;

const CGRect place = CGRectMake(0.1, 0.2, 0.3, 0.4);

// `number` goes into the window's UUID. Windows with the same number and equally long bundle
// identifiers share one, so give different numbers to windows that must be distinct.
AXWindowSnapshot at(const std::string& bundleIdentifier, CGRect normalized, int number = 1) {
    return fixedWindow(bundleIdentifier, number, normalized);
}

// Only the windows are filled in; the map to live window numbers stays empty, and the comparison
// has to work without it.
WorkspaceCUSpaceSnapshots liveWith(std::vector<AXWindowSnapshot> windows) {
    auto live = option("D", "S", 0, 0);
    live.windows = std::move(windows);
    return live;
}

WorkspaceBinding savedWith(std::vector<AXWindowSnapshot> windows) {
    return WorkspaceTesting::layout(WorkspaceTesting::display("D"), std::move(windows));
}

// A shift of 0.0049 passes and one of 0.0051 fails, on either side of the 0.005 limit. Live and
// saved windows share a UUID in every case here, even for another application, so an equal
// identity must not be enough for a match.
TEST(NewLayoutMatching, WindowsAreAlikeWithinHalfAPercentOfTheDisplay) {
    struct Case {
        const char* name;
        AXWindowSnapshot live;
        bool matches;
    };
    auto fullScreen = at("com.example.a", place);
    fullScreen.isFullScreen = true;
    const std::vector<Case> cases = {
        {"the same place", at("com.example.a", place), true},
        {"x off by 0.0049", at("com.example.a", CGRectMake(0.1049, 0.2, 0.3, 0.4)), true},
        {"y off by -0.0049", at("com.example.a", CGRectMake(0.1, 0.1951, 0.3, 0.4)), true},
        {"x off by 0.01", at("com.example.a", CGRectMake(0.11, 0.2, 0.3, 0.4)), false},
        {"width off by 0.0051", at("com.example.a", CGRectMake(0.1, 0.2, 0.3051, 0.4)), false},
        {"height off by 0.0051", at("com.example.a", CGRectMake(0.1, 0.2, 0.3, 0.3949)), false},
        {"another application", at("com.example.b", place), false},
        {"full screen against windowed", fullScreen, false},
    };
    const auto saved = savedWith({at("com.example.a", place)});
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(WorkspaceCUViewModel::liveOption(liveWith({testCase.live}), saved), testCase.matches);
    }
}

TEST(NewLayoutMatching, MatchesWindowsOneToOneInAnyOrder) {
    // Lies 0.002 from `place`, well inside the tolerance, so the two count as alike.
    const CGRect near = CGRectMake(0.102, 0.2, 0.3, 0.4);
    const CGRect other = CGRectMake(0.5, 0.5, 0.2, 0.2);
    struct Case {
        const char* name;
        std::vector<AXWindowSnapshot> live;
        std::vector<AXWindowSnapshot> saved;
        bool matches;
    };
    // In the greedy case the saved x values are 0.100 and 0.108, the live ones 0.104 and 0.096.
    // Giving 0.104 to 0.100 strands 0.108, which is 0.012 from 0.096. Only 0.096 with 0.100 and
    // 0.104 with 0.108 pairs all four, each 0.004 apart.
    const std::vector<Case> cases = {
        {"two alike windows recorded in the other order",
         {at("com.example.a", near, 1), at("com.example.a", place, 2)},
         {at("com.example.a", place, 3), at("com.example.a", near, 4)},
         true},
        {"A and A never match A and B",
         {at("com.example.a", place, 1), at("com.example.a", place, 2)},
         {at("com.example.a", place, 3), at("com.example.b", place, 4)},
         false},
        {"a first greedy choice has to be undone",
         // The first saved window is alike to both live ones, the second only to the first live one.
         {at("com.example.a", CGRectMake(0.104, 0.2, 0.3, 0.4), 1), at("com.example.a", CGRectMake(0.096, 0.2, 0.3, 0.4), 2)},
         {at("com.example.a", place, 3), at("com.example.a", CGRectMake(0.108, 0.2, 0.3, 0.4), 4)},
         true},
        {"three live windows never match two saved",
         {at("com.example.a", place, 1), at("com.example.a", place, 2), at("com.example.b", other, 3)},
         {at("com.example.a", place, 4), at("com.example.a", place, 5)},
         false},
        {"no windows on either side", {}, {}, true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(WorkspaceCUViewModel::liveOption(liveWith(testCase.live), savedWith(testCase.saved)),
                  testCase.matches);
    }
}

TEST(NewLayoutMatching, NewOptionsAreDesktopsWithWindowsNoLayoutHolds) {
    auto model = WorkspaceCUViewModel::make(nullptr);
    auto known = option("D", "KNOWN", 0, 1);
    auto fresh = option("D", "FRESH", 1, 2);
    auto empty = option("D", "EMPTY", 2, 0);
    model->applySnapshots({known, fresh, empty});
    auto profile = WorkspaceTesting::emptyProfile();
    // One layout is empty and the other holds KNOWN's own windows. FRESH has two windows of
    // another application, so it fits neither.
    profile.bindings = {savedWith({}), savedWith(known.windows)};
    auto found = model->newLiveOptions(profile);
    ASSERT_EQ(found.size(), 1u) << "an empty desktop is never new, even beside an empty layout";
    EXPECT_EQ(found[0].id(), "D-FRESH");
}

} // namespace NewLayoutMatchingTests
