#pragma once

#include "Platform/Concurrency/Sleep.hpp"
#include "Workspace/tests/RestoreTesting.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

// The per-display execution over scripted window members and a companion that records what it was asked.
namespace RestoreExecutionTesting {

using namespace RestoreTesting;

// A companion link that answers readiness as the test sets it and records every layout request in order.
class RecordingProvider final : public WorkspaceEnvironmentProvider {
public:
    // The readiness query that first answers true (1 = the first); 0 never does.
    int readyAtQuery = 1;
    int readinessQueries = 0;
    // "ready", "accept", "bindingLayout", "floating", "commit", each with its Space.
    std::vector<std::string> requests;
    std::vector<CGWindowID> acceptedWindowIDs;
    std::map<CGWindowID, bool> floatingStates;

    WorkspaceStageConfiguration stageConfiguration() const override { return {}; }
    WorkspaceStashConfiguration stashConfiguration() const override { return {}; }
    std::shared_ptr<WorkspaceProfilesPreferenceView> profilesPreferences() const override { return nullptr; }
    void showSettings() override {}
    void showToast(const std::string&) override {}
    Task<void> refreshLayoutState() override { co_return; }
    Task<void> beginLayoutRestore() override { co_return; }
    Task<void> endLayoutRestore() override { co_return; }
    std::optional<CGRect> logicalFrame(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<bool> isFloating(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<CGSize> filledScreenSize(const std::string&) const override { return std::nullopt; }
    Task<void> registerRestoredWindows(std::string, std::string, std::set<CGWindowID>) override { co_return; }

    Task<bool> isRestoredLayoutReady(std::string spaceUUID, std::string) override {
        ++readinessQueries;
        requests.push_back("ready " + spaceUUID);
        co_return readyAtQuery != 0 && readinessQueries >= readyAtQuery;
    }
    Task<void> acceptRestoredWindowLayout(std::string spaceUUID, std::string,
                                          std::vector<AXLiveWindowSnapshot> windows) override {
        requests.push_back("accept " + spaceUUID);
        for (const auto& window : windows) {
            acceptedWindowIDs.push_back(window.windowID);
        }
        co_return;
    }
    Task<void> applyRestoredBindingLayout(const WorkspaceRestoreResult&, std::vector<AXLiveWindowSnapshot>,
                                          std::string spaceUUID) override {
        requests.push_back("bindingLayout " + spaceUUID);
        co_return;
    }
    Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool> states, std::vector<AXLiveWindowSnapshot>,
                                                 std::string spaceUUID) override {
        requests.push_back("floating " + spaceUUID);
        floatingStates = std::move(states);
        co_return;
    }
    Task<void> commitWindowLayout(std::string spaceUUID) override {
        requests.push_back("commit " + spaceUUID);
        co_return;
    }
    Task<void> restoreDidFinish(WorkspaceRestoreOutcome, std::vector<AXLiveWindowSnapshot>) override { co_return; }
};

// A restorer whose window members do what the test scripted for their saved window.
class ScriptedRestorer final : public WorkspaceRestorer {
public:
    enum class Step { complete, warn, blockDisplay, launchedFailure, waitUntilCancelled };
    struct Script {
        Step step = Step::complete;
        // Time the member takes before its step.
        Concurrency::Duration delay{0};
    };
    struct Call {
        Foundation::UUID snapshotUUID;
        bool didWait = false;
        Concurrency::Instant start;
        Concurrency::Instant end;
        bool sawCancellation = false;
    };
    std::map<Foundation::UUID, Script> scripts;
    std::vector<Call> calls;

    ScriptedRestorer(const std::shared_ptr<WorkspaceStore>& store, std::shared_ptr<WorkspaceRuntime> runtime,
                     std::shared_ptr<WorkspaceWindowIDRegistry> registry,
                     std::shared_ptr<WorkspaceEnvironmentProvider> provider)
        : WorkspaceRestorer(store, std::move(runtime), std::move(registry), Concurrency::seconds(0.3),
                            std::move(provider)) {}

    Task<bool> restoreSingleApplicationMember(WorkspacePlannedWindowAction action,
                                              std::vector<AXLiveWindowSnapshot> existingWindows, bool didWait,
                                              std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                              std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                              WorkspaceBinding binding, WorkspaceRestoreSpaceResolution resolution,
                                              std::shared_ptr<WorkspaceRestoreSession> session) override {
        const auto* existing = action.asExisting();
        auto uuid = existing ? existing->plan.snapshotUUID : action.asLaunch()->snapshot.uuid;
        auto script = scripts[uuid];
        auto index = calls.size();
        calls.push_back({uuid, didWait, Concurrency::ContinuousClock::now(), {}, false});
        bool stop = false;
        try {
            if (script.delay > Concurrency::Duration::zero()) {
                co_await Concurrency::sleep(script.delay);
            }
            CGWindowID windowID = existing ? existing->plan.liveWindowID : 0;
            switch (script.step) {
            case Step::complete: {
                auto base = WorkspaceRestorer::restoreSingleApplicationMember(
                    action, existingWindows, didWait, desktop, display, binding, resolution, session);
                stop = co_await std::move(base);
                break;
            }
            case Step::warn:
                recordRestoreWindowWarning(WorkspaceRestoreError(WorkspaceRestoreError::MoveFailed{windowID, "", ""}),
                                           uuid, *desktop, *session);
                break;
            case Step::blockDisplay:
                blockRestoreDisplay(*display, WorkspaceRestoreError(WorkspaceRestoreError::DesktopTopologyChanged{
                                                  display->target.display.displayIdentifier, ""}));
                stop = true;
                break;
            case Step::launchedFailure:
                throw LaunchedWindowRestoreFailure(
                    WorkspaceRestoreError(WorkspaceRestoreError::MoveFailed{windowID, "gone", ""}));
            case Step::waitUntilCancelled:
                co_await Concurrency::sleep(Concurrency::seconds(3600));
                break;
            }
        } catch (const Concurrency::CancellationError&) {
            calls[index].sawCancellation = true;
            calls[index].end = Concurrency::ContinuousClock::now();
            throw;
        }
        calls[index].end = Concurrency::ContinuousClock::now();
        co_return stop;
    }
};

// An existing window of an application, with its plan on the desktop's layout.
struct PlannedWindow {
    AXWindowSnapshot saved;
    AXLiveWindowSnapshot live;
    WorkspaceRestorePlan plan;
};

inline PlannedWindow plannedWindow(CGWindowID windowID, const std::string& bundleIdentifier,
                                   const std::string& space, const std::string& displayIdentifier) {
    PlannedWindow planned;
    planned.saved = WorkspaceTesting::window(bundleIdentifier);
    planned.live = liveWindow(windowID, static_cast<std::int32_t>(windowID), space, displayIdentifier);
    planned.live.snapshot.appInfo.bundleIdentifier = bundleIdentifier;
    planned.live.snapshot.frame = CGRectMake(10, 20, 300, 200);
    planned.plan = planFor(planned.saved.uuid, windowID, displayIdentifier);
    planned.plan.targetFrame = CGRectMake(10, 20, 300, 200);
    return planned;
}

// A resolved desktop whose windows are existing actions, grouped by application in their first order.
inline std::shared_ptr<WorkspaceRestoreDesktopTask> desktopWith(const std::string& displayIdentifier,
                                                                const std::string& space,
                                                                const std::vector<PlannedWindow>& windows) {
    std::vector<AXWindowSnapshot> saved;
    for (const auto& window : windows) {
        saved.push_back(window.saved);
    }
    auto desktop = desktopTask(displayIdentifier, space, saved);
    std::map<std::string, std::size_t> groupOf;
    for (const auto& window : windows) {
        auto key = window.saved.appInfo.bundleIdentifier;
        auto found = groupOf.find(key);
        if (found == groupOf.end()) {
            found = groupOf.emplace(key, desktop->windowActions.size()).first;
            desktop->windowActions.emplace_back();
        }
        desktop->windowActions[found->second].push_back(WorkspacePlannedWindowAction::existing(window.plan, window.live));
    }
    return desktop;
}

class ExecutionTest : public RestorerTest {
protected:
    ExecutionTest() {
        scripted = std::make_shared<ScriptedRestorer>(store, runtime, registry, provider);
        runtime->topologies["DISPLAY-A"] = {"A1", "A2", "A3"};
        runtime->topologies["DISPLAY-B"] = {"B1"};
        runtime->shownSpaces = {"A1", "B1"};
    }

    // A frozen session over the displays, its planning windows those of the desktops.
    std::shared_ptr<WorkspaceRestoreSession>
    frozenSession(std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>> displays) {
        auto session = makeSession(std::move(displays));
        for (const auto& display : session->displays) {
            for (const auto& desktop : display->desktops) {
                for (const auto& group : desktop->windowActions) {
                    for (const auto& action : group) {
                        if (const auto* existing = action.asExisting()) {
                            session->planningWindows.push_back(existing->liveWindow);
                            runtime->windows.push_back(existing->liveWindow);
                        }
                    }
                }
            }
        }
        session->planFrozen = true;
        return session;
    }

    std::shared_ptr<RecordingProvider> provider = std::make_shared<RecordingProvider>();
    std::shared_ptr<ScriptedRestorer> scripted;
};

// The issues of a desktop with that severity.
inline std::vector<WorkspaceRestoreIssue> issuesOf(const WorkspaceRestoreDesktopTask& desktop,
                                                   WorkspaceRestoreIssueSeverity severity) {
    std::vector<WorkspaceRestoreIssue> found;
    for (const auto& issue : desktop.bindingResult.issues) {
        if (issue.severity == severity) {
            found.push_back(issue);
        }
    }
    return found;
}

} // namespace RestoreExecutionTesting
