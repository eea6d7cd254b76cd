/*
 * Checks how a profile's displays, desktops and layouts become stage folders, how a folder gets
 * its label, its icons and their grid, and what the brief summary of a profile says. The tests
 * build a profile in two steps: addDisplay appends a display and returns its desktops, then place
 * puts a layout on one of them. A layout belongs to a desktop through a relationship of their ids,
 * so a binding pushed without one counts as unassigned.
 */
#include "Workspace/Stage/ProfileBriefSummary.hpp"
#include "Workspace/Stage/WorkspaceStageFolders.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WorkspaceStageFoldersTests {

using namespace Workspace;
using namespace WorkspaceTesting;

// A display of `regular` desktops and `fullScreen` full-screen ones, added to the profile.
std::vector<TargetDesktop> addDisplay(WorkspaceProfile& profile, const std::string& identifier, int regular,
                                      int fullScreen = 0) {
    TargetDisplay target{display(identifier), {}};
    // Regular desktops come first: with 3 regular and 2 full-screen ones, indexes 3 and 4 are
    // full-screen.
    for (int index = 0; index < regular + fullScreen; ++index) {
        target.desktops.push_back(TargetDesktop{Foundation::UUID(), target.display, index >= regular});
    }
    // The profile gets a copy. The desktops returned carry the same ids, and those ids are what
    // place and the expected folders refer to.
    profile.displays.push_back(target);
    return target.desktops;
}

// A layout of `windows` placed on the desktop.
Foundation::UUID place(WorkspaceProfile& profile, const TargetDesktop& desktop, std::vector<AXWindowSnapshot> windows) {
    auto binding = layout(desktop.display, std::move(windows));
    profile.bindings.push_back(binding);
    profile.bindingRelationships.push_back({binding.id, desktop.id});
    return binding.id;
}

// The part of a folder that the tests compare: whether it has a layout, not what the layout holds.
// With the defaulted equality whole vectors can be compared, which checks the number and order of
// the folders too.
struct FolderSummary {
    Foundation::UUID id;
    std::int64_t desktopIndex;
    bool hasBinding;
    bool isFullScreen;
    friend bool operator==(const FolderSummary&, const FolderSummary&) = default;
};

std::vector<FolderSummary> summarise(const std::vector<WorkspaceStageFolder>& folders) {
    std::vector<FolderSummary> result;
    for (const auto& folder : folders) {
        result.push_back({folder.id, folder.desktopIndex, folder.binding.has_value(), folder.isFullScreen});
    }
    return result;
}

TEST(WorkspaceStageFolders, PartialModeListsOnlyDesktopsWithWindows) {
    auto profile = emptyProfile();
    const auto first = addDisplay(profile, "A", 3);
    const auto second = addDisplay(profile, "B", 3);
    place(profile, first[0], {window("com.app.a")});
    place(profile, second[0], {window("com.app.b")});
    // This desktop has a layout, but one without windows, so partial mode leaves it out just like
    // a desktop with no layout.
    place(profile, second[1], {});
    const auto folders = stageFolders(profile);
    // The index starts again on each display: the second folder reads 0 because it is the first
    // desktop of "B".
    EXPECT_EQ(summarise(folders), (std::vector<FolderSummary>{{first[0].id, 0, true, false}, {second[0].id, 0, true, false}}));
    EXPECT_EQ(folders[1].display.displayIdentifier, "B");
}

TEST(WorkspaceStageFolders, FullModeListsEveryRegularDesktopAndFullScreenOnesWithWindows) {
    auto profile = emptyProfile();
    profile.restoreMode = WorkspaceRestoreMode::full;
    const auto desktops = addDisplay(profile, "A", 3, 2);
    // Index 4 is the second full-screen desktop; the first one, at 3, stays without windows.
    place(profile, desktops[4], {window("com.app.video", true)});
    // A relationship naming a layout that is not there: an empty folder in full mode.
    profile.bindingRelationships.push_back({Foundation::UUID(), desktops[1].id});
    // The empty full-screen desktop is left out even in full mode. The one with a window reads
    // index 0, so neither the three regular desktops nor the omitted full-screen one before it is
    // counted.
    EXPECT_EQ(summarise(stageFolders(profile)),
              (std::vector<FolderSummary>{{desktops[0].id, 0, false, false},
                                          {desktops[1].id, 1, false, false},
                                          {desktops[2].id, 2, false, false},
                                          {desktops[4].id, 0, true, true}}));

    // In the same profile no regular desktop has a window, so partial mode drops all three and
    // keeps the full-screen one with its index unchanged.
    profile.restoreMode = WorkspaceRestoreMode::partial;
    EXPECT_EQ(summarise(stageFolders(profile)), (std::vector<FolderSummary>{{desktops[4].id, 0, true, true}}));
}

TEST(WorkspaceStageFolders, DesktopLabels) {
    WorkspaceStageFolder folder;
    // The index counts from zero and the label from one, so 2 reads "Desktop 3".
    folder.desktopIndex = 2;
    EXPECT_EQ(stageFolderDesktopLabel(folder), "Desktop 3");
    // The index is still 2, but the full-screen flag takes precedence over it.
    folder.isFullScreen = true;
    EXPECT_EQ(stageFolderDesktopLabel(folder), "Full Screen");
}

TEST(WorkspaceStageFolders, IconWindowsTable) {
    // Each letter is the application of one window. At most four icons are picked: first one
    // window of each application, larger groups first, then further windows starting from the
    // largest group. "AABABA" has four A and two B, so A and B come first and the two places left
    // both go to A: "ABAA".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"A", "A"},
        {"AA", "AA"},
        {"ABC", "ABC"},
        {"AAAA", "AAAA"},
        {"ABCDE", "ABCD"},
        {"AABABA", "ABAA"},
        // Equal-sized groups keep the order of first appearance.
        {"ABBAC", "ABCA"},
        {"BAABC", "BACB"},
        // Windows without an identifier share one key.
        {"__A__", "_A__"},
    };
    for (const auto& [recorded, expected] : cases) {
        std::vector<AXWindowSnapshot> windows;
        for (char application : recorded) {
            windows.push_back(window(application == '_' ? "" : std::string("com.app.") + application));
            windows.back().uuid = Foundation::UUID();
        }
        std::string icons;
        // Turns the picked windows back into letters: the last character of the identifier, or '_'
        // when it is empty.
        for (const auto& icon : stageFolderIconWindows(windows)) {
            const auto identifier = icon.bundleIdentifier();
            icons += identifier.empty() ? '_' : identifier.back();
        }
        EXPECT_EQ(icons, expected) << recorded;
    }
}

TEST(WorkspaceStageFolders, IconWindowsKeepTheRecordedWindowsOfEachApplicationInOrder) {
    std::vector<AXWindowSnapshot> windows;
    for (char application : std::string("AABABA")) {
        windows.push_back(window(std::string("com.app.") + application));
    }
    const auto icons = stageFolderIconWindows(windows);
    // Stops the test here on a wrong size, as the checks below index four elements.
    ASSERT_EQ(icons.size(), 4u);
    // A stands at 0, 1, 3 and 5, B at 2 and 4. The first of each gives 0 and 2, then A supplies
    // its next two, 1 and 3.
    EXPECT_EQ(icons[0].uuid, windows[0].uuid);
    EXPECT_EQ(icons[1].uuid, windows[2].uuid);
    EXPECT_EQ(icons[2].uuid, windows[1].uuid);
    EXPECT_EQ(icons[3].uuid, windows[3].uuid);
}

TEST(WorkspaceStageFolders, IconLayoutSnapsToDevicePixels) {
    // A side of 60 less 5 on both edges leaves 50, of which a lone icon takes 40.
    const auto single = stageFolderIconLayout(1, 60, 5, 2, 2);
    EXPECT_EQ(single.innerSide, 50);
    EXPECT_EQ(single.iconSide, 40);
    // From two icons on there are two columns with a space of 2 between them: (50 − 2) / 2 = 24.
    // The third icon starts a second row.
    const auto three = stageFolderIconLayout(3, 60, 5, 2, 2);
    EXPECT_EQ(three.iconSide, 24);
    EXPECT_EQ(three.rows, (std::vector<std::vector<std::size_t>>{{0, 1}, {2}}));
    EXPECT_EQ(stageFolderIconLayout(2, 60, 5, 2, 2).rows, (std::vector<std::vector<std::size_t>>{{0, 1}}));
    // 50 pt folders of the card at scale 3: (40 − 2) / 2 = 19 pt, snapped to thirds.
    EXPECT_DOUBLE_EQ(stageFolderIconLayout(4, 50, 5, 2, 3).iconSide, 19);
    // 51 − 10 = 41 and (41 − 2) / 2 = 19.5, which is 58.5 device pixels at scale 3. It is rounded
    // down to 58, or 19.33 pt, so that the icons cannot outgrow the folder.
    EXPECT_DOUBLE_EQ(stageFolderIconLayout(4, 51, 5, 2, 3).iconSide, 19.333333333333332);
    // 8 − 10 would be negative; both sides stop at 0.
    const auto crushed = stageFolderIconLayout(4, 8, 5, 2, 2);
    EXPECT_EQ(crushed.innerSide, 0);
    EXPECT_EQ(crushed.iconSide, 0);
}

TEST(ProfileBriefSummary, WindowCountsOnlyAssignedLayouts) {
    // Each number is the window count of one layout; the assigned layouts get a desktop, the
    // unassigned ones get no relationship. In the last row 2 + 3 + 0 gives 5, and the 6 is
    // ignored. Zero takes the singular, "0 window".
    struct Case {
        const char* name;
        std::vector<int> assigned;
        std::vector<int> unassigned;
        std::int64_t count;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, {}, 0, "0 window"},
        {"only unassigned", {}, {4}, 0, "0 window"},
        {"one", {1}, {}, 1, "1 window"},
        {"two layouts and an empty one", {2, 3, 0}, {6}, 5, "5 windows"},
    };
    for (const auto& entry : cases) {
        auto profile = emptyProfile();
        const auto desktops = addDisplay(profile, "A", static_cast<int>(entry.assigned.size()));
        for (std::size_t index = 0; index < entry.assigned.size(); ++index) {
            // The windows are copies of a single one and share its uuid, so the count goes by
            // entries, not by distinct windows.
            place(profile, desktops[index], std::vector<AXWindowSnapshot>(entry.assigned[index], window("com.app.a")));
        }
        for (int windows : entry.unassigned) {
            profile.bindings.push_back(layout(display("A"), std::vector<AXWindowSnapshot>(windows, window("com.app.b"))));
        }
        const auto summary = ProfileBriefSummary::of(profile);
        EXPECT_EQ(summary.windowCount, entry.count) << entry.name;
        EXPECT_EQ(summary.windowCountText, entry.text) << entry.name;
    }
}

TEST(ProfileBriefSummary, SymbolColourMarkAndShortcut) {
    auto profile = emptyProfile();
    // With nothing set, the summary falls back to a placeholder symbol, a clear tint and an empty
    // shortcut text.
    auto bare = ProfileBriefSummary::of(profile);
    EXPECT_EQ(bare.symbolName, "plus.circle.dashed");
    EXPECT_EQ(bare.tintColor, SwiftUI::Color::clear());
    EXPECT_FALSE(bare.showsFullModeMark);
    EXPECT_EQ(bare.shortcutText, "");

    profile.sfsymbol = "star";
    profile.symbolColor = SwiftUI::Color::red();
    profile.restoreMode = WorkspaceRestoreMode::full;
    profile.shortcut = KeyboardShortcuts::Shortcut{0x00, 256};
    const auto dressed = ProfileBriefSummary::of(profile);
    EXPECT_EQ(dressed.symbolName, "star");
    EXPECT_EQ(dressed.tintColor, SwiftUI::Color::red());
    EXPECT_TRUE(dressed.showsFullModeMark);
    EXPECT_EQ(dressed.shortcutText, profile.shortcut->description());
    // Without this check, two empty texts would satisfy the comparison above.
    EXPECT_FALSE(dressed.shortcutText.empty());
}

} // namespace WorkspaceStageFoldersTests
