/*
 * Builds a profile with four desktops and checks the window groups from which a focus window is
 * chosen. The groups are computed from the profile: a desktop leads through its relationship to a
 * layout, and the layout's windows are offered unless they are minimised or their application is
 * hidden. Choosing a window gives a profile with a stored focus window, and the selection is then
 * worked out from that profile and a list of groups. Groups are a result of the moment, so they
 * have to be computed again after the profile changes.
 */
#include "Workspace/Manage/FocusWindowGroups.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace FocusWindowGroupsTests {

using namespace WorkspaceTesting;
using Workspace::FocusWindowGroups;

// A profile on one display: regular, full screen, regular, full screen desktops, each with a layout.
struct Fixture {
    WorkspaceProfile profile = emptyProfile("Focus");
    // The desktop identifiers in the order they were added; the size of this list also numbers the
    // windows.
    std::vector<Foundation::UUID> desktops;

    explicit Fixture(const std::string& identifier = "DISPLAY-A") {
        auto screen = display(identifier);
        TargetDisplay target{screen, {}};
        // The kinds alternate so that counting by kind differs from counting by position: the
        // third desktop is "Desktop 2", not "Desktop 3".
        for (bool fullScreen : {false, true, false, true}) {
            TargetDesktop desktop;
            desktop.display = screen;
            desktop.isFullScreen = fullScreen;
            target.desktops.push_back(desktop);
            desktops.push_back(desktop.id);
            // The desktop's id is already in the list, so the size counts it and the windows run
            // from com.example.app1 to com.example.app4.
            auto binding = layout(screen, {window("com.example.app" + std::to_string(desktops.size()), fullScreen)});
            // The link goes by the two ids; without it the layout is in the profile but belongs to
            // no desktop, and the group disappears.
            profile.bindingRelationships.push_back({binding.id, desktop.id});
            profile.bindings.push_back(binding);
        }
        // The target is added once its desktops are complete, because push_back copies it.
        profile.displays.push_back(target);
    }
};

std::vector<std::string> titles(const std::vector<Workspace::FocusWindowGroup>& groups) {
    std::vector<std::string> result;
    for (const auto& group : groups) {
        result.push_back(group.title);
    }
    return result;
}

TEST(FocusWindowGroups, DesktopsAreNumberedByKind) {
    Fixture fixture;
    EXPECT_EQ(titles(FocusWindowGroups::of(fixture.profile)),
              (std::vector<std::string>{"DISPLAY-A name - Desktop 1", "DISPLAY-A name - Full Screen 1",
                                        "DISPLAY-A name - Desktop 2", "DISPLAY-A name - Full Screen 2"}));
    // One full-screen desktop carries no number.
    auto& desktops = fixture.profile.displays[0].desktops;
    // This removes the second full-screen desktop. The first one stays at index 1, between the two
    // regular desktops, and loses its number.
    desktops.pop_back();
    EXPECT_EQ(titles(FocusWindowGroups::of(fixture.profile))[1], "DISPLAY-A name - Full Screen");
}

TEST(FocusWindowGroups, DesktopsWithoutOfferableWindowsHaveNoSection) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> change;
        std::size_t groups;
    };
    // Each change touches the first desktop's relationship, layout or single window, so 4 groups
    // become 3. The last case changes nothing and shows that the fixture itself yields 4.
    const std::vector<Case> cases = {
        {"no relationship", [](Fixture& f) { f.profile.bindingRelationships.erase(f.profile.bindingRelationships.begin()); }, 3},
        {"a missing layout", [](Fixture& f) { f.profile.bindings.erase(f.profile.bindings.begin()); }, 3},
        {"minimised", [](Fixture& f) { f.profile.bindings[0].windows[0].isMinimized = true; }, 3},
        {"hidden application", [](Fixture& f) { f.profile.bindings[0].windows[0].appHidden = true; }, 3},
        {"all there", [](Fixture&) {}, 4},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh fixture for each case keeps one change from adding to the next.
        Fixture fixture;
        testCase.change(fixture);
        EXPECT_EQ(FocusWindowGroups::of(fixture.profile).size(), testCase.groups);
    }
}

TEST(FocusWindowGroups, ADisplayWithoutANameIsNamedByItsIdentifier) {
    Fixture fixture;
    for (auto* snapshot : {&fixture.profile.displays[0].display}) {
        snapshot->name = "";
    }
    EXPECT_EQ(FocusWindowGroups::of(fixture.profile).front().title, "DISPLAY-A - Desktop 1");
}

TEST(FocusWindowGroups, TheSelectionShowsOnlyOfferedWindows) {
    Fixture fixture;
    auto groups = FocusWindowGroups::of(fixture.profile);
    const auto offered = fixture.profile.bindings[0].windows[0].uuid;
    // No focus window is stored yet, so nothing is selected although windows are offered.
    EXPECT_EQ(FocusWindowGroups::selection(fixture.profile, groups), std::nullopt);
    auto chosen = FocusWindowGroups::choosing(fixture.profile, offered);
    EXPECT_EQ(FocusWindowGroups::selection(chosen, groups), offered);
    // A minimised focus window shows as "(Last Focus)", and the stored value stays.
    chosen.bindings[0].windows[0].isMinimized = true;
    // The groups are computed again from the changed profile; the earlier list would still offer
    // the window.
    EXPECT_EQ(FocusWindowGroups::selection(chosen, FocusWindowGroups::of(chosen)), std::nullopt);
    EXPECT_EQ(chosen.focusWindowID, offered);
    EXPECT_EQ(FocusWindowGroups::choosing(chosen, std::nullopt).focusWindowID, std::nullopt);
}

TEST(FocusWindowGroups, ItemsAreTitledByApplication) {
    auto named = window("com.example.editor");
    named.appInfo.localizedName = "Editor";
    EXPECT_EQ(FocusWindowGroups::itemTitle(named), "Editor");
    // An empty name counts as no name, and the title falls back to the bundle identifier.
    named.appInfo.localizedName = "";
    EXPECT_EQ(FocusWindowGroups::itemTitle(named), "com.example.editor");
}

} // namespace FocusWindowGroupsTests
