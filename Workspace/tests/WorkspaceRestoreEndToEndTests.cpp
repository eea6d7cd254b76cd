#include "Workspace/tests/RestoreEndToEndTesting.hpp"
#include "Workspace/tests/RestoreExecutionTesting.hpp"

#include <gtest/gtest.h>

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
                                                binding.displaySnapshot.displayIdentifier, live.bounds};
            }
        }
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
// keeps the registry's claims for exactly the restored windows.
TEST_F(WorkspaceRestoreEndToEnd, AFullRestoreBringsEveryWindowBack) {
    record(WorkspaceRestoreMode::full);
    EXPECT_EQ(saved.size(), 59U);
    machine->closeWindow(window("Editor 2"));
    machine->closeWindow(window("Browser 3"));
    machine->setWindowBounds(window("Terminal 2"), CGRectMake(300, 300, 500, 300));
    machine->setWindowBounds(window("Slides 1"), CGRectMake(4500, 400, 600, 420));
    machine->setWindowMinimized(window("Sheets 1"), true);
    auto run = restore(profile);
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

// Recorded in partial mode, then much goes wrong: an application without template loses a window, another quits,
// the second display loses its last desktop, the third display is unplugged, a window of the application that
// clamps sizes below the saved ones and one of the application that hangs are moved. The restore still ends, in
// bounded virtual time; every saved window on the displays still there is back or carries an issue.
TEST_F(WorkspaceRestoreEndToEnd, ADisturbedWorldEndsWithAnIssueForEachLoss) {
    record(WorkspaceRestoreMode::partial);
    machine->closeWindow(window("Chat 1"));
    machine->requestTerminate(pidOf("music"));
    machine->setWindowBounds(window("Terminal 2"), CGRectMake(300, 300, 500, 300));
    machine->setWindowBounds(window("Clamp 2"), CGRectMake(700, 300, 450, 300));
    machine->setWindowBounds(window("Stall 2"), CGRectMake(700, 300, 450, 300));
    machine->removeSpace(spaceNamed("E2E-D2-4"));
    auto clamp = machine->accessibilityBehaviour(pidOf("clamp"));
    clamp.maximumWindowSize = CGSizeMake(500, 340);
    machine->setAccessibilityBehaviour(pidOf("clamp"), clamp);
    auto stall = machine->accessibilityBehaviour(pidOf("stall"));
    stall.hung = true;
    machine->setAccessibilityBehaviour(pidOf("stall"), stall);
    machine->disconnectDisplay(3);
    TestRuntime::run([]() -> Task<void> { co_await Concurrency::sleep(Concurrency::seconds(1)); });
    auto run = restore(profile);
    ASSERT_TRUE(run.result);
    EXPECT_EQ(run.result->status, WorkspaceRestoreResultStatus::partiallyCompleted);
    EXPECT_LT(run.elapsed, Concurrency::seconds(600));
    // The absent display's desktops carry only success issues.
    bool absentDisplayReported = false;
    for (const auto& binding : run.result->bindings) {
        if (binding.displayIdentifier == "E2E-DISPLAY-3") {
            for (const auto& issue : binding.issues) {
                absentDisplayReported = true;
                EXPECT_EQ(issue.severity, WorkspaceRestoreIssueSeverity::success) << rawValue(issue.code);
            }
        }
    }
    EXPECT_TRUE(absentDisplayReported);
    auto codesOf = [&](const std::string& title) {
        std::vector<WorkspaceRestoreIssueCode> codes;
        for (const auto& issue : issuesOf(*run.result, title)) {
            codes.push_back(issue.code);
        }
        return codes;
    };
    EXPECT_EQ(codesOf("Chat 1"), std::vector{WorkspaceRestoreIssueCode::bundleWindowNotFound});
    // The hung application's moved window ends with a warning; the clamping one's takes its place at the
    // largest size the application allows, which the window stages do not count as a failure.
    auto stalled = issuesOf(*run.result, "Stall 2");
    ASSERT_FALSE(stalled.empty());
    EXPECT_EQ(stalled[0].severity, WorkspaceRestoreIssueSeverity::warning);
    EXPECT_TRUE(codesOf("Clamp 2").empty());
    auto clamped = windowEnd(window("Clamp 2"));
    ASSERT_TRUE(clamped);
    EXPECT_LE(clamped->frame.size.width, 500);
    EXPECT_LE(clamped->frame.size.height, 340);
    EXPECT_EQ(clamped->desktop, "E2E-D1-1");
    for (const auto& [title, window] : saved) {
        if (title != "Photos 1" && window.displayIdentifier != "E2E-DISPLAY-3" && window.desktopUUID != "E2E-D2-4" &&
            title != "Clamp 2") {
            EXPECT_TRUE(isBack(title) || !codesOf(title).empty()) << title;
        }
    }
    for (const auto& display : run.result->displays) {
        if (display.displayIdentifier == "E2E-DISPLAY-2") {
            EXPECT_EQ(display.createdDesktopCount, 1);
        }
    }
    EXPECT_EQ(companion->layoutSessionsBegun, 1);
    EXPECT_EQ(companion->layoutSessionsEnded, 1);
    EXPECT_EQ(companion->finishedOutcomes.size(), 1U);
    dumpOnFailure(run);
}

// Display 3 goes while its first desktop waits for the companion's layout: the other two restore everything and
// the unplugged display is reported.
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
    for (const auto& display : run.result->displays) {
        if (display.displayIdentifier != "E2E-DISPLAY-3") {
            EXPECT_EQ(display.status, WorkspaceRestoreResultStatus::completed) << display.displayIdentifier;
        }
    }
    bool reported = false;
    for (const auto& binding : run.result->bindings) {
        reported = reported || (binding.displayIdentifier == "E2E-DISPLAY-3" && !binding.issues.empty());
    }
    EXPECT_TRUE(reported);
    for (const auto& [title, window] : saved) {
        if (title != "Photos 1" && window.displayIdentifier != "E2E-DISPLAY-3") {
            EXPECT_TRUE(isBack(title)) << title;
        }
    }
    EXPECT_EQ(companion->layoutSessionsEnded, 1);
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
