#include "Deskloom/MenuBar/DeskloomMenuBarRowModels.hpp"
#include "KeyboardShortcuts/Model/Shortcut.hpp"

#include <gtest/gtest.h>

namespace DeskloomMenuBarRowModelsTests {

using namespace Deskloom;
using Workspace::WorkspaceProfile;

WorkspaceProfile rowModelProfile(std::string name) {
    WorkspaceProfile profile;
    profile.name = std::move(name);
    return profile;
}

TEST(DeskloomMenuBarProfileRowModel, ShowsNameMarkBadgeAndTile) {
    const auto shortcut = KeyboardShortcuts::Shortcut::make(1, 256);
    struct Case {
        const char* name;
        std::function<void(WorkspaceProfile&)> edit;
        std::string title;
        std::string symbol;
        bool fullMark;
        std::optional<std::string> badge;
        std::optional<SwiftUI::Color> tile;
    };
    const std::vector<Case> cases{
        {"empty name", [](WorkspaceProfile& p) { p.name = ""; }, "Untitled Workspace", "plus.circle.dashed", false,
         std::nullopt, std::nullopt},
        {"spaces are a name", [](WorkspaceProfile& p) { p.name = "   "; }, "   ", "plus.circle.dashed", false,
         std::nullopt, std::nullopt},
        {"full restore, own symbol and colour",
         [](WorkspaceProfile& p) {
             p.restoreMode = Workspace::WorkspaceRestoreMode::full;
             p.sfsymbol = "star";
             p.symbolColor = SwiftUI::Color::red();
         },
         "Work", "star", true, std::nullopt, SwiftUI::Color::red()},
        {"shortcut badge", [&](WorkspaceProfile& p) { p.shortcut = shortcut; }, "Work", "plus.circle.dashed", false,
         shortcut.description(), std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto profile = rowModelProfile("Work");
        test.edit(profile);
        auto model = DeskloomMenuBarProfileRowModel::make(profile, false, std::nullopt);
        EXPECT_EQ(model.title, test.title);
        EXPECT_EQ(model.symbolName, test.symbol);
        EXPECT_EQ(model.showsFullRestoreMark, test.fullMark);
        EXPECT_EQ(model.badgeText, test.badge);
        EXPECT_EQ(model.tileColor, test.tile);
        EXPECT_TRUE(model.isEnabled);
    }
}

TEST(DeskloomMenuBarProfileRowModel, DuringARestoreEveryRowIsDisabledAndOnlyTheRestoringOneMarked) {
    auto first = rowModelProfile("First");
    auto second = rowModelProfile("Second");
    struct Case {
        const char* name;
        bool running;
        std::optional<Foundation::UUID> restoring;
        bool enabled;
        bool firstMarked;
        bool secondMarked;
    };
    const std::vector<Case> cases{
        {"idle", false, std::nullopt, true, false, false},
        {"restoring the first", true, first.id, false, true, false},
        {"running without a known profile", true, std::nullopt, false, false, false},
        {"a finished restore's profile left behind", false, second.id, true, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto a = DeskloomMenuBarProfileRowModel::make(first, test.running, test.restoring);
        auto b = DeskloomMenuBarProfileRowModel::make(second, test.running, test.restoring);
        EXPECT_EQ(a.isEnabled, test.enabled);
        EXPECT_EQ(b.isEnabled, test.enabled);
        EXPECT_EQ(a.isRestoring, test.firstMarked);
        EXPECT_EQ(b.isRestoring, test.secondMarked);
    }
}

TEST(DeskloomMenuBarStashRowModel, DetailAndAge) {
    Workspace::StashedWorkspace stash;
    stash.stashedAt = Foundation::Date{10000};
    struct Case {
        const char* note;
        std::optional<std::string> detail;
    };
    const std::vector<Case> cases{
        {"\n  \nSecond line\nThird", "Second line"},
        {"First", "First"},
        {"  \n\t\n", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.note);
        stash.note = test.note;
        auto model = DeskloomMenuBarStashRowModel::make(stash, Foundation::Date{10059}, false);
        EXPECT_EQ(model.detail, test.detail.value_or(stash.summaryText()));
    }
    EXPECT_EQ(DeskloomMenuBarStashRowModel::make(stash, Foundation::Date{10059}, false).age, "Just now");
    EXPECT_NE(DeskloomMenuBarStashRowModel::make(stash, Foundation::Date{10060}, false).age, "Just now");
    auto restoring = DeskloomMenuBarStashRowModel::make(stash, Foundation::Date{10060}, true);
    EXPECT_TRUE(restoring.isRestoring);
    EXPECT_FALSE(restoring.isEnabled);
}

TEST(DeskloomMenuBarListMetrics, ListHeightComesFromTheRows) {
    const std::vector<std::pair<std::size_t, double>> cases{{0, 80}, {1, 42}, {3, 126}, {10, 420}, {11, 420}, {40, 420}};
    for (const auto& [rows, height] : cases) {
        SCOPED_TRACE(rows);
        EXPECT_DOUBLE_EQ(DeskloomMenuBarListMetrics::listHeight(rows), height);
    }
}

TEST(DeskloomMenuBarViewModel, StashShortcutTextFollowsThePreference) {
    DeskloomPreference preference;
    EXPECT_EQ(DeskloomMenuBarViewModel::stashShortcutTextFor(preference), std::nullopt);
    const auto shortcut = KeyboardShortcuts::Shortcut::make(1, 256 | 2048);
    preference.stash.stashShortcut = shortcut;
    EXPECT_EQ(DeskloomMenuBarViewModel::stashShortcutTextFor(preference), shortcut.description());
}

} // namespace DeskloomMenuBarRowModelsTests
