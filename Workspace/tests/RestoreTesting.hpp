#pragma once

#include "CoreSupport/tests/LogFiles.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Concurrency/TestRuntime.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/tests/LiveCaptureTesting.hpp"
#include "Workspace/tests/WorkspaceStoreTesting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// The restorer's stages over a runtime whose answers the test sets, and the records a stage works on.
namespace RestoreTesting {

using namespace Workspace;
using Concurrency::Task;

// A runtime that answers from what the test put in it and records what it was asked.
class RuntimeDouble final : public WorkspaceRuntime {
public:
    // What the restore reads: the windows of the current restore.
    std::vector<AXLiveWindowSnapshot> windows;
    std::exception_ptr readError;
    int readCount = 0;
    std::vector<std::optional<std::set<CGWindowID>>> requestedWindowIDs;
    std::vector<CGWindowID> windowOrder;

    // Ordinary desktops per display; a display that is not here cannot be read.
    std::map<std::string, std::vector<std::string>> topologies;
    std::vector<std::string> shownSpaces;
    // Answers of `switchToSpace` by key (true when not given); a verified switch shows the Space.
    std::map<std::string, bool> switchAnswers;
    std::vector<std::string> switches;
    std::map<CGWindowID, std::optional<bool>> onlyInSpace;
    std::set<CGWindowID> failingMinimizes;
    std::vector<CGWindowID> minimized;
    std::vector<CGWindowID> focused;
    // Runs on the window-server queue before the Space membership is answered.
    std::function<void()> onMembershipRead;
    // Runs at each restore read with its number (from 1), before it answers; a test moves windows there.
    std::function<void(int)> onRestoreRead;
    // How long a switch takes; a switch that takes time holds the "space-switch" key, as the system's does.
    Concurrency::Duration switchDuration{0};
    std::shared_ptr<WorkspaceRestoreApplicationQueue> spaceSwitchQueue = WorkspaceRestoreApplicationQueue::make();
    int activeSwitches = 0;
    int mostActiveSwitches = 0;

    Task<std::vector<AXLiveWindowSnapshot>> prepareRestore() override { co_return windows; }
    std::vector<CGWindowID> restoreWindowOrder() const override { return windowOrder; }
    Task<std::optional<AXLiveWindowSnapshot>> liveWindowSnapshot(CGWindowID windowID) override {
        for (const auto& window : windows) {
            if (window.windowID == windowID) {
                co_return window;
            }
        }
        co_return std::nullopt;
    }
    Task<std::vector<AXLiveWindowSnapshot>> restoreWindowSnapshots(std::optional<std::set<CGWindowID>> ids) override {
        ++readCount;
        requestedWindowIDs.push_back(ids);
        Concurrency::checkCancellation();
        if (onRestoreRead) {
            onRestoreRead(readCount);
        }
        if (readError) {
            std::rethrow_exception(readError);
        }
        std::vector<AXLiveWindowSnapshot> found;
        for (const auto& window : windows) {
            if (!ids || ids->contains(window.windowID)) {
                found.push_back(window);
            }
        }
        co_return found;
    }
    Task<std::vector<AXLiveWindowSnapshot>> previewWindowSnapshots() override { co_return windows; }
    Task<std::vector<AXLiveWindowSnapshot>> liveWindowSnapshots() override { co_return windows; }
    Task<RecordingPoll> pollLiveWindows() override { co_return RecordingPoll{windows, nullptr}; }
    std::exception_ptr recordingError() const override { return nullptr; }

    Task<bool> switchToSpace(std::string spaceKey) override {
        if (switchDuration > Concurrency::Duration::zero()) {
            auto acquiring = spaceSwitchQueue->acquire("space-switch");
            co_await std::move(acquiring);
            mostActiveSwitches = std::max(mostActiveSwitches, ++activeSwitches);
            std::exception_ptr interrupted;
            try {
                co_await Concurrency::sleep(switchDuration);
            } catch (...) {
                interrupted = std::current_exception();
            }
            --activeSwitches;
            spaceSwitchQueue->release("space-switch");
            if (interrupted) {
                std::rethrow_exception(interrupted);
            }
        }
        switches.push_back(spaceKey);
        auto answer = switchAnswers.find(spaceKey);
        bool verified = answer == switchAnswers.end() || answer->second;
        if (verified) {
            shownSpaces.push_back(spaceKey);
        }
        co_return verified;
    }
    Task<bool> moveWindowToSpace(CGWindowID, std::string, bool) override { co_return false; }
    Task<void> applyFrame(CGRect, CGWindowID, std::string) override { co_return; }
    Task<WorkspaceLaunchedWindow> openWindowForSnapshot(AXWindowSnapshot) override {
        throw std::logic_error("not used by these stages");
    }
    Task<WorkspaceLaunchedWindow> openWindowInRunningApplication(AXWindowSnapshot, AppTemplateOperation) override {
        throw std::logic_error("not used by these stages");
    }
    std::optional<bool> isWindowOnlyInSpace(const std::string&, CGWindowID windowID) override {
        if (onMembershipRead) {
            onMembershipRead();
        }
        auto answer = onlyInSpace.find(windowID);
        return answer == onlyInSpace.end() ? std::optional(true) : answer->second;
    }
    Task<bool> minimizeWindow(AXLiveWindowSnapshot window) override {
        if (failingMinimizes.contains(window.windowID)) {
            co_return false;
        }
        minimized.push_back(window.windowID);
        co_return true;
    }
    Task<bool> setFullScreen(bool, AXLiveWindowSnapshot) override { co_return false; }
    Task<bool> setAppHidden(bool, AXLiveWindowSnapshot) override { co_return false; }
    Task<void> focusWindow(AXLiveWindowSnapshot window) override {
        focused.push_back(window.windowID);
        co_return;
    }
    Task<void> validateRestorePreconditions() override { co_return; }
    Task<bool> ensureAutomationPermission() override { co_return true; }
    std::vector<WorkspaceDisplaySnapshot> currentDisplays() override { return {}; }
    std::vector<std::string> currentDesktopSpaceUUIDs() override { return shownSpaces; }
    std::vector<std::string> currentSpaceUUIDs() override { return shownSpaces; }
    int desktopSpaceCount(const std::string& displayIdentifier) override {
        return static_cast<int>(topologies[displayIdentifier].size());
    }
    Task<std::vector<std::string>> readRestoreDesktopTopology(std::string displayIdentifier) override {
        auto found = topologies.find(displayIdentifier);
        if (found == topologies.end()) {
            throw WorkspaceRestoreError(WorkspaceRestoreError::TargetScreenNotFound{displayIdentifier, ""});
        }
        co_return found->second;
    }
    Task<std::vector<std::string>> readStashFullscreenTopology(std::string) override {
        co_return std::vector<std::string>();
    }
    std::vector<AXLiveWindowSnapshot> resolveLogicalFrames(std::vector<AXLiveWindowSnapshot> live) override {
        return live;
    }
};

// A live window of `pid` on a Space of a display, at a plain frame.
inline AXLiveWindowSnapshot liveWindow(CGWindowID windowID, std::int32_t pid, std::optional<std::string> space,
                                       const std::string& displayIdentifier = "DISPLAY-A") {
    AXLiveWindowSnapshot live;
    live.windowID = windowID;
    live.frame = CGRectMake(10, 20, 300, 200);
    live.snapshot = WorkspaceTesting::window("com.example.app" + std::to_string(pid));
    live.snapshot.appInfo.pid = pid;
    live.snapshot.display = WorkspaceTesting::display(displayIdentifier);
    live.spaceUUID = std::move(space);
    live.processLaunchDate = Foundation::Date{500.0 + pid};
    return live;
}

// A plan of a restored window on a display.
inline WorkspaceRestorePlan planFor(const Foundation::UUID& snapshotUUID, CGWindowID windowID,
                                    const std::string& displayIdentifier = "DISPLAY-A") {
    WorkspaceRestorePlan plan;
    plan.snapshotUUID = snapshotUUID;
    plan.liveWindowID = windowID;
    plan.targetDisplayIdentifier = displayIdentifier;
    plan.action = "sameWindowID";
    return plan;
}

inline WorkspaceRestoreSpaceResolution resolvedTo(const std::string& space, const std::string& displayIdentifier) {
    WorkspaceRestoreSpaceResolution resolution;
    resolution.targetDisplay = WorkspaceTesting::display(displayIdentifier);
    resolution.targetSpaceUUID = space;
    return resolution;
}

// A desktop of a display with an optional layout of the given windows, resolved to `space` when given.
inline std::shared_ptr<WorkspaceRestoreDesktopTask>
desktopTask(const std::string& displayIdentifier, std::optional<std::string> space,
            std::vector<AXWindowSnapshot> windows = {}, bool fullScreen = false) {
    TargetDesktop target;
    target.display = WorkspaceTesting::display(displayIdentifier);
    target.isFullScreen = fullScreen;
    std::optional<WorkspaceBinding> binding;
    if (!windows.empty()) {
        binding = WorkspaceTesting::layout(target.display, std::move(windows));
    }
    auto desktop = std::make_shared<WorkspaceRestoreDesktopTask>(target, fullScreen ? -1 : 0, binding);
    if (space) {
        desktop->resolution = resolvedTo(*space, displayIdentifier);
    }
    if (binding) {
        desktop->bindingResult.bindingID = binding->id;
    }
    return desktop;
}

inline std::shared_ptr<WorkspaceRestoreDisplayTask>
displayTask(const std::string& displayIdentifier, std::vector<std::shared_ptr<WorkspaceRestoreDesktopTask>> desktops,
            std::vector<std::string> expectedSpaceUUIDs) {
    TargetDisplay target;
    target.display = WorkspaceTesting::display(displayIdentifier);
    for (const auto& desktop : desktops) {
        target.desktops.push_back(desktop->target);
    }
    auto display = std::make_shared<WorkspaceRestoreDisplayTask>(target, static_cast<std::int64_t>(desktops.size()),
                                                                 std::move(desktops));
    display->expectedSpaceUUIDs = std::move(expectedSpaceUUIDs);
    return display;
}

using LogFiles::linesWith;

inline long countOf(std::initializer_list<std::string> parts) { return static_cast<long>(linesWith(parts).size()); }

using LiveCaptureTesting::failureOf;
using LiveCaptureTesting::isCancellation;
using LiveCaptureTesting::isTimeout;
using LiveCaptureTesting::restoreErrorCase;

// A store and a restorer over a runtime double, on a simulated Mac with two displays.
class RestorerTest : public WorkspaceTesting::StoreTest {
protected:
    RestorerTest() {
        store = WorkspaceStore::make(storeName, runtime, registry, {}, stashURL);
        restorer = WorkspaceRestorer::make(store, runtime, registry, Concurrency::seconds(0.3), nullptr);
    }

    // A session of the store's own profile over the given displays.
    std::shared_ptr<WorkspaceRestoreSession>
    makeSession(std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>> displays,
                std::map<std::string, std::string> visibleBefore = {}) {
        return std::make_shared<WorkspaceRestoreSession>(store, profile, progress, std::move(displays),
                                                         std::move(visibleBefore), std::vector<CGWindowID>{});
    }

    // Makes a run current, so the lines carry its identifier.
    WorkspaceRestoreActivity startActivity() {
        WorkspaceRestoreActivity activity;
        activity.profile = profile;
        activity.progress = progress;
        restorer->setCurrentRestore(activity);
        return activity;
    }

    template <class Body> void run(Body body) { Concurrency::TestRuntime::run(std::move(body)); }

    std::shared_ptr<RuntimeDouble> runtime = std::make_shared<RuntimeDouble>();
    std::shared_ptr<WorkspaceStore> store;
    std::shared_ptr<WorkspaceRestorer> restorer;
    WorkspaceProfile profile = WorkspaceTesting::emptyProfile("Restored");
    std::shared_ptr<WorkspaceRestoreProgress> progress = std::make_shared<WorkspaceRestoreProgress>();
};

} // namespace RestoreTesting
