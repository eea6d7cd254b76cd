#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"

#include "WindowTools/tests/SimulatedMac.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace WorkspaceRestoreSpaceResolverTests {

using namespace Workspace;

// Display A's Spaces in order: desktop A, full-screen F1, desktop B, full-screen F2, desktop C. Display B has a
// desktop without a UUID and a Space of another kind.
const char* spacesWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]],
     "desktops": [{"uuid": "SPACE-A"}, {"uuid": "SPACE-F1", "type": 4}, {"uuid": "SPACE-B"},
                  {"uuid": "SPACE-F2", "type": 4}, {"uuid": "SPACE-C"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]],
     "desktops": [{"uuid": "", "id64": 9001}, {"uuid": "SPACE-ODD", "type": 2}]}
  ]
})";

class WorkspaceRestoreSpaceResolver : public WindowToolsTesting::SimulatedMac {
protected:
    WorkspaceRestoreSpaceResolver() : SimulatedMac(world(spacesWorld)) {}
};

TEST_F(WorkspaceRestoreSpaceResolver, LocatesSpacesAmongTheirKindOnTheirScreen) {
    struct Case {
        std::string key;
        std::optional<std::int64_t> index;
        bool isFullScreen = false;
        std::string display;
    };
    const std::vector<Case> cases{
        {"SPACE-A", 0, false, "DISPLAY-A"},     {"SPACE-B", 1, false, "DISPLAY-A"},
        {"SPACE-C", 2, false, "DISPLAY-A"},     {"SPACE-F1", 0, true, "DISPLAY-A"},
        {"SPACE-F2", 1, true, "DISPLAY-A"},     {"space-id:9001", 0, false, "DISPLAY-B"},
        {"SPACE-ODD", std::nullopt, false, ""}, {"", std::nullopt, false, ""},
        {"space-b", std::nullopt, false, ""},  {"SPACE-GONE", std::nullopt, false, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.key);
        auto location = locateDesktop(test.key);
        ASSERT_EQ(location.has_value(), test.index.has_value());
        if (!location) {
            continue;
        }
        EXPECT_EQ(location->index, *test.index);
        EXPECT_EQ(location->isFullScreen, test.isFullScreen);
        EXPECT_EQ(location->spaceUUID, test.key);
        EXPECT_EQ(location->display.displayIdentifier, test.display);
    }
    // All keys at once: the same answers in the same order, from the window-server reads of one key.
    std::vector<std::string> keys;
    for (const auto& test : cases) {
        keys.push_back(test.key);
    }
    machine->windowServerPace().resetCallCounts();
    locateDesktop("SPACE-A");
    auto readsForOne = machine->windowServerPace().totalCallCount();
    machine->windowServerPace().resetCallCounts();
    auto locations = locateDesktops(keys);
    EXPECT_EQ(machine->windowServerPace().totalCallCount(), readsForOne);
    ASSERT_EQ(locations.size(), keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index) {
        EXPECT_EQ(locations[index], locateDesktop(keys[index])) << keys[index];
    }
    EXPECT_EQ(locateDesktops({"", ""}), (std::vector<std::optional<WorkspaceDesktopLocation>>(2)));
    auto b = locateDesktop("SPACE-B");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->display.name, "Built-in");
    EXPECT_EQ(b->display.frame.value(), CGRectMake(0, 0, 1440, 900));
    EXPECT_EQ(std::hash<WorkspaceDesktopLocation>{}(*b), std::hash<WorkspaceDesktopLocation>{}(*locateDesktop("SPACE-B")));
}

TEST_F(WorkspaceRestoreSpaceResolver, ResolvesTheLiveDesktopAtAPositionWithTheLiveScreen) {
    auto saved = WorkspaceTesting::display("DISPLAY-B");
    saved.name = "Old name";
    auto resolution = resolveDesktopSpace(saved, 0);
    EXPECT_EQ(resolution.targetSpaceUUID, "space-id:9001");
    EXPECT_EQ(resolution.targetDisplay.name, "External");
    EXPECT_EQ(resolution.source, WorkspaceRestoreSpaceResolutionSource::profileIndex);
    try {
        resolveDesktopSpace(saved, 1);
        ADD_FAILURE() << "a Space of another kind is no desktop";
    } catch (const WorkspaceRestoreError& error) {
        EXPECT_EQ(error, WorkspaceRestoreError(WorkspaceRestoreError::TargetSpaceIndexNotFound{"DISPLAY-B", 1, "External"}));
    }
    EXPECT_EQ(desktopSpaceCount("DISPLAY-B"), 1);
}

// With one set of Spaces for all displays the window server lists them under a display no screen has.
TEST_F(WorkspaceRestoreSpaceResolver, ASpaceOnADisplayWithoutAScreenIsNotLocated) {
    machine->setDisplaysHaveSeparateSpaces(false);
    EXPECT_EQ(locateDesktop("SPACE-A"), std::nullopt);
    auto saved = WorkspaceTesting::display("DISPLAY-A");
    EXPECT_THROW(resolveDesktopSpace(saved, 0), WorkspaceRestoreError);
}

} // namespace WorkspaceRestoreSpaceResolverTests
