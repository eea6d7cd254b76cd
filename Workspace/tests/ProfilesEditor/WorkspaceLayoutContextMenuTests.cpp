#include "Workspace/ProfilesEditor/WorkspaceLayoutContextMenu.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

namespace WorkspaceLayoutContextMenuTests {

using namespace Workspace;
using namespace WorkspaceTesting;
using Entry = WorkspaceLayoutMenuEntry;
using Foundation::UUID;

// A display with a regular, a full-screen and a regular desktop; layouts: `onFirst` on the first desktop,
// `onSecond` on the second regular one, `pooled` and `fullScreen` unassigned, and `empty` without windows.
struct MenuProfile {
    WorkspaceProfile profile = emptyProfile();
    std::shared_ptr<WorkspaceProfile> storage;
    int writes = 0;
    TargetDesktop first, full, second;
    UUID onFirst, onSecond, pooled, fullScreen, empty;

    MenuProfile() {
        auto screen = display("DISPLAY-A");
        first = *profile.addDesktop(screen);
        full = *profile.addFullScreenDesktop(screen);
        second = *profile.addDesktop(screen);
        profile.displays[0].desktops = {first, full, second};
        profile.bindings = {layout(screen, {window("com.example.editor"), window("com.example.editor")}),
                            layout(screen, {window("com.example.mail")}), layout(screen, {window("com.example.notes")}),
                            layout(screen, {window("com.example.player", true)}), layout(screen, {})};
        onFirst = profile.bindings[0].id;
        onSecond = profile.bindings[1].id;
        pooled = profile.bindings[2].id;
        fullScreen = profile.bindings[3].id;
        empty = profile.bindings[4].id;
        profile.assign(onFirst, first.id);
        profile.assign(onSecond, second.id);
        storage = std::make_shared<WorkspaceProfile>(profile);
    }
    SwiftUI::Binding<WorkspaceProfile> binding() {
        return SwiftUI::Binding<WorkspaceProfile>([this] { return *storage; },
                                                  [this](WorkspaceProfile edited) {
                                                      ++writes;
                                                      *storage = std::move(edited);
                                                  });
    }
    WorkspaceLayoutContextMenu menu(std::set<UUID> ids, std::function<void()> update = {}) {
        return WorkspaceLayoutContextMenu(binding(), std::move(ids), std::move(update));
    }
};

std::vector<std::string> titles(const std::vector<Entry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) {
        result.push_back(entry.kind == Entry::Kind::divider ? "—" : entry.title);
    }
    return result;
}

const Entry* find(const std::vector<Entry>& entries, const std::string& title) {
    for (const auto& entry : entries) {
        if (entry.title == title) {
            return &entry;
        }
    }
    return nullptr;
}

TEST(WorkspaceLayoutContextMenu, EntriesAndTitles) {
    MenuProfile fixture;
    auto updates = 0;
    struct Case {
        const char* name;
        UUID layout;
        bool withUpdate;
        std::vector<std::string> entries;
        std::vector<std::string> moveTo;
        std::vector<bool> enabled;
    };
    const Case cases[] = {
        {"an assigned layout", fixture.onFirst, true,
         {"Update...", "—", "Move To", "—", "Unassign", "Delete..."},
         {"DISPLAY-A name", "Desktop 1", "Desktop 2"},
         {true, false, true}},
        {"no update action", fixture.onSecond, false, {"Move To", "—", "Unassign", "Delete..."},
         {"DISPLAY-A name", "Desktop 1", "Desktop 2"}, {true, true, false}},
        {"a pooled layout", fixture.pooled, true, {"Move To", "—", "Delete..."},
         {"DISPLAY-A name", "Desktop 1", "Desktop 2"}, {true, true, true}},
        {"a full-screen layout", fixture.fullScreen, true, {"Move To", "—", "Delete..."},
         {"DISPLAY-A name", "Full Screen"}, {true, true}},
        {"a layout without windows counts as regular", fixture.empty, true, {"Move To", "—", "Delete..."},
         {"DISPLAY-A name", "Desktop 1", "Desktop 2"}, {true, true, true}},
    };
    for (const auto& c : cases) {
        auto menu = fixture.menu({c.layout}, c.withUpdate ? std::function<void()>([&] { ++updates; }) : nullptr);
        auto entries = menu.entries();
        EXPECT_EQ(titles(entries), c.entries) << c.name;
        const auto* moveTo = find(entries, "Move To");
        ASSERT_TRUE(moveTo) << c.name;
        EXPECT_EQ(titles(moveTo->children), c.moveTo) << c.name;
        std::vector<bool> enabled;
        for (const auto& child : moveTo->children) {
            enabled.push_back(child.isEnabled);
        }
        EXPECT_EQ(enabled, c.enabled) << c.name;
        EXPECT_TRUE(find(entries, "Delete...")->isDestructive) << c.name;
    }

    // Two full-screen desktops are numbered. A display listing nothing has no section, but the submenu stays.
    fixture.storage->addFullScreenDesktop(display("DISPLAY-A"));
    auto twoFull = fixture.menu({fixture.fullScreen}).entries();
    EXPECT_EQ(titles(find(twoFull, "Move To")->children),
              (std::vector<std::string>{"DISPLAY-A name", "Full Screen 1", "Full Screen 2"}));
    fixture.storage->displays.clear();
    EXPECT_TRUE(find(fixture.menu({fixture.pooled}).entries(), "Move To")->children.empty());
    EXPECT_TRUE(fixture.menu({}).entries().empty());
}

TEST(WorkspaceLayoutContextMenu, MoveAndUnassign) {
    struct Case {
        const char* name;
        bool fromPool;
    };
    for (const auto& c : {Case{"an assigned layout swaps", false}, Case{"a pooled layout sends the occupant to the pool", true}}) {
        MenuProfile fixture;
        auto moved = c.fromPool ? fixture.pooled : fixture.onFirst;
        auto entries = fixture.menu({moved}).entries();
        find(find(entries, "Move To")->children, "Desktop 2")->action();
        EXPECT_EQ(fixture.writes, 1) << c.name;
        EXPECT_EQ(fixture.storage->targetDesktop(moved)->id, fixture.second.id) << c.name;
        auto occupant = fixture.storage->targetDesktop(fixture.onSecond);
        if (c.fromPool) {
            EXPECT_FALSE(occupant) << c.name;
        } else {
            EXPECT_EQ(occupant->id, fixture.first.id) << c.name;
        }
    }

    MenuProfile fixture;
    find(fixture.menu({fixture.onFirst}).entries(), "Unassign")->action();
    auto pool = fixture.storage->unassignedBindings();
    ASSERT_FALSE(pool.empty());
    EXPECT_EQ(pool.back().id, fixture.onFirst) << "last in the pool, after the layouts unassigned before it";
    EXPECT_EQ(fixture.storage->bindings.back().id, fixture.onFirst);
}

TEST(WorkspaceLayoutContextMenu, DeletionIsOneWrite) {
    MenuProfile fixture;
    fixture.storage->focusWindowID = fixture.profile.bindings[0].windows[0].uuid;
    auto selection = fixture.menu({fixture.onFirst, fixture.pooled});
    auto entries = selection.entries();
    EXPECT_EQ(titles(entries), std::vector<std::string>{"Delete..."});
    entries[0].action();
    EXPECT_TRUE(selection.isDeleteConfirmationPresented());
    EXPECT_EQ(selection.deleteConfirmationTitle(), "Delete layouts?");
    auto message = selection.deleteConfirmationMessage();
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    selection.confirmPendingDelete();
    EXPECT_EQ(fixture.writes, 1) << "layouts, relationships and focus window go together";
    EXPECT_EQ(fixture.storage->bindings.size(), 3u);
    EXPECT_FALSE(fixture.storage->focusWindowID);
    for (const auto& relationship : fixture.storage->bindingRelationships) {
        EXPECT_NE(relationship.bindingID, fixture.onFirst);
    }

    // Deleting another layout keeps the focus window.
    MenuProfile other;
    other.storage->focusWindowID = other.profile.bindings[0].windows[0].uuid;
    auto single = other.menu({other.onSecond});
    find(single.entries(), "Delete...")->action();
    EXPECT_EQ(single.deleteConfirmationTitle(), "Delete layout?");
    EXPECT_EQ(single.deleteConfirmationMessage(), "com.example.mail");
    single.confirmPendingDelete();
    EXPECT_EQ(other.storage->focusWindowID, other.profile.bindings[0].windows[0].uuid);

    // Removed by other means while the alert was open: nothing to delete.
    MenuProfile gone;
    auto late = gone.menu({gone.pooled});
    late.requestDelete();
    gone.storage->bindings.erase(gone.storage->bindings.begin() + 2);
    EXPECT_EQ(late.deleteConfirmationTitle(), "Delete layout?");
    EXPECT_EQ(late.deleteConfirmationMessage(), "");
    late.confirmPendingDelete();
    EXPECT_EQ(gone.writes, 0);
}

TEST(WorkspaceLayoutContextMenu, MessageNamesApplications) {
    MenuProfile fixture;
    auto& editor = fixture.storage->bindings[0];
    editor.windows[1].appInfo = WindowTools::ApplicationInfo{-1, "", "", std::nullopt, std::nullopt};
    editor.windows.push_back(window("com.example.editor"));
    auto menu = fixture.menu({fixture.onFirst});
    menu.requestDelete();
    EXPECT_EQ(menu.deleteConfirmationMessage(), "com.example.editor\nUnknown application");
}

} // namespace WorkspaceLayoutContextMenuTests
