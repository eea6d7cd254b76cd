#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceSystemRuntime.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"
#include "Workspace/tests/PlanningTesting.hpp"
#include "Workspace/tests/RestoreTesting.hpp"
#include "Workspace/tests/TemplateTesting.hpp"

#include <gtest/gtest.h>

#include <set>

namespace WorkspaceRestorerExecutionPlanTests {

using namespace Workspace;
using namespace LiveCaptureTesting;
using PlanningTesting::ForwardingRuntime;
using RestoreTesting::countOf;

// Display A: two desktops; display B: one. The editor has two windows on A1, the viewer one on B1.
const char* planWorld = R"({
  "displays": [
    {"id": 1, "uuid": "DISPLAY-A", "name": "Built-in", "frame": [[0, 0], [1440, 900]], "menuBarHeight": 25,
     "dockHeight": 0, "desktops": [{"uuid": "A1"}, {"uuid": "A2"}]},
    {"id": 2, "uuid": "DISPLAY-B", "name": "External", "frame": [[1440, 0], [1920, 1080]], "menuBarHeight": 24,
     "desktops": [{"uuid": "B1"}]}
  ],
  "applications": [
    {"bundleIdentifier": "com.example.editor", "name": "Editor",
     "windows": [{"title": "Doc 1", "frame": [[100, 125], [600, 400]], "display": 1, "desktop": 1},
                 {"title": "Doc 2", "frame": [[700, 225], [500, 400]], "display": 1, "desktop": 1}]},
    {"bundleIdentifier": "com.example.viewer", "name": "Viewer",
     "windows": [{"title": "View", "frame": [[1540, 100], [600, 400]], "display": 2, "desktop": 1}]}
  ],
  "frontmost": "com.example.editor"
})";

// A restore of this Mac's own windows, recorded from one capture, planned over the system's runtime. Template
// scripts reach the stand-in tools through the control socket.
class BuildRestoreExecutionPlan : public LiveMac {
protected:
    BuildRestoreExecutionPlan() : LiveMac(planWorld) {
        machine->serveControlSocket();
        AppAdapter::shared().setTemplateCollections({});
        restorer = WorkspaceRestorer::make(nullptr, runtime, registry, Concurrency::seconds(0.3), nullptr);
        inventory = TestRuntime::run([this]() -> Task<std::vector<AXLiveWindowSnapshot>> {
            auto capturing = system->prepareRestore();
            co_return co_await std::move(capturing);
        });
    }
    ~BuildRestoreExecutionPlan() override {
        Concurrency::MainActor::shared().drain();
        AppAdapter::shared().setTemplateCollections({});
        machine->stopServingControlSocket();
    }

    // The saved form of a captured window, with an identity of its own.
    AXWindowSnapshot saved(const std::string& title) const {
        auto id = static_cast<CGWindowID>(window(title));
        for (const auto& live : inventory) {
            if (live.windowID == id) {
                auto snapshot = live.snapshot;
                snapshot.uuid = Foundation::UUID();
                return snapshot;
            }
        }
        throw std::runtime_error("not captured: " + title);
    }
    // The same, recorded with a title (the captured one may have none): a window standing where `title` stood.
    AXWindowSnapshot saved(const std::string& where, const std::string& title) const {
        auto snapshot = saved(where);
        snapshot.title = title;
        return snapshot;
    }
    CGWindowID number(const std::string& title) const { return static_cast<CGWindowID>(window(title)); }

    // A profile whose first desktop of each display holds the given saved windows.
    WorkspaceProfile profileOf(const std::vector<std::pair<std::string, std::vector<AXWindowSnapshot>>>& layouts) {
        auto profile = WorkspaceTesting::emptyProfile("Planned");
        for (const auto& [identifier, windows] : layouts) {
            auto displays = WorkspaceDisplaySnapshot::currentDisplays();
            auto snapshot = *std::find_if(displays.begin(), displays.end(),
                                          [&](const auto& display) { return display.displayIdentifier == identifier; });
            TargetDisplay target;
            target.display = snapshot;
            TargetDesktop desktop;
            desktop.display = snapshot;
            target.desktops = {desktop};
            WorkspaceBinding binding(Foundation::UUID(), snapshot, windows, std::nullopt);
            profile.bindings.push_back(binding);
            profile.bindingRelationships.push_back(BindingRelationship{binding.id, desktop.id});
            profile.displays.push_back(target);
        }
        return profile;
    }

    // Plans the profile and prepares its desktops.
    std::shared_ptr<WorkspaceRestoreSession> prepared(const WorkspaceProfile& profile) {
        return TestRuntime::run([&]() -> Task<std::shared_ptr<WorkspaceRestoreSession>> {
            auto planning =
                restorer->planRestoreSession(profile, nullptr, WorkspaceRestorePolicy::completeWorkspace, progress);
            auto session = co_await std::move(planning);
            auto preparing = restorer->prepareRestoreDesktops(session);
            co_await std::move(preparing);
            co_return session;
        });
    }

    std::exception_ptr build(const std::shared_ptr<WorkspaceRestoreSession>& session) {
        return TestRuntime::run([&]() -> Task<std::exception_ptr> {
            auto failing = failureOf([&] { return restorer->buildRestoreExecutionPlan(session); });
            co_return co_await std::move(failing);
        });
    }

    void useTemplate(const std::string& bundleIdentifier, std::optional<std::string> resolveScript) {
        AppTemplate appTemplate;
        appTemplate.templateName = "Custom " + bundleIdentifier;
        appTemplate.bundleIds = {bundleIdentifier};
        appTemplate.openNewWindowOperation = AppTemplateOperation::commandN();
        appTemplate.source = AppTemplate::Source::custom;
        if (resolveScript) {
            appTemplate.resolveWindow = AppTemplateOperation::shell(*resolveScript);
        }
        templates.custom.push_back(appTemplate);
        AppAdapter::shared().setTemplateCollections(templates);
    }

    static std::optional<CGWindowID> claimedWindow(const WorkspaceRestoreSession& session, const AXWindowSnapshot& window) {
        auto found = session.windowClaims.find(window.uuid);
        return found == session.windowClaims.end() ? std::nullopt : std::optional(found->second.claim.windowID);
    }

    TemplateTesting::TemporaryFolder temporary;
    AppAdapter::TemplateCollections templates;
    std::shared_ptr<WorkspaceRuntime> system = WorkspaceSystemRuntime::makeShared();
    std::shared_ptr<ForwardingRuntime> runtime = std::make_shared<ForwardingRuntime>(system);
    std::shared_ptr<WorkspaceWindowIDRegistry> registry = std::make_shared<WorkspaceWindowIDRegistry>();
    std::shared_ptr<WorkspaceRestorer> restorer;
    std::shared_ptr<WorkspaceRestoreProgress> progress = std::make_shared<WorkspaceRestoreProgress>();
    std::vector<AXLiveWindowSnapshot> inventory;
};

TEST_F(BuildRestoreExecutionPlan, AFirstPassFailureIsRetriedByApplication) {
    // The registry remembers the viewer's window for the first document: the first pass refuses it, and the
    // template picks the second document.
    useTemplate("com.example.editor", "echo " + std::to_string(number("Doc 2")));
    auto doc = saved("Doc 1");
    auto view = saved("View");
    auto profile = profileOf({{"DISPLAY-A", {doc}}, {"DISPLAY-B", {view}}});
    registry->replaceWindowIDs(profile.id, {{doc.uuid, number("View")}});
    auto session = prepared(profile);

    EXPECT_EQ(build(session), nullptr);
    EXPECT_TRUE(session->planFrozen);
    EXPECT_EQ(claimedWindow(*session, doc), number("Doc 2"));
    EXPECT_EQ(session->windowClaims.at(doc.uuid).action, WorkspaceRestoreAction::sameBundleID);
    EXPECT_EQ(countOf({"Workspace restore planning match failed", doc.uuid.uuidString(), "action: sameWindowID"}), 1);
    EXPECT_EQ(countOf({"Workspace restore planning match failed", doc.uuid.uuidString(), "action: sameBundleID"}), 0);
    // Without a template the viewer is looked up by number first too; it has none, so the nearest by application.
    EXPECT_EQ(claimedWindow(*session, view), number("View"));
    EXPECT_EQ(countOf({"Workspace restore recorded window unavailable", view.uuid.uuidString()}), 1);
    // The desktop's other editor window is claimed by nobody: it is cleaned up.
    const auto& desktop = *session->displays[0]->desktops[0];
    ASSERT_EQ(desktop.cleanupWindows.size(), 1U);
    EXPECT_EQ(desktop.cleanupWindows[0].windowID, number("Doc 1"));
    EXPECT_TRUE(desktop.requiresLayoutRestore);
    EXPECT_EQ(session->focusSnapshotUUID, doc.uuid);
    EXPECT_FALSE(progress->shouldPresentStatus());
    EXPECT_EQ(session->recentlyActivatedWindowIDs, system->restoreWindowOrder());
}

TEST_F(BuildRestoreExecutionPlan, AnApplicationWithoutTemplateGetsTheWindowsTheRegistryRemembers) {
    // The editor's two windows traded places since they were recorded: each saved window still gets its own
    // window, not the one now nearest its saved place.
    auto doc1 = saved("Doc 1");
    auto doc2 = saved("Doc 2");
    auto profile = profileOf({{"DISPLAY-A", {doc1, doc2}}});
    registry->replaceWindowIDs(profile.id, {{doc1.uuid, number("Doc 2")}, {doc2.uuid, number("Doc 1")}});
    auto session = prepared(profile);

    EXPECT_EQ(build(session), nullptr);
    EXPECT_EQ(claimedWindow(*session, doc1), number("Doc 2"));
    EXPECT_EQ(claimedWindow(*session, doc2), number("Doc 1"));
    EXPECT_EQ(session->windowClaims.at(doc1.uuid).action, WorkspaceRestoreAction::sameWindowID);
    EXPECT_EQ(session->windowClaims.at(doc2.uuid).action, WorkspaceRestoreAction::sameWindowID);
}

TEST_F(BuildRestoreExecutionPlan, TwoSavedWindowsWantingOneLiveWindow) {
    // Both remember the same viewer window; the first pair takes it and the second opens a window instead.
    useTemplate("com.example.viewer", std::nullopt);
    auto first = saved("View");
    auto second = saved("View");
    auto profile = profileOf({{"DISPLAY-B", {first, second}}});
    registry->replaceWindowIDs(profile.id, {{first.uuid, number("View")}, {second.uuid, number("View")}});
    auto session = prepared(profile);

    EXPECT_EQ(build(session), nullptr);
    EXPECT_EQ(claimedWindow(*session, first), number("View"));
    EXPECT_EQ(claimedWindow(*session, second), std::nullopt);
    EXPECT_EQ(countOf({"Workspace restore planning match failed", second.uuid.uuidString(), "action: sameWindowID"}), 1);
    EXPECT_EQ(countOf({"Workspace restore planning match failed", second.uuid.uuidString(), "action: sameBundleID"}), 1);
    const auto& actions = session->displays[0]->desktops[0]->windowActions;
    ASSERT_EQ(actions.size(), 1U);
    ASSERT_EQ(actions[0].size(), 2U);
    EXPECT_NE(actions[0][0].asExisting(), nullptr);
    ASSERT_NE(actions[0][1].asLaunch(), nullptr);
    EXPECT_EQ(actions[0][1].asLaunch()->snapshot.uuid, second.uuid);
    EXPECT_TRUE(progress->shouldPresentStatus());
}

TEST_F(BuildRestoreExecutionPlan, ADisplayBlockedMidPlanGivesItsClaimsBack) {
    auto doc = saved("Doc 1");
    auto view = saved("View");
    auto profile = profileOf({{"DISPLAY-A", {doc}}, {"DISPLAY-B", {view}}});
    // The viewer's window was another profile's before this restore.
    Foundation::UUID otherProfile;
    Foundation::UUID otherSnapshot;
    registry->claim(number("View"), otherProfile, otherSnapshot, WorkspaceWindowIDRegistry::ClaimPolicy::takeOver);
    auto session = prepared(profile);
    // Display B gains a desktop after preparation.
    machine->addSpace(*machine->displayForIdentifier("DISPLAY-B"));

    EXPECT_EQ(build(session), nullptr);
    EXPECT_TRUE(session->planFrozen);
    const auto& blocked = *session->displays[1];
    EXPECT_TRUE(blocked.isBlocked);
    ASSERT_EQ(blocked.desktops[0]->bindingResult.issues.size(), 1U);
    EXPECT_EQ(blocked.desktops[0]->bindingResult.issues[0].code, WorkspaceRestoreIssueCode::desktopTopologyChanged);
    EXPECT_EQ(claimedWindow(*session, view), std::nullopt);
    auto owner = registry->withLock([&](auto& locked) { return locked.state().ownerByWindowID.at(number("View")); });
    EXPECT_EQ(owner.profileID, otherProfile);
    EXPECT_EQ(owner.snapshotUUID, otherSnapshot);
    EXPECT_TRUE(blocked.desktops[0]->windowActions.empty());
    // The other display is planned as usual.
    EXPECT_TRUE(claimedWindow(*session, doc));
    EXPECT_EQ(session->displays[0]->desktops[0]->windowActions.size(), 1U);
    EXPECT_EQ(session->focusSnapshotUUID, doc.uuid);
}

TEST_F(BuildRestoreExecutionPlan, ACancelDuringTemplateResolutionLeavesThePlanUnfrozen) {
    useTemplate("com.example.editor", "machine sleep 60; echo " + std::to_string(number("Doc 1")));
    auto doc = saved("Doc 1");
    auto profile = profileOf({{"DISPLAY-A", {doc}}});
    auto session = prepared(profile);
    auto frozenBefore = countOf({"Workspace restore plan frozen"});
    auto start = Concurrency::ContinuousClock::now();
    auto error = TestRuntime::run([&]() -> Task<std::exception_ptr> {
        auto building = Concurrency::spawn(Concurrency::MainActor::shared(),
                                           [&] { return restorer->buildRestoreExecutionPlan(session); });
        auto pause = Concurrency::sleep(Concurrency::seconds(3));
        co_await std::move(pause);
        building.cancel();
        auto waiting = [&]() -> Task<void> { co_await building.value(); };
        auto failing = failureOf(waiting);
        co_return co_await std::move(failing);
    });
    EXPECT_TRUE(isCancellation(error));
    EXPECT_LT(Concurrency::ContinuousClock::now() - start, Concurrency::seconds(10));
    EXPECT_FALSE(session->planFrozen);
    EXPECT_TRUE(session->windowClaims.empty());
    // The first pass found no recorded window; the second was cancelled, which is no failed match.
    EXPECT_EQ(countOf({"Workspace restore planning match failed", doc.uuid.uuidString(), "action: sameWindowID"}), 1);
    EXPECT_EQ(countOf({"Workspace restore planning match failed", doc.uuid.uuidString(), "action: sameBundleID"}), 0);
    EXPECT_EQ(countOf({"Workspace restore plan frozen"}), frozenBefore);
}

TEST_F(BuildRestoreExecutionPlan, AResolveScriptAnsweringAnotherApplicationsWindowIsNotTaken) {
    useTemplate("com.example.editor", "echo " + std::to_string(number("View")));
    auto doc = saved("Doc 1");
    auto profile = profileOf({{"DISPLAY-A", {doc}}});
    auto session = prepared(profile);

    EXPECT_EQ(build(session), nullptr);
    EXPECT_EQ(countOf({"Workspace restore template matched window", doc.uuid.uuidString()}), 0);
    // The answer is not the editor's: the editor's own window standing where the document was is taken.
    EXPECT_EQ(claimedWindow(*session, doc), number("Doc 1"));
    EXPECT_FALSE(session->windowClaims.holds(number("View")));
    const auto& actions = session->displays[0]->desktops[0]->windowActions;
    ASSERT_EQ(actions.size(), 1U);
    ASSERT_EQ(actions[0].size(), 1U);
    EXPECT_NE(actions[0][0].asExisting(), nullptr);
}

// The program started again since the recording: the registry remembers nothing, and the editor's template opens
// windows with Command-N but resolves none. Each document still gets its own window by its title, the one closed
// since (listed first, recorded where the second stands now) does not take its sibling's, and no window is opened
// beside one that is there or cleaned up as a stray.
TEST_F(BuildRestoreExecutionPlan, AfterAStartAgainEachSavedWindowFindsItsOwnWindow) {
    useTemplate("com.example.editor", std::nullopt);
    auto doc1 = saved("Doc 1", "Doc 1");
    auto doc2 = saved("Doc 2", "Doc 2");
    auto closed = saved("Doc 2", "Doc 3");
    auto profile = profileOf({{"DISPLAY-A", {closed, doc1, doc2}}});
    auto session = prepared(profile);

    EXPECT_EQ(build(session), nullptr);
    EXPECT_EQ(claimedWindow(*session, doc1), number("Doc 1"));
    EXPECT_EQ(claimedWindow(*session, doc2), number("Doc 2"));
    EXPECT_EQ(claimedWindow(*session, closed), std::nullopt);
    const auto& desktop = *session->displays[0]->desktops[0];
    EXPECT_TRUE(desktop.cleanupWindows.empty());
    ASSERT_EQ(desktop.windowActions.size(), 1U);
    ASSERT_EQ(desktop.windowActions[0].size(), 3U);
    ASSERT_NE(desktop.windowActions[0][0].asLaunch(), nullptr);
    EXPECT_EQ(desktop.windowActions[0][0].asLaunch()->snapshot.uuid, closed.uuid);
    EXPECT_NE(desktop.windowActions[0][1].asExisting(), nullptr);
    EXPECT_NE(desktop.windowActions[0][2].asExisting(), nullptr);
}

// The profile's second display is not connected; its document's window stands on the first display now (its
// desktops followed it there). That window stays the absent display's: the first display's closed document does
// not take it, nor does the clean-up put it away, and the absent display is told of with what it leaves out.
TEST_F(BuildRestoreExecutionPlan, AWindowOfAnAbsentDisplayIsKeptForItAndTheDisplayIsToldOf) {
    useTemplate("com.example.editor", std::nullopt);
    auto doc1 = saved("Doc 1", "Doc 1");
    auto closed = saved("Doc 2", "Doc 3");
    auto away = saved("Doc 2", "Doc 2");
    auto profile = profileOf({{"DISPLAY-A", {doc1, closed}}, {"DISPLAY-B", {away}}});
    auto gone = profile.displays[1].display;
    gone.displayIdentifier = "DISPLAY-GONE";
    gone.name = "Side";
    profile.displays[1].display = gone;
    profile.displays[1].desktops[0].display = gone;
    profile.bindings[1].displaySnapshot = gone;
    away.display = gone;
    profile.bindings[1].windows = {away};
    auto session = prepared(profile);

    const auto& absent = *session->displays[1];
    ASSERT_FALSE(absent.isUsable());
    ASSERT_EQ(absent.desktops[0]->bindingResult.issues.size(), 1U);
    const auto& issue = absent.desktops[0]->bindingResult.issues[0];
    EXPECT_EQ(issue.severity, WorkspaceRestoreIssueSeverity::warning);
    EXPECT_EQ(issue.code, WorkspaceRestoreIssueCode::targetScreenNotFound);
    EXPECT_EQ(issue.message(), "Side is not connected. Left out: 1 layout, 1 window.");

    EXPECT_EQ(build(session), nullptr);
    EXPECT_EQ(claimedWindow(*session, doc1), number("Doc 1"));
    EXPECT_EQ(claimedWindow(*session, closed), std::nullopt);
    EXPECT_EQ(session->reservedWindowIDs, std::set<CGWindowID>{number("Doc 2")});
    EXPECT_EQ(countOf({"Workspace restore window kept for its display", away.uuid.uuidString(), "DISPLAY-GONE"}), 1);
    const auto& desktop = *session->displays[0]->desktops[0];
    EXPECT_TRUE(desktop.cleanupWindows.empty());
    ASSERT_EQ(desktop.windowActions.size(), 1U);
    ASSERT_EQ(desktop.windowActions[0].size(), 2U);
    ASSERT_NE(desktop.windowActions[0][1].asLaunch(), nullptr);
    EXPECT_EQ(desktop.windowActions[0][1].asLaunch()->snapshot.uuid, closed.uuid);
}

// The absent display's saved window now shows another title: the window stands for it only where the editor opens
// no window of its own (no template), and is then kept for it, never cleaned up; with a template that opens windows
// it is nobody's and the clean-up puts it away.
TEST_F(BuildRestoreExecutionPlan, AnAbsentDisplaysWindowOfAnotherTitleIsKeptOnlyWhereTheApplicationOpensNone) {
    for (bool opensWindows : {false, true}) {
        SCOPED_TRACE(opensWindows ? "Command-N" : "no template");
        if (opensWindows) {
            useTemplate("com.example.editor", std::nullopt);
        }
        auto doc1 = saved("Doc 1", "Doc 1");
        auto away = saved("Doc 2", "Doc 2 draft");
        auto profile = profileOf({{"DISPLAY-A", {doc1}}, {"DISPLAY-B", {away}}});
        auto gone = profile.displays[1].display;
        gone.displayIdentifier = "DISPLAY-GONE";
        profile.displays[1].display = gone;
        profile.displays[1].desktops[0].display = gone;
        profile.bindings[1].displaySnapshot = gone;
        away.display = gone;
        profile.bindings[1].windows = {away};
        auto session = prepared(profile);

        EXPECT_EQ(build(session), nullptr);
        const auto& cleanup = session->displays[0]->desktops[0]->cleanupWindows;
        if (opensWindows) {
            EXPECT_TRUE(session->reservedWindowIDs.empty());
            ASSERT_EQ(cleanup.size(), 1U);
            EXPECT_EQ(cleanup[0].windowID, number("Doc 2"));
        } else {
            EXPECT_EQ(session->reservedWindowIDs, std::set<CGWindowID>{number("Doc 2")});
            EXPECT_TRUE(cleanup.empty());
        }
    }
}

// A saved window whose own window is gone, and the editor's other document standing at its place. Without a
// template the editor gives no window of its own: the other document stands in, and the desktop's outcome names
// both. With a template that opens windows none is taken: the saved window is opened.
TEST_F(BuildRestoreExecutionPlan, AnotherDocumentStandsInOnlyWhereTheApplicationOpensNoWindowAndIsNamed) {
    auto standIns = [](const WorkspaceRestoreDesktopTask& desktop) {
        std::vector<std::string> details;
        for (const auto& issue : desktop.bindingResult.issues) {
            if (issue.code == WorkspaceRestoreIssueCode::ambiguousFallback &&
                issue.severity == WorkspaceRestoreIssueSeverity::warning) {
                details.push_back(issue.detail.value_or(""));
            }
        }
        return details;
    };
    for (bool opensWindows : {false, true}) {
        SCOPED_TRACE(opensWindows ? "Command-N" : "no template");
        if (opensWindows) {
            useTemplate("com.example.editor", std::nullopt);
        }
        auto doc1 = saved("Doc 1", "Doc 1");
        auto gone = saved("Doc 2", "Doc 3");
        auto profile = profileOf({{"DISPLAY-A", {doc1, gone}}});
        auto session = prepared(profile);

        EXPECT_EQ(build(session), nullptr);
        EXPECT_EQ(claimedWindow(*session, doc1), number("Doc 1"));
        const auto& desktop = *session->displays[0]->desktops[0];
        ASSERT_EQ(desktop.windowActions.size(), 1U);
        ASSERT_EQ(desktop.windowActions[0].size(), 2U);
        if (opensWindows) {
            EXPECT_EQ(claimedWindow(*session, gone), std::nullopt);
            EXPECT_NE(desktop.windowActions[0][1].asLaunch(), nullptr);
            EXPECT_TRUE(standIns(desktop).empty());
        } else {
            EXPECT_EQ(claimedWindow(*session, gone), number("Doc 2"));
            EXPECT_NE(desktop.windowActions[0][1].asExisting(), nullptr);
            EXPECT_EQ(standIns(desktop),
                      std::vector<std::string>{"The window “Doc 2” of Editor is shown in the place of “Doc 3”."});
        }
    }
}

} // namespace WorkspaceRestorerExecutionPlanTests
