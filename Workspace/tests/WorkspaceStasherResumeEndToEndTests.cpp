#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/Foundation/Files/FileManager.hpp"
#include "Workspace/tests/EntryRestoreTesting.hpp"
#include "Workspace/tests/StashTesting.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace WorkspaceStasherResumeEndToEndTests {

using namespace StashTesting;
using Concurrency::TestRuntime;

// Where a window stands: its display and the place of its desktop among that display's ordinary desktops.
using Placement = std::pair<Simulator::DisplayID, std::size_t>;

// A stash and its resume with nothing injected between the resume and the Mac: the restorer's own entry over the
// system runtime puts the windows back.
class WorkspaceStasherResumeEndToEnd : public StashMac {
protected:
    WorkspaceStasherResumeEndToEnd() {
        WorkspaceStasher::Configuration configuration;
        configuration.onShowReturnNote = [this](const std::string& note, Foundation::Date,
                                                std::optional<std::string> display) {
            notes.emplace_back(note, display.value_or("<none>"));
        };
        stasher = makeStasher(std::move(configuration));
    }

    WorkspaceStashResult stash(StashExecutionOptions options) {
        return TestRuntime::run([&]() -> Task<WorkspaceStashResult> {
            auto stashing = stasher->performStash(options);
            co_return co_await std::move(stashing);
        });
    }
    WorkspaceRestoreResult resume() {
        return TestRuntime::run([&]() -> Task<WorkspaceRestoreResult> {
            auto resuming = stasher->resumeStash(nullptr);
            co_return co_await std::move(resuming);
        });
    }
    std::optional<Placement> placementOf(const std::string& title) const {
        auto id = window(title);
        auto spaces = machine->spacesOfWindow(id, false);
        if (!spaces || spaces->size() != 1) {
            return std::nullopt;
        }
        for (const auto& display : machine->displays()) {
            auto desktops = desktopsOf(display.id);
            for (std::size_t index = 0; index < desktops.size(); ++index) {
                if (spaceNamed(desktops[index]) == spaces->front()) {
                    return Placement{display.id, index};
                }
            }
        }
        return std::nullopt;
    }
    std::map<std::string, std::optional<Placement>> placements(const std::vector<std::string>& titles) const {
        std::map<std::string, std::optional<Placement>> found;
        for (const auto& title : titles) {
            found[title] = placementOf(title);
        }
        return found;
    }

    const std::vector<std::string> stashedTitles{"Editor A1", "Editor A2", "Editor B1", "Viewer A3", "Stubborn B2"};
    EntryRestoreTesting::EntryRestoreSettings settings{*machine};
    std::shared_ptr<Workspace::WorkspaceStasher> stasher;
    std::vector<std::pair<std::string, std::string>> notes;
};

// Stashed with every application left running: the screen shrinks to one desktop a display, and the resume
// brings the desktops back with each window on its own, then forgets the stash.
TEST_F(WorkspaceStasherResumeEndToEnd, TheStashedWindowsComeBackOnTheirDesktops) {
    auto before = placements(stashedTitles);
    std::map<std::string, CGRect> framesBefore;
    for (const auto& title : stashedTitles) {
        framesBefore[title] = machine->window(window(title))->bounds;
    }
    stash(StashExecutionOptions{{}, true, "  Back soon \n"});
    ASSERT_EQ(desktopsOf(1).size(), 1u);
    ASSERT_EQ(desktopsOf(2).size(), 1u);
    ASSERT_NE(placements(stashedTitles), before);

    RestorerNotifications notifications(store->restorer().get());
    auto result = resume();

    EXPECT_EQ(result.status, WorkspaceRestoreResultStatus::completed);
    EXPECT_TRUE(result.errorIssues().empty());
    EXPECT_TRUE(result.warningIssues().empty());
    EXPECT_EQ(desktopsOf(1).size(), 3u);
    EXPECT_EQ(desktopsOf(2).size(), 2u);
    EXPECT_EQ(placements(stashedTitles), before);
    for (const auto& title : stashedTitles) {
        SCOPED_TRACE(title);
        EXPECT_TRUE(CGRectEqualToRect(machine->window(window(title))->bounds, framesBefore[title]));
    }
    EXPECT_EQ(notifications.willBegin, 1);
    EXPECT_EQ(notifications.didFinish, 1);
    EXPECT_FALSE(store->restorer()->isRestoring());
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);
    EXPECT_FALSE(Foundation::FileManager::defaultManager().fileExists(stashURL));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].first, "Back soon");
}

// An application quit by the stash is launched again by the resume, and its window goes back to its desktop.
TEST_F(WorkspaceStasherResumeEndToEnd, AQuitApplicationIsLaunchedAgainOntoItsDesktop) {
    auto result = stash(StashExecutionOptions{{"com.example.viewer"}, true, ""});
    ASSERT_TRUE(result.stillRunningBundleIdentifiers.empty());
    ASSERT_FALSE(machine->processForBundleIdentifier("com.example.viewer"));

    auto resumed = resume();

    EXPECT_EQ(resumed.status, WorkspaceRestoreResultStatus::completed);
    EXPECT_TRUE(machine->processForBundleIdentifier("com.example.viewer"));
    EXPECT_EQ(placementOf("Viewer A3"), (Placement{1, 2}));
    EXPECT_EQ(placementOf("Editor A2"), (Placement{1, 1}));
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);
}

// The external display is gone by the time of the resume: its desktops follow the built-in display's own, with
// their windows.
TEST_F(WorkspaceStasherResumeEndToEnd, AnOfflineDisplaysDesktopsFollowTheMainDisplaysOwn) {
    stash(StashExecutionOptions{{}, true, ""});
    machine->disconnectDisplay(2);
    provider->configuration.mergeOfflineDisplaysToMain = true;

    auto result = resume();

    EXPECT_EQ(result.status, WorkspaceRestoreResultStatus::completed);
    EXPECT_EQ(desktopsOf(1).size(), 5u);
    std::map<std::string, std::optional<Placement>> expected{
        {"Editor A1", Placement{1, 0}}, {"Editor A2", Placement{1, 1}}, {"Viewer A3", Placement{1, 2}},
        {"Editor B1", Placement{1, 3}}, {"Stubborn B2", Placement{1, 4}}};
    EXPECT_EQ(placements(stashedTitles), expected);
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);
}

// The external display is unplugged once the resume's restore has begun: the restore reads partly done, with the
// absent display's warning only, and none of that display's windows came back. The stash and its file stay, the user
// is told which display's windows are still in the stash, and a second resume once the display is back restores
// the rest and only then forgets the stash.
TEST_F(WorkspaceStasherResumeEndToEnd, ADisplayUnpluggedDuringTheResumeKeepsTheStashForTheNextOne) {
    auto before = placements(stashedTitles);
    stash(StashExecutionOptions{{}, true, "Back soon"});
    auto external = *machine->display(2);
    provider->onBegin = [&] { machine->disconnectDisplay(2); };

    auto first = resume();

    EXPECT_EQ(first.status, WorkspaceRestoreResultStatus::partiallyCompleted);
    EXPECT_TRUE(first.errorIssues().empty());
    ASSERT_EQ(first.warningIssues().size(), 1u);
    EXPECT_EQ(first.warningIssues()[0].code, WorkspaceRestoreIssueCode::targetScreenNotFound);
    EXPECT_TRUE(Foundation::FileManager::defaultManager().fileExists(stashURL));
    ASSERT_TRUE(store->stashedWorkspace());
    Concurrency::MainActor::shared().drain();
    ASSERT_EQ(presenter->alerts().size(), 1u);
    const auto& alert = *presenter->alerts()[0].alert;
    EXPECT_EQ(alert.messageText(), "Stash Kept");
    EXPECT_NE(alert.informativeText().find("(External)"), std::string::npos) << alert.informativeText();
    presenter->alerts()[0].alert->respond(NSAlertFirstButtonReturn);
    // The note is still shown: the windows that could come back did.
    ASSERT_EQ(notes.size(), 1u);

    provider->onBegin = {};
    Simulator::DisplaySpec spec;
    spec.id = external.id;
    spec.uuid = external.uuid;
    spec.name = external.name;
    spec.bounds = external.bounds;
    machine->connectDisplay(spec);
    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::seconds(2)); });

    auto second = resume();

    EXPECT_EQ(second.status, WorkspaceRestoreResultStatus::completed);
    EXPECT_TRUE(second.issues().empty());
    EXPECT_EQ(placements(stashedTitles), before);
    EXPECT_EQ(store->stashedWorkspace(), std::nullopt);
    EXPECT_FALSE(Foundation::FileManager::defaultManager().fileExists(stashURL));
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(presenter->alerts().size(), 1u);
}

} // namespace WorkspaceStasherResumeEndToEndTests
