#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Workspace/Capture/WindowSnapshotProviding.hpp"
#include "Workspace/Capture/WindowSnapshotSetting.hpp"
#include "Workspace/Restore/WorkspaceRestoreApplicationQueue.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"

#include <functional>
#include <memory>

namespace Workspace {

// The runtime of the live system. Restores read through `restoreCollector` (a capture fixes the source of that
// restore's later reads); recording polls and previews go through the separate `recordingSource`, so they never
// replace a restore's capture. Changes go through `windowSetter`; desktop switches run one at a time under the
// key "space-switch" of `spaceSwitchQueue`. Main actor. The precondition, permission and topology operations are
// those of WorkspaceRestoreDefines.hpp.
class WorkspaceSystemRuntime final : public WorkspaceRuntime {
public:
    // Asks the host to read the companion's layout state of these windows again.
    using RefreshLayoutState = std::function<Concurrency::Task<void>(std::set<CGWindowID>)>;

    static constexpr const char* spaceSwitchKey = "space-switch";
    // How long a restore capture may wait for the displays' desktops to hold every captured window's desktop.
    static constexpr Concurrency::Duration consistencyPollInterval = Concurrency::milliseconds(100);
    static constexpr int consistencyRefreshLimit = 20;

    WorkspaceSystemRuntime(std::shared_ptr<WindowSnapshotProviding> restoreCollector,
                           std::shared_ptr<WindowSnapshotSetting> windowSetter,
                           std::shared_ptr<WindowSnapshotProviding> recordingSource,
                           RefreshLayoutState refreshLayoutState,
                           std::shared_ptr<WorkspaceRestoreApplicationQueue> spaceSwitchQueue);

    // The shared store's runtime: two getters over Accessibility collectors of their own, the built-in setter,
    // the layout refresh of the environment's provider in force at each call, a new switch queue.
    static std::shared_ptr<WorkspaceSystemRuntime> makeShared();
    // Registers `makeShared` as the shared store's runtime factory; call once at start-up, before the store.
    static void registerSharedRuntime();

    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> prepareRestore() override;
    std::vector<CGWindowID> restoreWindowOrder() const override { return restoreWindowOrder_; }
    Concurrency::Task<std::optional<AXLiveWindowSnapshot>> liveWindowSnapshot(CGWindowID windowID) override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    restoreWindowSnapshots(std::optional<std::set<CGWindowID>> windowIDs) override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>>
    launchedProcessWindowSnapshots(WorkspaceLaunchedWindow launched) override;

    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> previewWindowSnapshots() override;
    Concurrency::Task<std::vector<AXLiveWindowSnapshot>> liveWindowSnapshots() override;
    // `layoutError` is the error this poll leaves for its caller: the capture's (or the cancellation) when the
    // poll failed, else the layout refresh's.
    Concurrency::Task<RecordingPoll> pollLiveWindows() override;
    std::exception_ptr recordingError() const override { return recordingError_; }

    Concurrency::Task<bool> switchToSpace(std::string spaceKey) override;
    // The seam's form moves without a frame.
    Concurrency::Task<bool> moveWindowToSpace(CGWindowID windowID, std::string spaceKey, bool preferAXFrame) override;
    // Places the window at `frame` through Accessibility right after the move, when given.
    Concurrency::Task<bool> moveWindowToSpace(CGWindowID windowID, std::string spaceKey,
                                              std::optional<CGRect> preferAXFrame);
    Concurrency::Task<void> applyFrame(CGRect frame, CGWindowID windowID, std::string displayIdentifier) override;
    Concurrency::Task<WorkspaceLaunchedWindow> openWindowForSnapshot(AXWindowSnapshot window) override;
    // Throws `launchFailed` for an operation that opens nothing (reusing a window).
    Concurrency::Task<WorkspaceLaunchedWindow> openWindowInRunningApplication(AXWindowSnapshot window,
                                                                              AppTemplateOperation operation) override;
    std::optional<bool> isWindowOnlyInSpace(const std::string& spaceKey, CGWindowID windowID) override;
    Concurrency::Task<bool> minimizeWindow(AXLiveWindowSnapshot window) override;
    Concurrency::Task<bool> setFullScreen(bool fullScreen, AXLiveWindowSnapshot window) override;
    Concurrency::Task<bool> setAppHidden(bool hidden, AXLiveWindowSnapshot window) override;
    Concurrency::Task<void> focusWindow(AXLiveWindowSnapshot window) override;

    Concurrency::Task<void> validateRestorePreconditions() override;
    Concurrency::Task<bool> ensureAutomationPermission() override;
    std::vector<WorkspaceDisplaySnapshot> currentDisplays() override;
    std::vector<std::string> currentDesktopSpaceUUIDs() override;
    std::vector<std::string> currentSpaceUUIDs() override;
    int desktopSpaceCount(const std::string& displayIdentifier) override;
    Concurrency::Task<std::vector<std::string>> readRestoreDesktopTopology(std::string displayIdentifier) override;
    Concurrency::Task<std::vector<std::string>> readStashFullscreenTopology(std::string displayIdentifier) override;
    std::vector<AXLiveWindowSnapshot> resolveLogicalFrames(std::vector<AXLiveWindowSnapshot> windows) override;

    // The carry-forward rule of recording polls: each window of `result` as kept for the next poll, looking back
    // at the previous poll's kept list.
    static std::vector<AXLiveWindowSnapshot> carriedForward(const std::vector<AXLiveWindowSnapshot>& previous,
                                                            const std::vector<AXLiveWindowSnapshot>& result);

    const std::shared_ptr<WindowSnapshotProviding>& restoreCollector() const { return restoreCollector_; }
    const std::shared_ptr<WindowSnapshotProviding>& recordingSource() const { return recordingSource_; }
    const std::shared_ptr<WorkspaceRestoreApplicationQueue>& spaceSwitchQueue() const { return spaceSwitchQueue_; }

    Concurrency::Task<bool> moveWindowToSpaceWithFrame(CGWindowID windowID, std::string spaceKey,
                                                       std::optional<CGRect> frame) override {
        return moveWindowToSpace(windowID, std::move(spaceKey), frame);
    }
    // Asks for the application's role with a 0.5 s time-out, on the application's worker.
    Concurrency::Task<bool> applicationAnswers(std::int32_t pid) override;
    std::vector<std::string> unresponsiveApplications() const override { return unresponsiveApplications_; }

private:
    // Whether every captured window that names its desktop names one the displays hold now (read afresh).
    static bool isCaptureConsistent(const std::vector<AXLiveWindowSnapshot>& windows);
    Concurrency::Task<bool> performSpaceSwitch(std::string spaceKey);
    RecordingPoll failPoll(std::exception_ptr error);
    // The minimise, full-screen and hide pattern: false without touching the window when cancelled, false after
    // the warning when the setter fails.
    template <class Change, class LogFailure>
    Concurrency::Task<bool> changeWindow(AXLiveWindowSnapshot window, Change change, LogFailure logFailure);

    const std::shared_ptr<WindowSnapshotProviding> restoreCollector_;
    const std::shared_ptr<WindowSnapshotSetting> windowSetter_;
    const std::shared_ptr<WindowSnapshotProviding> recordingSource_;
    const RefreshLayoutState refreshLayoutState_;
    const std::shared_ptr<WorkspaceRestoreApplicationQueue> spaceSwitchQueue_;
    std::vector<CGWindowID> restoreWindowOrder_;
    std::vector<std::string> unresponsiveApplications_;
    // Only the next poll's carry-forward reads it.
    std::vector<AXLiveWindowSnapshot> lastRecordingWindows_;
    std::exception_ptr recordingError_;
};

} // namespace Workspace
