#pragma once

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Workspace/RestoreOverlay/WorkspaceRestoreOverlayDecisions.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestorePanel.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace Workspace {

class WorkspaceRestorer;

// Covers every display a running restore concerns with a panel showing its status card, above every desktop,
// and takes the panels away with an iris or a fade when the restore ends or the user closes the card. It reacts
// only to the restorer's observable state, to screen changes and to the cards' Close buttons. One per process.
// Main thread.
//
// While a restore runs the panels catch every click on their displays. So that a stalled restore cannot lock the
// user out, they let clicks through for the rest of that run once Escape is pressed or the progress has not
// changed for `WorkspaceRestoreOverlayDecisions::stallTimeout`; an end that must be acknowledged catches clicks
// again, so Close works.
class WorkspaceRestoreWindowController : public std::enable_shared_from_this<WorkspaceRestoreWindowController> {
public:
    using Decisions = WorkspaceRestoreOverlayDecisions;

    static std::shared_ptr<WorkspaceRestoreWindowController> make(std::shared_ptr<WorkspaceRestorer> restorer);
    // Registers `make` as the workspace controller's overlay hook; once, at start-up.
    static void registerUIHooks();
    ~WorkspaceRestoreWindowController();
    WorkspaceRestoreWindowController(const WorkspaceRestoreWindowController&) = delete;
    WorkspaceRestoreWindowController& operator=(const WorkspaceRestoreWindowController&) = delete;

    // Brings the panels in line with the presented activity and the connected screens.
    void updatePanels();
    // Starts the dismissal of the presented activity; a request for any other activity is ignored.
    void beginDismissal(Foundation::UUID activityID, bool useIris);

    // MARK: State

    const std::map<std::uint32_t, std::shared_ptr<WorkspaceRestorePanel>>& panels() const { return panels_; }
    const std::optional<Foundation::UUID>& presentedActivityID() const { return presentedActivityID_; }
    const Decisions::Fingerprint& fingerprint() const { return fingerprint_; }
    bool isDismissing() const { return static_cast<bool>(dismissalTask_); }
    // Whether the panels stopped catching clicks for the rest of the presented run.
    bool lockOutReleased() const { return lockOutReleased_; }
    bool hasEscapeMonitor() const { return static_cast<bool>(escapeMonitors_.first); }
    bool hasStallWatch() const { return static_cast<bool>(stallTask_); }

private:
    explicit WorkspaceRestoreWindowController(std::shared_ptr<WorkspaceRestorer> restorer);
    void start();
    void observeRestorer();
    void completeDismissal(const Foundation::UUID& activityID);
    // Escape monitor and stall watch exist only while the panels catch clicks during a run.
    void updateLockOut(const WorkspaceRestoreActivity* activity);
    void releaseLockOut();
    void applyMouseHandling(const WorkspaceRestoreActivity& activity);
    void watchProgress(const std::shared_ptr<WorkspaceRestoreProgress>& progress);
    void stopLockOutWatch();

    std::shared_ptr<WorkspaceRestorer> restorer_;
    std::map<std::uint32_t, std::shared_ptr<WorkspaceRestorePanel>> panels_;
    Decisions::Fingerprint fingerprint_;
    std::optional<Foundation::UUID> presentedActivityID_;
    Concurrency::TaskHandle<void> dismissalTask_;
    std::optional<Foundation::NotificationCenter::ObserverToken> screenChanges_;

    // MARK: Lock-out release
    bool lockOutReleased_ = false;
    std::pair<std::shared_ptr<NSObject>, std::shared_ptr<NSObject>> escapeMonitors_;
    Concurrency::TaskHandle<void> stallTask_;
    double lastProgressChange_ = 0;
    // Bumped whenever the progress watch starts afresh, so an old watch's callback does nothing.
    std::shared_ptr<std::uint64_t> progressWatchGeneration_ = std::make_shared<std::uint64_t>(0);
};

} // namespace Workspace
