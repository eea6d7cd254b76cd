#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/tests/RestoreEndToEndTesting.hpp"
#include "Workspace/tests/RestoreExecutionTesting.hpp"
#include "WindowTools/SkyLight/SpaceSwitching.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>

namespace WorkspaceRestoreEndToEndTests {

using namespace RestoreEndToEndTesting;

// A saved window with the title of the live window it was recorded from.
struct SavedWindow {
    std::string title;
    AXWindowSnapshot snapshot;
    std::string desktopUUID;
    std::string displayIdentifier;
    CGRect recordedBounds{};
    // Among its display's ordinary desktops; -1 on a full-screen Space.
    std::int64_t desktopIndex = -1;
};

class WorkspaceRestoreEndToEnd : public EndToEndMac {
protected:
    // Records every desktop and remembers, per saved window, the live window and where it stood.
    void record(WorkspaceRestoreMode mode) {
        profile = recordAll(mode);
        auto mappings = registry->windowIDs(profile.id);
        for (const auto& binding : profile.bindings) {
            for (const auto& window : binding.windows) {
                auto id = mappings.at(window.uuid);
                auto live = *machine->window(id);
                auto desktop = live.spaces.empty() ? std::string() : machine->space(*live.spaces.begin())->uuid;
                saved[live.title] = SavedWindow{live.title, window, desktop,
                                                binding.displaySnapshot.displayIdentifier, live.bounds,
                                                ordinaryDesktopIndex(desktop)};
            }
        }
    }
    std::int64_t ordinaryDesktopIndex(const std::string& spaceUUID) const {
        for (const auto& display : machine->displays()) {
            std::int64_t index = 0;
            for (const auto& space : machine->spaces(display.id)) {
                if (space.type != Simulator::ordinarySpaceType) {
                    continue;
                }
                if (space.uuid == spaceUUID) {
                    return index;
                }
                ++index;
            }
        }
        return -1;
    }
    bool desktopExists(const std::string& spaceUUID) const {
        for (const auto& display : machine->displays()) {
            for (const auto& space : machine->spaces(display.id)) {
                if (space.uuid == spaceUUID) {
                    return true;
                }
            }
        }
        return false;
    }
    // The desktop a saved window belongs on after the restore: its recorded one, or the one the restore made in
    // its place.
    std::string expectedDesktop(const WorkspaceRestoreResult& result, const SavedWindow& window) const {
        if (desktopExists(window.desktopUUID)) {
            return window.desktopUUID;
        }
        for (const auto& desktop : result.desktops) {
            if (desktop.displayIdentifier == window.displayIdentifier && desktop.index == window.desktopIndex) {
                return desktop.targetSpaceUUID.value_or("");
            }
        }
        return "";
    }
    Simulator::PID pidOf(const std::string& name) const { return *machine->processForBundleIdentifier(e2eBundle(name)); }

    void dump(const Run& run) const {
        if (run.failure) {
            try {
                std::rethrow_exception(run.failure);
            } catch (const std::exception& error) {
                std::cout << "FAILED " << error.what() << "\n";
            }
        }
        if (!run.result) {
            return;
        }
        std::cout << "status " << rawValue(run.result->status) << " elapsed "
                  << std::chrono::duration<double>(run.elapsed).count() << "\n";
        for (const auto& display : run.result->displays) {
            std::cout << "display " << display.displayIdentifier << " " << rawValue(display.status) << " created "
                      << display.createdDesktopCount << " deleted " << display.deletedDesktopCount << "\n";
        }
        for (const auto& desktop : run.result->desktops) {
            std::cout << "desktop " << desktop.displayIdentifier << "/" << desktop.index << " "
                      << desktop.targetSpaceUUID.value_or("-") << " " << rawValue(desktop.status) << "\n";
        }
        for (const auto& issue : run.result->issues()) {
            std::string title = "-";
            for (const auto& [name, window] : saved) {
                if (issue.snapshotUUID == window.snapshot.uuid) {
                    title = name;
                }
            }
            std::cout << "issue " << title << " " << rawValue(issue.code) << " " << rawValue(issue.severity) << " "
                      << rawValue(issue.outcome) << " " << issue.displayIdentifier.value_or("") << " "
                      << issue.detail.value_or("") << "\n";
        }
        for (const auto& [title, window] : saved) {
            auto id = registry->windowID(profile.id, window.snapshot.uuid);
            auto end = id ? windowEnd(*id) : std::nullopt;
            std::cout << "window " << title << " saved " << window.desktopUUID << " " << window.recordedBounds.origin.x
                      << "," << window.recordedBounds.origin.y << " " << window.recordedBounds.size.width << "x"
                      << window.recordedBounds.size.height;
            if (end) {
                std::cout << " now " << end->display << " " << end->desktop << " " << end->frame.origin.x << ","
                          << end->frame.origin.y << " " << end->frame.size.width << "x" << end->frame.size.height
                          << (end->minimized ? " min" : "") << (end->fullScreen ? " full" : "");
            }
            std::cout << "\n";
        }
    }

    // Whether the saved window's live window stands on its recorded desktop, within 2 points of its frame, not
    // minimised.
    bool isBack(const std::string& title) const {
        const auto& window = saved.at(title);
        auto id = registry->windowID(profile.id, window.snapshot.uuid);
        auto end = id ? windowEnd(*id) : std::nullopt;
        return end && isAt(*end, window);
    }
    static bool isAt(const WindowEnd& end, const SavedWindow& window) {
        auto near = [](double a, double b) { return std::abs(a - b) < 2; };
        return end.desktop == window.desktopUUID && !end.minimized &&
               near(end.frame.origin.x, window.recordedBounds.origin.x) &&
               near(end.frame.origin.y, window.recordedBounds.origin.y) &&
               near(end.frame.size.width, window.recordedBounds.size.width) &&
               near(end.frame.size.height, window.recordedBounds.size.height);
    }
    std::vector<WorkspaceRestoreIssue> issuesOf(const WorkspaceRestoreResult& result, const std::string& title) const {
        std::vector<WorkspaceRestoreIssue> found;
        for (const auto& issue : result.issues()) {
            if (issue.snapshotUUID == saved.at(title).snapshot.uuid) {
                found.push_back(issue);
            }
        }
        return found;
    }
    void dumpOnFailure(const Run& run) const {
        if (::testing::Test::HasFailure()) {
            dump(run);
        }
    }

    WorkspaceProfile profile;
    std::map<std::string, SavedWindow> saved;
};

// Recorded in full, then windows moved, one minimised and two of templated applications closed: the restore
// puts every window back on its desktop in its frame, opens the closed ones again through their templates, and
// keeps the registry's claims for exactly the restored windows. It ends as the user sees it: the profile's focus
// window in front, each other display back on the desktop it showed before, one announcement of the start and one
// of the end, and the progress finished.
TEST_F(WorkspaceRestoreEndToEnd, AFullRestoreBringsEveryWindowBack) {
    record(WorkspaceRestoreMode::full);
    EXPECT_EQ(saved.size(), 59U);
    // The user chose a window of the second display to be focused.
    profile.focusWindowID = saved.at("Mail 2").snapshot.uuid;
    store->saveProfile(profile);
    machine->closeWindow(window("Editor 2"));
    machine->closeWindow(window("Browser 3"));
    machine->setWindowBounds(window("Terminal 2"), CGRectMake(300, 300, 500, 300));
    machine->setWindowBounds(window("Slides 1"), CGRectMake(4500, 400, 600, 420));
    machine->setWindowMinimized(window("Sheets 1"), true);
    std::map<Simulator::DisplayID, std::optional<Simulator::SpaceID>> shownBefore;
    for (const auto& display : machine->displays()) {
        shownBefore[display.id] = machine->currentSpace(display.id);
    }
    int willBegin = 0;
    int didFinish = 0;
    std::optional<WorkspaceRestoreProgress::Phase> phaseAtFinish;
    auto& center = Foundation::NotificationCenter::defaultCenter();
    std::vector<Foundation::NotificationCenter::ObserverToken> tokens{
        center.addObserver(std::string(WorkspaceRestorer::willBeginNotification), restorer.get(),
                           [&](const Foundation::Notification&) { ++willBegin; }),
        center.addObserver(std::string(WorkspaceRestorer::didFinishNotification), restorer.get(),
                           [&](const Foundation::Notification&) {
                               ++didFinish;
                               if (const auto& activity = restorer->currentRestore()) {
                                   phaseAtFinish = activity->progress->phase();
                               }
                           }),
    };
    auto run = restore(profile);
    for (const auto& token : tokens) {
        center.removeObserver(token);
    }
    EXPECT_EQ(willBegin, 1);
    EXPECT_EQ(didFinish, 1);
    EXPECT_EQ(phaseAtFinish, WorkspaceRestoreProgress::Phase::finished);
    auto focus = registry->windowID(profile.id, *profile.focusWindowID);
    ASSERT_TRUE(focus);
    auto focusWindow = *machine->window(*focus);
    EXPECT_EQ(machine->frontmostApplication(), focusWindow.owner);
    auto windows = machine->windowsFrontToBack();
    auto front = std::find_if(windows.begin(), windows.end(), [&](const Simulator::Window& candidate) {
        return candidate.owner == focusWindow.owner && !candidate.minimized;
    });
    ASSERT_NE(front, windows.end());
    EXPECT_EQ(front->id, *focus) << front->title;
    // The focus window's display shows its desktop; the first display showed "Photos 1" in full screen, which is
    // no desktop to go back to, so it shows its first desktop with windows; the third shows what it showed.
    ASSERT_EQ(focusWindow.spaces.size(), 1U);
    EXPECT_EQ(machine->space(*focusWindow.spaces.begin())->uuid, "E2E-D2-3");
    ASSERT_TRUE(shownBefore[1]);
    EXPECT_NE(machine->space(*shownBefore[1])->type, Simulator::ordinarySpaceType);
    std::map<Simulator::DisplayID, std::optional<Simulator::SpaceID>> shownAfter{
        {1, spaceNamed("E2E-D1-1")}, {2, *focusWindow.spaces.begin()}, {3, shownBefore[3]}};
    for (const auto& display : machine->displays()) {
        EXPECT_EQ(machine->currentSpace(display.id), shownAfter[display.id]) << display.id;
    }
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, WorkspaceRestoreResultStatus::completed);
    EXPECT_TRUE(run.result->errorIssues().empty());
    EXPECT_TRUE(run.result->warningIssues().empty());
    for (const auto& [title, window] : saved) {
        if (title != "Editor 2" && title != "Browser 3" && title != "Photos 1") {
            EXPECT_TRUE(isBack(title)) << title;
        }
    }
    auto photos = windowEnd(window("Photos 1"));
    ASSERT_TRUE(photos);
    EXPECT_TRUE(photos->fullScreen);
    // The closed windows come back as their applications' new windows, in the saved place.
    for (const auto& [closed, opened] : {std::pair{"Editor 2", "Editor new"}, std::pair{"Browser 3", "Browser new"}}) {
        auto windows = windowsTitled(opened);
        ASSERT_EQ(windows.size(), 1U) << opened;
        EXPECT_TRUE(isAt(*windowEnd(windows[0]), saved.at(closed))) << opened;
        EXPECT_EQ(registry->windowID(profile.id, saved.at(closed).snapshot.uuid), windows[0]);
    }
    std::set<CGWindowID> claimed;
    for (const auto& [uuid, id] : registry->windowIDs(profile.id)) {
        claimed.insert(id);
    }
    EXPECT_EQ(claimed, std::set<CGWindowID>(run.result->restoredWindowIDs.begin(), run.result->restoredWindowIDs.end()));
    EXPECT_EQ(companion->layoutSessionsBegun, 1);
    EXPECT_EQ(companion->layoutSessionsEnded, 1);
    EXPECT_EQ(companion->finishedOutcomes.size(), 1U);
    EXPECT_LT(run.elapsed, Concurrency::seconds(120));
    dumpOnFailure(run);
}

// How one window of the world ends a restore.
enum class End {
    back,          // on its desktop (or the one made in its place), within 2 pt of its frame, not minimised
    fullScreen,    // full screen on its display
    clamped,       // on its desktop at its place, at the largest size its application allows, without an issue
    absentDisplay, // its display is gone: no window issue; its desktop carries the display's warning
    notRecorded,   // minimised when the profile was recorded, so not in it: left alone
    issue,         // exactly one window issue, of this code, severity warning
};
struct WindowRow {
    const char* title;
    End end;
    WorkspaceRestoreIssueCode code = WorkspaceRestoreIssueCode::unexpectedFailure;
};

// Every window of the world and how it ends the disturbed restore of `WorkspaceRestoreEndToEndDisturbed`.
std::vector<WindowRow> disturbedWorldTable() {
    using Code = WorkspaceRestoreIssueCode;
    return {
        // Display 1 (desktops D1-1 to D1-4, then the full-screen Space of "Photos 1").
        {"Editor 1", End::back}, {"Browser 1", End::back}, {"Browser 3", End::back},
        {"Terminal 2", End::back}, // moved away
        {"Notes 2", End::back}, {"Notes 4", End::notRecorded}, {"Mail 1", End::back}, {"Mail 3", End::back},
        {"Chat 3", End::back}, {"Calendar 2", End::back}, {"Calendar 4", End::back},
        // The restore relaunches Music for "Music 2" first; the relaunch opens its windows by itself, and this one
        // takes the nearest of them.
        {"Music 4", End::back},
        {"Photos 1", End::fullScreen}, {"Photos 3", End::back}, {"Slides 2", End::back}, {"Slides 4", End::back},
        {"Preview 1", End::back}, {"Files 1", End::back}, {"Files 3", End::back},
        {"Clamp 2", End::clamped},                       // moved, and its application now clamps it
        {"Stall 2", End::issue, Code::applicationNotResponding}, // moved, and its application hangs
        {"Stall 4", End::back},
        // Display 2; its fourth desktop was removed and is made again.
        {"Editor 2", End::back}, {"Editor 4", End::back}, {"Browser 4", End::back}, {"Terminal 1", End::back},
        {"Terminal 3", End::back}, {"Mail 2", End::back}, {"Mail 4", End::back},
        {"Chat 1", End::issue, Code::bundleWindowNotFound}, // closed; Chat has no template
        {"Calendar 1", End::back}, {"Calendar 3", End::back},
        {"Music 2", End::back}, // the relaunched application's first window
        {"Photos 2", End::back}, {"Photos 4", End::back}, {"Sheets 1", End::back}, {"Sheets 3", End::back},
        {"Slides 3", End::back}, {"Preview 2", End::back}, {"Preview 4", End::back}, {"Files 4", End::back},
        {"Clamp 1", End::back}, {"Clamp 3", End::back},
        // Display 3, unplugged.
        {"Editor 3", End::absentDisplay}, {"Browser 2", End::absentDisplay}, {"Terminal 4", End::absentDisplay},
        {"Notes 1", End::absentDisplay}, {"Notes 3", End::absentDisplay}, {"Chat 2", End::absentDisplay},
        {"Chat 4", End::absentDisplay}, {"Music 1", End::absentDisplay}, {"Music 3", End::absentDisplay},
        {"Sheets 2", End::absentDisplay}, {"Sheets 4", End::absentDisplay}, {"Slides 1", End::absentDisplay},
        {"Preview 3", End::absentDisplay}, {"Files 2", End::absentDisplay}, {"Clamp 4", End::absentDisplay},
        {"Stall 1", End::absentDisplay}, {"Stall 3", End::absentDisplay},
    };
}

// The world recorded in one mode, then much goes wrong: an application without template loses a window, another
// quits, the second display loses its last desktop, the third display is unplugged, a window of the application
// that clamps sizes below the saved ones and one of the application that hangs are moved, and the first display
// gains an empty desktop.
class WorkspaceRestoreEndToEndDisturbed : public WorkspaceRestoreEndToEnd {
protected:
    Run disturbAndRestore(WorkspaceRestoreMode mode) {
        record(mode);
        notes4 = window("Notes 4");
        machine->closeWindow(window("Chat 1"));
        machine->requestTerminate(pidOf("music"));
        machine->setWindowBounds(window("Terminal 2"), CGRectMake(300, 300, 500, 300));
        machine->setWindowBounds(window("Clamp 2"), CGRectMake(700, 300, 450, 300));
        machine->setWindowBounds(window("Stall 2"), CGRectMake(700, 300, 450, 300));
        machine->removeSpace(spaceNamed("E2E-D2-4"));
        addedDesktop = machine->addSpace(1);
        auto clamp = machine->accessibilityBehaviour(pidOf("clamp"));
        clamp.maximumWindowSize = CGSizeMake(500, 340);
        machine->setAccessibilityBehaviour(pidOf("clamp"), clamp);
        auto stall = machine->accessibilityBehaviour(pidOf("stall"));
        stall.hung = true;
        machine->setAccessibilityBehaviour(pidOf("stall"), stall);
        machine->disconnectDisplay(3);
        TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::seconds(1)); });
        return restore(profile);
    }

    // Each row's window ends as the row says; the registry holds every restored window for its saved one and,
    // beyond them, only what the recording mapped and the restore did not act on (the absent display's windows,
    // the hung application's).
    void expectWindowsEndAsTheTableSays(const std::vector<WindowRow>& table, const WorkspaceRestoreResult& result) {
        ASSERT_EQ(table.size(), 60U);
        for (const auto& row : table) {
            SCOPED_TRACE(row.title);
            if (row.end == End::notRecorded) {
                EXPECT_FALSE(saved.contains(row.title));
                EXPECT_TRUE(machine->window(notes4)->minimized);
                continue;
            }
            ASSERT_TRUE(saved.contains(row.title));
            const auto& window = saved.at(row.title);
            auto issues = issuesOf(result, row.title);
            auto id = registry->windowID(profile.id, window.snapshot.uuid);
            auto end = id ? windowEnd(*id) : std::nullopt;
            switch (row.end) {
            case End::back:
                ASSERT_TRUE(end);
                EXPECT_TRUE(issues.empty());
                EXPECT_EQ(end->desktop, expectedDesktop(result, window));
                EXPECT_TRUE(isAt(WindowEnd{end->display, window.desktopUUID, end->frame, end->minimized}, window));
                EXPECT_EQ(end->display, window.displayIdentifier);
                EXPECT_FALSE(end->fullScreen);
                break;
            case End::fullScreen:
                ASSERT_TRUE(end);
                EXPECT_TRUE(issues.empty());
                EXPECT_TRUE(end->fullScreen);
                EXPECT_EQ(end->display, "E2E-DISPLAY-1");
                break;
            case End::clamped:
                ASSERT_TRUE(end);
                EXPECT_TRUE(issues.empty());
                EXPECT_EQ(end->desktop, window.desktopUUID);
                EXPECT_EQ(end->frame.origin.x, window.recordedBounds.origin.x);
                EXPECT_EQ(end->frame.origin.y, window.recordedBounds.origin.y);
                EXPECT_EQ(end->frame.size.width, 500);
                EXPECT_EQ(end->frame.size.height, 340);
                break;
            case End::absentDisplay:
                EXPECT_TRUE(issues.empty());
                EXPECT_EQ(window.displayIdentifier, "E2E-DISPLAY-3");
                break;
            case End::issue:
                ASSERT_EQ(issues.size(), 1U);
                EXPECT_EQ(issues[0].code, row.code) << rawValue(issues[0].code);
                EXPECT_EQ(issues[0].severity, WorkspaceRestoreIssueSeverity::warning);
                EXPECT_EQ(issues[0].outcome, WorkspaceRestoreIssueOutcome::failed);
                break;
            case End::notRecorded:
                break;
            }
        }
        EXPECT_EQ(saved.size(), 59U);

        std::set<CGWindowID> restored(result.restoredWindowIDs.begin(), result.restoredWindowIDs.end());
        auto mappings = registry->windowIDs(profile.id);
        std::size_t placedCount = 0;
        for (const auto& row : table) {
            if (!saved.contains(row.title)) {
                continue;
            }
            auto found = mappings.find(saved.at(row.title).snapshot.uuid);
            bool mapped = found != mappings.end();
            bool restoredWindow = mapped && restored.contains(found->second);
            bool placed = row.end == End::back || row.end == End::fullScreen || row.end == End::clamped;
            placedCount += placed ? 1 : 0;
            EXPECT_EQ(restoredWindow, placed) << row.title;
            if (mapped && !restoredWindow) {
                EXPECT_TRUE(row.end == End::absentDisplay || std::string(row.title) == "Stall 2") << row.title;
            }
        }
        EXPECT_EQ(restored.size(), placedCount);
    }

    // The absent display's desktops carry its warning only, which tells what it left out.
    static void expectAbsentDisplayIssues(const WorkspaceRestoreResult& result) {
        const WorkspaceRestoreIssue absentDisplayIssue(
            WorkspaceRestoreIssueSeverity::warning, WorkspaceRestoreIssueCode::targetScreenNotFound,
            WorkspaceRestoreIssueOutcome::failed, std::nullopt, std::nullopt, std::nullopt, "E2E-DISPLAY-3", "Side",
            "Side is not connected. Left out: 3 layouts, 17 windows.");
        std::size_t absentDesktops = 0;
        for (const auto& binding : result.bindings) {
            if (binding.displayIdentifier == "E2E-DISPLAY-3") {
                ++absentDesktops;
                EXPECT_EQ(binding.issues, std::vector{absentDisplayIssue});
            }
        }
        EXPECT_GT(absentDesktops, 0U);
    }

    void expectDisturbedRestore(WorkspaceRestoreMode mode, std::int64_t deletedOnFirstDisplay);

    using StatusTable = std::map<std::string, WorkspaceRestoreResultStatus>;
    // Status per desktop ("display/index").
    static StatusTable desktopStatuses(const WorkspaceRestoreResult& result) {
        StatusTable statuses;
        for (const auto& desktop : result.desktops) {
            statuses[desktop.displayIdentifier + "/" + std::to_string(desktop.index)] = desktop.status;
        }
        return statuses;
    }
    // Status per display, with the desktops the restore created and deleted there.
    using DisplayTable = std::map<std::string, std::tuple<WorkspaceRestoreResultStatus, std::int64_t, std::int64_t>>;
    static DisplayTable displayStatuses(const WorkspaceRestoreResult& result) {
        DisplayTable displays;
        for (const auto& display : result.displays) {
            displays[display.displayIdentifier] = {display.status, display.createdDesktopCount,
                                                   display.deletedDesktopCount};
        }
        return displays;
    }

    Simulator::WindowID notes4 = 0;
    Simulator::SpaceID addedDesktop = 0;
};

// The disturbed restore in one mode: it still ends, in bounded virtual time, and every window of the world ends as
// the table says. A desktop with a window issue is partly done (D1-4 holds "Stall 2", D2-1 "Chat 1"); the absent
// display's desktops carry its warning only and read partly done, as the display does. The first display ends with
// the desktop the user added or without it (`deletedOnFirstDisplay`); one layout session, and the host hears of the
// end once.
void WorkspaceRestoreEndToEndDisturbed::expectDisturbedRestore(WorkspaceRestoreMode mode,
                                                               std::int64_t deletedOnFirstDisplay) {
    using Status = WorkspaceRestoreResultStatus;
    auto run = disturbAndRestore(mode);
    ASSERT_TRUE(run.result);
    const auto& result = *run.result;
    EXPECT_LT(run.elapsed, Concurrency::seconds(60));
    expectWindowsEndAsTheTableSays(disturbedWorldTable(), result);
    expectAbsentDisplayIssues(result);
    const std::set<std::string> partlyDone{"E2E-DISPLAY-1/3", "E2E-DISPLAY-2/0", "E2E-DISPLAY-3/0", "E2E-DISPLAY-3/1",
                                           "E2E-DISPLAY-3/2"};
    auto desktops = desktopStatuses(result);
    EXPECT_EQ(desktops.size(), 12U);
    for (const auto& [key, status] : desktops) {
        EXPECT_EQ(status, partlyDone.contains(key) ? Status::partiallyCompleted : Status::completed) << key;
    }
    EXPECT_EQ(displayStatuses(result),
              (DisplayTable{{"E2E-DISPLAY-1", {Status::partiallyCompleted, 0, deletedOnFirstDisplay}},
                            {"E2E-DISPLAY-2", {Status::partiallyCompleted, 1, 0}},
                            {"E2E-DISPLAY-3", {Status::partiallyCompleted, 0, 0}}}));
    EXPECT_EQ(result.status, Status::partiallyCompleted);
    EXPECT_EQ(result.restoredWindowIDs.size(), 40U);
    EXPECT_EQ(machine->space(addedDesktop).has_value(), deletedOnFirstDisplay == 0);
    EXPECT_EQ(companion->layoutSessionsBegun, 1);
    EXPECT_EQ(companion->layoutSessionsEnded, 1);
    EXPECT_EQ(companion->finishedOutcomes.size(), 1U);
    dumpOnFailure(run);
}

// Partial mode leaves the desktop the user added.
TEST_F(WorkspaceRestoreEndToEndDisturbed, InPartialModeEveryWindowEndsAsTheTableSays) {
    expectDisturbedRestore(WorkspaceRestoreMode::partial, 0);
}

// Full mode ends the same way, except that it removes the desktop the user added.
TEST_F(WorkspaceRestoreEndToEndDisturbed, InFullModeEveryWindowEndsAsTheTableSays) {
    expectDisturbedRestore(WorkspaceRestoreMode::full, 1);
}

// Music quits and the restore launches it again; the relaunch opens all four of its windows by itself. The first
// saved window takes the relaunched application's newest window; the others are matched against the windows the
// relaunch opened, read again, so none waits for a new window that never comes: every Music window is back, each
// claimed by its own saved window, without a warning and without a launch time limit spent.
TEST_F(WorkspaceRestoreEndToEnd, ARelaunchedApplicationsFurtherWindowsAreFoundAmongItsReopenedOnes) {
    record(WorkspaceRestoreMode::full);
    machine->requestTerminate(pidOf("music"));
    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::seconds(1)); });
    auto run = restore(profile);
    ASSERT_TRUE(run.result);
    auto music = pidOf("music");
    std::set<CGWindowID> claimed;
    for (const auto* title : {"Music 1", "Music 2", "Music 3", "Music 4"}) {
        SCOPED_TRACE(title);
        EXPECT_TRUE(isBack(title));
        EXPECT_TRUE(issuesOf(*run.result, title).empty());
        auto id = registry->windowID(profile.id, saved.at(title).snapshot.uuid);
        ASSERT_TRUE(id);
        EXPECT_EQ(machine->window(*id)->owner, music);
        claimed.insert(*id);
    }
    EXPECT_EQ(claimed.size(), 4U);
    auto windows = machine->windowsFrontToBack();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(), [&](const auto& live) { return live.owner == music; }), 4);
    EXPECT_EQ(run.result->status, WorkspaceRestoreResultStatus::completed);
    EXPECT_TRUE(run.result->warningIssues().empty());
    EXPECT_LT(run.elapsed, Concurrency::seconds(10));
    for (const auto& title : {"Editor 1", "Slides 1", "Preview 2"}) {
        EXPECT_TRUE(isBack(title)) << title;
    }
    dumpOnFailure(run);
}

// The editor quits and the restore launches it again through its template; the relaunch opens all four of its
// windows by itself. Those stand for the saved ones: each saved window is back, held by a window of the relaunched
// editor, and the template's Command-N opens no window besides them.
TEST_F(WorkspaceRestoreEndToEnd, ATemplatedApplicationsRelaunchOpensNoWindowBesidesItsReopenedOnes) {
    record(WorkspaceRestoreMode::full);
    machine->requestTerminate(pidOf("editor"));
    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::seconds(1)); });
    auto run = restore(profile);
    ASSERT_TRUE(run.result);
    auto editor = pidOf("editor");
    std::set<CGWindowID> held;
    for (const auto* title : {"Editor 1", "Editor 2", "Editor 3", "Editor 4"}) {
        SCOPED_TRACE(title);
        EXPECT_TRUE(isBack(title));
        EXPECT_TRUE(issuesOf(*run.result, title).empty());
        auto id = registry->windowID(profile.id, saved.at(title).snapshot.uuid);
        ASSERT_TRUE(id);
        EXPECT_EQ(machine->window(*id)->owner, editor);
        held.insert(*id);
    }
    EXPECT_EQ(held.size(), 4U);
    auto windows = machine->windowsFrontToBack();
    EXPECT_EQ(std::count_if(windows.begin(), windows.end(), [&](const auto& live) { return live.owner == editor; }), 4);
    EXPECT_EQ(run.result->status, WorkspaceRestoreResultStatus::completed);
    dumpOnFailure(run);
}

// Display 3 goes while its first desktop waits for the companion's layout: the other two restore everything. The
// display is blocked and each of its desktops carries the absent display's warning; an absent display fails nothing
// else, so the other displays read completed, while its desktops, the display and the whole restore read partly done,
// as they do when the display was absent from the start: only the first of its desktops had its windows placed and
// the later ones were never reached.
TEST_F(WorkspaceRestoreEndToEnd, ADisplayUnpluggedMidRestoreLeavesTheOthersToFinish) {
    record(WorkspaceRestoreMode::full);
    machine->setWindowBounds(window("Terminal 2"), CGRectMake(300, 300, 500, 300));
    machine->setWindowBounds(window("Slides 1"), CGRectMake(4500, 400, 600, 420));
    bool unplugged = false;
    companion->onLayoutReadiness = [&](const std::string&, const std::string& display) {
        if (display == "E2E-DISPLAY-3" && !unplugged) {
            unplugged = true;
            machine->disconnectDisplay(3);
        }
    };
    auto run = restore(profile);
    ASSERT_TRUE(unplugged);
    ASSERT_TRUE(run.result);
    auto expectedStatus = [](const std::string& displayIdentifier) {
        return displayIdentifier == "E2E-DISPLAY-3" ? WorkspaceRestoreResultStatus::partiallyCompleted
                                                    : WorkspaceRestoreResultStatus::completed;
    };
    for (const auto& display : run.result->displays) {
        EXPECT_EQ(display.status, expectedStatus(display.displayIdentifier)) << display.displayIdentifier;
    }
    for (const auto& desktop : run.result->desktops) {
        EXPECT_EQ(desktop.status, expectedStatus(desktop.displayIdentifier))
            << desktop.displayIdentifier << "/" << desktop.index;
    }
    EXPECT_EQ(run.result->status, WorkspaceRestoreResultStatus::partiallyCompleted);
    std::size_t absentDesktops = 0;
    for (const auto& binding : run.result->bindings) {
        if (binding.displayIdentifier != "E2E-DISPLAY-3") {
            EXPECT_TRUE(binding.issues.empty());
            continue;
        }
        ++absentDesktops;
        ASSERT_EQ(binding.issues.size(), 1U);
        EXPECT_EQ(binding.issues[0].code, WorkspaceRestoreIssueCode::targetScreenNotFound);
        EXPECT_EQ(binding.issues[0].severity, WorkspaceRestoreIssueSeverity::warning);
        EXPECT_EQ(binding.issues[0].outcome, WorkspaceRestoreIssueOutcome::failed);
    }
    EXPECT_EQ(absentDesktops, 3U);
    std::set<CGWindowID> restored(run.result->restoredWindowIDs.begin(), run.result->restoredWindowIDs.end());
    std::map<std::int64_t, std::size_t> restoredByDesktop;
    for (const auto& [title, window] : saved) {
        auto id = registry->windowID(profile.id, window.snapshot.uuid);
        if (window.displayIdentifier == "E2E-DISPLAY-3" && id && restored.contains(*id)) {
            ++restoredByDesktop[window.desktopIndex];
        }
    }
    EXPECT_EQ(restoredByDesktop, (std::map<std::int64_t, std::size_t>{{0, 6}}));
    for (const auto& desktop : run.result->desktops) {
        if (desktop.displayIdentifier == "E2E-DISPLAY-3") {
            EXPECT_FALSE(desktop.didApplyLayout) << desktop.index;
            EXPECT_EQ(desktop.didClean, desktop.index == 0) << desktop.index;
        }
    }
    for (const auto& [title, window] : saved) {
        if (title != "Photos 1" && window.displayIdentifier != "E2E-DISPLAY-3") {
            EXPECT_TRUE(isBack(title)) << title;
        }
    }
    EXPECT_FALSE(restorer->isRestoring());
    EXPECT_EQ(companion->layoutSessionsEnded, 1);
    EXPECT_EQ(companion->finishedOutcomes.size(), 1U);
    dumpOnFailure(run);
}

// A window the restore opened for a closed one cannot be moved to its desktop (the window server refuses every
// move): the restore stops all displays and ends with that move's failure, naming the new window.
TEST_F(WorkspaceRestoreEndToEnd, ALaunchedWindowThatCannotBeMovedEndsTheRestoreWithItsCause) {
    record(WorkspaceRestoreMode::full);
    machine->closeWindow(window("Editor 2"));
    // Nothing else needs a move, so these refusals meet only the new window.
    for (int refusal = 0; refusal < 4; ++refusal) {
        machine->skyLight().failNextCall("SLSBridgedMoveWindowsToManagedSpaceOperation.alloc");
        machine->skyLight().failNextCall("SLSSetWindowListWorkspace");
    }
    auto run = restore(profile);
    auto opened = windowsTitled("Editor new");
    ASSERT_EQ(opened.size(), 1U);
    const auto* moveFailed = LiveCaptureTesting::restoreErrorCase<WorkspaceRestoreError::MoveFailed>(run.failure);
    ASSERT_NE(moveFailed, nullptr);
    EXPECT_EQ(moveFailed->windowID, opened[0]);
    EXPECT_EQ(moveFailed->appName, "Editor");
    EXPECT_FALSE(run.result);
    // The new window stays open where it appeared, unclaimed.
    auto end = windowEnd(opened[0]);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->display, "E2E-DISPLAY-1");
    EXPECT_NE(registry->windowID(profile.id, saved.at("Editor 2").snapshot.uuid), std::optional<CGWindowID>(opened[0]));
    EXPECT_FALSE(restorer->isRestoring());
    EXPECT_EQ(companion->layoutSessionsBegun, 1);
    EXPECT_EQ(companion->layoutSessionsEnded, 1);
    EXPECT_EQ(companion->finishedOutcomes.size(), 1U);
}

// With swipe gestures as the way to switch desktops (the default of older systems), a restore crosses display 1's
// full-screen Space and reaches every desktop.
TEST_F(WorkspaceRestoreEndToEnd, SwipesReachEveryDesktopPastAFullScreenSpace) {
    Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({26, 0, 0}, "24A335");
    ASSERT_TRUE(WindowTools::SpaceSwitching::isSwipeGestureEnabled());
    record(WorkspaceRestoreMode::full);
    machine->setWindowBounds(window("Terminal 2"), CGRectMake(300, 300, 500, 300));
    machine->setWindowBounds(window("Browser 1"), CGRectMake(300, 300, 500, 300));
    machine->setWindowBounds(window("Mail 2"), CGRectMake(1700, 300, 500, 300));
    machine->setWindowBounds(window("Slides 1"), CGRectMake(4500, 400, 600, 420));
    machine->clearPostedEvents();
    auto run = restore(profile);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, WorkspaceRestoreResultStatus::completed);
    for (const auto& [title, window] : saved) {
        if (title != "Photos 1") {
            EXPECT_TRUE(isBack(title)) << title;
        }
    }
    auto events = machine->postedEvents();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const Simulator::SyntheticEvent& event) { return event.integerField(110) == 23; }));
    EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                             [](const Simulator::SyntheticEvent& event) { return event.type == 10; }));
    dumpOnFailure(run);
}

// The host cancels while the second display's layout is being applied: the run ends `cancelled` with its partial
// result, the layout session still closes and the host hears of the end once.
TEST_F(WorkspaceRestoreEndToEnd, ACancelMidRestoreEndsCancelledAndClosesTheLayoutSession) {
    record(WorkspaceRestoreMode::full);
    machine->setWindowBounds(window("Terminal 2"), CGRectMake(300, 300, 500, 300));
    machine->setWindowBounds(window("Editor 2"), CGRectMake(1700, 300, 500, 300));
    companion->onLayoutReadiness = [](const std::string&, const std::string& display) {
        if (display == "E2E-DISPLAY-2") {
            Concurrency::TaskContext::current()->cancel();
        }
    };
    auto run = restore(profile);
    const auto* cancelled = LiveCaptureTesting::restoreErrorCase<WorkspaceRestoreError::Cancelled>(run.failure);
    ASSERT_NE(cancelled, nullptr);
    ASSERT_TRUE(cancelled->partialResult);
    EXPECT_EQ(cancelled->partialResult->status, WorkspaceRestoreResultStatus::cancelled);
    EXPECT_FALSE(restorer->isRestoring());
    EXPECT_EQ(companion->layoutSessionsBegun, 1);
    EXPECT_EQ(companion->layoutSessionsEnded, 1);
    EXPECT_EQ(companion->finishedOutcomes.size(), 1U);
}


} // namespace WorkspaceRestoreEndToEndTests

// MARK: - Per-desktop execution on the simulated Mac

namespace WorkspaceRestoreEndToEndTests::DesktopExecution {

using namespace Workspace;
using Concurrency::Task;
using Concurrency::TestRuntime;
using LiveCaptureTesting::failureOf;
using RestoreExecutionTesting::RecordingProvider;
using Simulator::TimedEffect;

// Display A: A1, A2, A3 (desktops 1 to 3); display B: B1, B2 (desktops 4 and 5). The editor has a window on A2 and
// one on B2, the viewer one on A1; the mover and the clamp one each on B1. Every window leaves room to move.
const char* executionWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 25,
     "desktops": [{"uuid": "A1"}, {"uuid": "A2"}, {"uuid": "A3"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]], "menuBarHeight": 24,
     "desktops": [{"uuid": "B1"}, {"uuid": "B2"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Editor A2", "frame": [[100, 125], [600, 400]], "display": 1, "desktop": 2},
                 {"title": "Editor B2", "frame": [[1540, 100], [600, 400]], "display": 2, "desktop": 2}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "Viewer A1", "frame": [[300, 225], [500, 300]], "display": 1, "desktop": 1}]},
    {"bundleIdentifier": "com.example.mover", "name": "Mover",
     "windows": [{"title": "Mover B1", "frame": [[1600, 200], [500, 300]], "display": 2, "desktop": 1}]},
    {"bundleIdentifier": "com.example.clamp", "name": "Clamp",
     "windows": [{"title": "Clamp B1", "frame": [[2300, 200], [500, 300]], "display": 2, "desktop": 1}]}
  ],
  "frontmost": "com.example.viewer"
})";

// The members stage of a real restore on the simulated Mac: the profile recorded from the world, the windows then
// moved away, the session planned, prepared and given its execution plan by the restorer itself, so every member
// runs the full window stages over the system's runtime.
class RestoreSessionMembersOnSystemRuntime : public RecorderTesting::RecorderMac {
protected:
    RestoreSessionMembersOnSystemRuntime() : RecorderMac(executionWorld) {
        restorer = WorkspaceRestorer::make(store, runtime, registry, Concurrency::seconds(0.3), companion);
        profile = *await(recorder->recordProfile({"A1", "A2", "A3", "B1", "B2"}, "Members", std::nullopt,
                                                 std::nullopt, WorkspaceRestoreMode::partial));
        for (const auto& title : {"Editor A2", "Editor B2", "Viewer A1", "Mover B1", "Clamp B1"}) {
            saved[title] = machine->window(window(title))->bounds;
            auto moved = saved[title];
            moved.origin.x += 60;
            moved.origin.y += 40;
            machine->setWindowBounds(window(title), moved);
        }
    }

    // Plans and prepares the session, builds its plan, then runs the members stage; its error, if any.
    std::exception_ptr restoreMembers() {
        return TestRuntime::run([&]() -> Task<std::exception_ptr> {
            auto planning = restorer->planRestoreSession(profile, store, WorkspaceRestorePolicy::completeWorkspace,
                                                         progress);
            session = co_await std::move(planning);
            auto preparing = restorer->prepareRestoreDesktops(session);
            co_await std::move(preparing);
            auto building = restorer->buildRestoreExecutionPlan(session);
            co_await std::move(building);
            machine->clearTimedEffects();
            auto failing = failureOf([&] { return restorer->restoreSessionMembers(session); });
            co_return co_await std::move(failing);
        });
    }

    std::shared_ptr<WorkspaceRestoreDesktopTask> desktopOn(const std::string& spaceUUID) const {
        for (const auto& display : session->displays) {
            for (const auto& desktop : display->desktops) {
                if (desktop->resolution && desktop->resolution->targetSpaceUUID == spaceUUID) {
                    return desktop;
                }
            }
        }
        throw std::runtime_error("no desktop task on " + spaceUUID);
    }
    std::shared_ptr<WorkspaceRestoreDisplayTask> displayNamed(const std::string& identifier) const {
        for (const auto& display : session->displays) {
            if (display->target.display.displayIdentifier == identifier) {
                return display;
            }
        }
        throw std::runtime_error("no display task " + identifier);
    }
    bool isBack(const std::string& title) const {
        auto now = machine->window(window(title))->bounds;
        const auto& before = saved.at(title);
        return std::abs(now.origin.x - before.origin.x) < 2 && std::abs(now.origin.y - before.origin.y) < 2 &&
               std::abs(now.size.width - before.size.width) < 2 && std::abs(now.size.height - before.size.height) < 2;
    }
    std::vector<TimedEffect> switches() const {
        std::vector<TimedEffect> found;
        for (const auto& effect : machine->timedEffects()) {
            if (effect.kind == TimedEffect::Kind::desktopSwitch) {
                found.push_back(effect);
            }
        }
        return found;
    }
    std::vector<WorkspaceRestoreIssueCode> issueCodes(const std::string& spaceUUID) const {
        std::vector<WorkspaceRestoreIssueCode> codes;
        for (const auto& issue : desktopOn(spaceUUID)->bindingResult.issues) {
            codes.push_back(issue.code);
        }
        return codes;
    }
    void disableDesktopHotKey(int number) {
        machine->setSymbolicHotKey(117 + number, Simulator::SymbolicHotKey{static_cast<std::uint16_t>(17 + number),
                                                                           0x40000, false});
    }

    RestoreEndToEndTesting::HotKeyDesktopSwitching hotKeys;
    std::shared_ptr<RecordingProvider> companion = std::make_shared<RecordingProvider>();
    std::shared_ptr<WorkspaceRestorer> restorer;
    std::shared_ptr<WorkspaceRestoreProgress> progress = std::make_shared<WorkspaceRestoreProgress>();
    std::shared_ptr<WorkspaceRestoreSession> session;
    WorkspaceProfile profile;
    std::map<std::string, CGRect> saved;
};

// Every window goes back; the desktops shown already (A1, B1) cost no switch, and the machine never ran two
// switches at once although both displays run side by side.
TEST_F(RestoreSessionMembersOnSystemRuntime, EveryWindowGoesBackAndSwitchesNeverOverlap) {
    EXPECT_EQ(restoreMembers(), nullptr);
    for (const auto& title : {"Editor A2", "Editor B2", "Viewer A1", "Mover B1", "Clamp B1"}) {
        EXPECT_TRUE(isBack(title)) << title;
    }
    auto made = switches();
    std::set<std::string> targets;
    for (const auto& effect : made) {
        targets.insert(effect.target);
    }
    EXPECT_FALSE(targets.contains("A1"));
    EXPECT_FALSE(targets.contains("B1"));
    EXPECT_TRUE(targets.contains("A2"));
    EXPECT_TRUE(targets.contains("B2"));
    for (std::size_t i = 0; i < made.size(); ++i) {
        for (std::size_t j = i + 1; j < made.size(); ++j) {
            EXPECT_TRUE(made[i].end <= made[j].start || made[j].end <= made[i].start)
                << made[i].target << " and " << made[j].target;
        }
    }
    EXPECT_TRUE(progress->displayPhases().empty());
}

// B2 cannot be switched to (its hot key is off): display B is blocked with one switch issue, A restores all of it.
TEST_F(RestoreSessionMembersOnSystemRuntime, ASwitchThatDoesNotTakeBlocksOnlyItsDisplay) {
    disableDesktopHotKey(5);
    EXPECT_EQ(restoreMembers(), nullptr);
    EXPECT_TRUE(displayNamed("DISPLAY-B")->isBlocked);
    EXPECT_FALSE(displayNamed("DISPLAY-A")->isBlocked);
    EXPECT_EQ(issueCodes("B2"), std::vector<WorkspaceRestoreIssueCode>{WorkspaceRestoreIssueCode::spaceSwitchFailed});
    EXPECT_FALSE(isBack("Editor B2"));
    EXPECT_TRUE(isBack("Editor A2"));
    EXPECT_TRUE(isBack("Viewer A1"));
    EXPECT_TRUE(progress->displayPhases().empty());
}

// Applications that will not simply take a frame: one moves its windows again a little after each write, one
// clamps sizes below the saved one. The window written ends where the application put it, stable, so the settle
// wait passes and the stages give no issue; the desktop's other window goes back.
TEST_F(RestoreSessionMembersOnSystemRuntime, LateMovesAndClampedSizesEndWhereTheApplicationPutThem) {
    struct Case {
        const char* name;
        const char* application;
        const char* title;
        std::function<void(Simulator::AccessibilityBehaviour&)> behave;
        const char* other;
    };
    std::vector<Case> cases{
        {"moves late", "com.example.mover", "Mover B1",
         [](auto& behaviour) { behaviour.lateMove = Simulator::AccessibilityBehaviour::LateMove{
                                   Concurrency::milliseconds(150), CGPointMake(5, 0), CGSizeMake(0, 0)}; },
         "Clamp B1"},
        {"clamps sizes", "com.example.clamp", "Clamp B1",
         [](auto& behaviour) { behaviour.maximumWindowSize = CGSizeMake(400, 250); }, "Mover B1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pid = *machine->processForBundleIdentifier(c.application);
        auto behaviour = machine->accessibilityBehaviour(pid);
        c.behave(behaviour);
        machine->setAccessibilityBehaviour(pid, behaviour);
        auto away = saved.at(c.title);
        away.origin.x += 60;
        machine->setWindowBounds(window(c.title), away);
        EXPECT_EQ(restoreMembers(), nullptr);
        EXPECT_FALSE(isBack(c.title));
        EXPECT_TRUE(isBack(c.other));
        EXPECT_TRUE(issueCodes("B1").empty());
        EXPECT_FALSE(displayNamed("DISPLAY-B")->isBlocked);
        machine->setAccessibilityBehaviour(pid, Simulator::AccessibilityBehaviour{});
    }
}

} // namespace WorkspaceRestoreEndToEndTests::DesktopExecution
