#pragma once

#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Restore planning over any runtime, with the few answers the planning tests change, and profiles built desktop by
// desktop.
namespace PlanningTesting {

using namespace Workspace;
using Concurrency::Task;

// Passes everything to `inner`, except what a test scripts; counts the precondition checks.
class ForwardingRuntime final : public WorkspaceRuntime {
public:
    explicit ForwardingRuntime(std::shared_ptr<WorkspaceRuntime> inner) : inner(std::move(inner)) {}

    std::shared_ptr<WorkspaceRuntime> inner;
    int preconditionChecks = 0;
    std::exception_ptr preconditionError;
    // Answers the topology read in place of `inner` while set.
    std::function<Task<std::vector<std::string>>(std::string)> topology;
    // Answers the desktop count in place of `inner` while set.
    std::function<int(const std::string&)> desktopCount;
    // Runs before each restore capture.
    std::function<void()> beforeCapture;
    // Answers the preview read in place of `inner` while set.
    std::function<Task<std::vector<AXLiveWindowSnapshot>>()> preview;

    Task<std::vector<AXLiveWindowSnapshot>> prepareRestore() override {
        if (beforeCapture) {
            beforeCapture();
        }
        return inner->prepareRestore();
    }
    std::vector<CGWindowID> restoreWindowOrder() const override { return inner->restoreWindowOrder(); }
    Task<std::optional<AXLiveWindowSnapshot>> liveWindowSnapshot(CGWindowID windowID) override {
        return inner->liveWindowSnapshot(windowID);
    }
    Task<std::vector<AXLiveWindowSnapshot>> restoreWindowSnapshots(std::optional<std::set<CGWindowID>> ids) override {
        return inner->restoreWindowSnapshots(std::move(ids));
    }
    Task<std::vector<AXLiveWindowSnapshot>> previewWindowSnapshots() override {
        return preview ? preview() : inner->previewWindowSnapshots();
    }
    Task<std::vector<AXLiveWindowSnapshot>> liveWindowSnapshots() override { return inner->liveWindowSnapshots(); }
    Task<RecordingPoll> pollLiveWindows() override { return inner->pollLiveWindows(); }
    std::exception_ptr recordingError() const override { return inner->recordingError(); }
    Task<bool> switchToSpace(std::string spaceKey) override { return inner->switchToSpace(std::move(spaceKey)); }
    Task<bool> moveWindowToSpace(CGWindowID windowID, std::string spaceKey, bool preferAXFrame) override {
        return inner->moveWindowToSpace(windowID, std::move(spaceKey), preferAXFrame);
    }
    Task<void> applyFrame(CGRect frame, CGWindowID windowID, std::string displayIdentifier) override {
        return inner->applyFrame(frame, windowID, std::move(displayIdentifier));
    }
    Task<WorkspaceLaunchedWindow> openWindowForSnapshot(AXWindowSnapshot window) override {
        return inner->openWindowForSnapshot(std::move(window));
    }
    Task<WorkspaceLaunchedWindow> openWindowInRunningApplication(AXWindowSnapshot window,
                                                                 AppTemplateOperation operation) override {
        return inner->openWindowInRunningApplication(std::move(window), std::move(operation));
    }
    std::optional<bool> isWindowOnlyInSpace(const std::string& spaceKey, CGWindowID windowID) override {
        return inner->isWindowOnlyInSpace(spaceKey, windowID);
    }
    Task<bool> minimizeWindow(AXLiveWindowSnapshot window) override { return inner->minimizeWindow(std::move(window)); }
    Task<bool> setFullScreen(bool fullScreen, AXLiveWindowSnapshot window) override {
        return inner->setFullScreen(fullScreen, std::move(window));
    }
    Task<bool> setAppHidden(bool hidden, AXLiveWindowSnapshot window) override {
        return inner->setAppHidden(hidden, std::move(window));
    }
    Task<void> focusWindow(AXLiveWindowSnapshot window) override { return inner->focusWindow(std::move(window)); }
    Task<void> validateRestorePreconditions() override {
        ++preconditionChecks;
        if (preconditionError) {
            std::rethrow_exception(preconditionError);
        }
        co_return;
    }
    Task<bool> ensureAutomationPermission() override { return inner->ensureAutomationPermission(); }
    std::vector<WorkspaceDisplaySnapshot> currentDisplays() override { return inner->currentDisplays(); }
    std::vector<std::string> currentDesktopSpaceUUIDs() override { return inner->currentDesktopSpaceUUIDs(); }
    std::vector<std::string> currentSpaceUUIDs() override { return inner->currentSpaceUUIDs(); }
    int desktopSpaceCount(const std::string& displayIdentifier) override {
        return desktopCount ? desktopCount(displayIdentifier) : inner->desktopSpaceCount(displayIdentifier);
    }
    Task<std::vector<std::string>> readRestoreDesktopTopology(std::string displayIdentifier) override {
        if (topology) {
            return topology(std::move(displayIdentifier));
        }
        return inner->readRestoreDesktopTopology(std::move(displayIdentifier));
    }
    Task<std::vector<std::string>> readStashFullscreenTopology(std::string displayIdentifier) override {
        return inner->readStashFullscreenTopology(std::move(displayIdentifier));
    }
    std::vector<AXLiveWindowSnapshot> resolveLogicalFrames(std::vector<AXLiveWindowSnapshot> windows) override {
        return inner->resolveLogicalFrames(std::move(windows));
    }
};

// One desktop of a profile's display: its layout's windows (none: no layout at all), full screen or not.
struct DesktopSpec {
    std::string name;
    std::optional<std::vector<AXWindowSnapshot>> windows;
    bool fullScreen = false;
};

// Builds a profile display by display; remembers each desktop's id by its name.
class ProfileBuilder {
public:
    explicit ProfileBuilder(WorkspaceRestoreMode mode = WorkspaceRestoreMode::partial)
        : profile(WorkspaceTesting::emptyProfile("Planned")) {
        profile.restoreMode = mode;
    }

    ProfileBuilder& display(const std::string& identifier, const std::vector<DesktopSpec>& desktops) {
        TargetDisplay target;
        target.display = WorkspaceTesting::display(identifier);
        std::vector<TargetDesktop> regular;
        std::vector<TargetDesktop> fullScreen;
        for (const auto& spec : desktops) {
            TargetDesktop desktop;
            desktop.display = target.display;
            desktop.isFullScreen = spec.fullScreen;
            desktopIDs[spec.name] = desktop.id;
            if (spec.windows) {
                auto binding = WorkspaceTesting::layout(target.display, *spec.windows);
                profile.bindings.push_back(binding);
                profile.bindingRelationships.push_back(BindingRelationship{binding.id, desktop.id});
                bindingIDs[spec.name] = binding.id;
            }
            (spec.fullScreen ? fullScreen : regular).push_back(desktop);
        }
        target.desktops = regular;
        target.desktops.insert(target.desktops.end(), fullScreen.begin(), fullScreen.end());
        profile.displays.push_back(target);
        return *this;
    }

    // The name of the desktop with this id, or "?".
    std::string nameOf(const Foundation::UUID& desktopID) const {
        for (const auto& [name, id] : desktopIDs) {
            if (id == desktopID) {
                return name;
            }
        }
        return "?";
    }

    WorkspaceProfile profile;
    std::map<std::string, Foundation::UUID> desktopIDs;
    std::map<std::string, Foundation::UUID> bindingIDs;
};

} // namespace PlanningTesting
