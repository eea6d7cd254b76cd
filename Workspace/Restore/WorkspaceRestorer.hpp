#pragma once

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Subjects/PassthroughSubject.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Restore/WorkspaceRestoreActivity.hpp"
#include "Workspace/Restore/WorkspaceRestoreContext.hpp"
#include "Workspace/Restore/WorkspaceRestoreDesktopTask.hpp"
#include "Workspace/Restore/WorkspaceRestoreDisplayTask.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspacePlannedWindowAction.hpp"
#include "Workspace/Restore/WorkspaceRestorePlan.hpp"
#include "Workspace/Restore/WorkspaceRestoreResult.hpp"
#include "Workspace/Restore/WorkspaceRestoreSession.hpp"
#include "Workspace/Store/WorkspaceEnvironmentProvider.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Workspace {

class WorkspaceRuntime;
class WorkspaceStore;

// What a failed restore stage carries: the error that the restore pipeline hands on.
struct LaunchedWindowRestoreFailure : std::exception {
    explicit LaunchedWindowRestoreFailure(WorkspaceRestoreError cause) : cause(std::move(cause)) {}
    const char* what() const noexcept override { return "LaunchedWindowRestoreFailure"; }
    WorkspaceRestoreError cause;
};

// The values a stage's log lines name; an absent one is written "unknown".
struct RestoreStageContext {
    std::optional<std::string> display;
    std::optional<Foundation::UUID> desktopID;
    std::optional<std::string> spaceUUID;
    std::optional<Foundation::UUID> snapshotID;
    std::optional<CGWindowID> windowID;
};

// The object through which a workspace profile is restored: one per store, made by the store at first use. Its
// restore stages live in aspect files of their own. Main thread; observable (reads of `store`, `isRestoring` and
// `currentRestore` are tracked).
//
// The restorer is held while `isRestoring` is true, by a profile restore, an exclusive operation or a stash; a
// second request is refused at once, never queued. Every release clears the flag and sends `didFinishRestore`.
class WorkspaceRestorer : public std::enable_shared_from_this<WorkspaceRestorer> {
public:
    static constexpr std::string_view willBeginNotification = "WorkspaceProfileRestoreWillBegin";
    static constexpr std::string_view desktopRemovedNotification = "WorkspaceProfileRestoreDesktopRemoved";
    static constexpr std::string_view didFinishNotification = "WorkspaceProfileRestoreDidFinish";

    static std::shared_ptr<WorkspaceRestorer> make(const std::shared_ptr<WorkspaceStore>& store,
                                                   std::shared_ptr<WorkspaceRuntime> runtime,
                                                   std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                                                   Concurrency::Duration materializationPollDelay,
                                                   std::shared_ptr<WorkspaceEnvironmentProvider> providerOverride);
    // With the store's runtime, registry and restore configuration.
    static std::shared_ptr<WorkspaceRestorer> make(const std::shared_ptr<WorkspaceStore>& store);
    // Has the stores make their restorer with `make(store)`.
    static void registerFactory();

    WorkspaceRestorer(const WorkspaceRestorer&) = delete;
    WorkspaceRestorer& operator=(const WorkspaceRestorer&) = delete;

    // None once the store is gone.
    std::shared_ptr<WorkspaceStore> store() const;
    const std::shared_ptr<WorkspaceRuntime>& runtime() const { return runtime_; }
    const std::shared_ptr<WorkspaceWindowIDRegistry>& windowIDRegistry() const { return windowIDRegistry_; }
    Concurrency::Duration materializationPollDelay() const { return materializationPollDelay_; }
    const std::shared_ptr<WorkspaceEnvironmentProvider>& restoreProviderOverride() const {
        return restoreProviderOverride_;
    }
    // The override, else the process-wide provider, read at each call.
    std::shared_ptr<WorkspaceEnvironmentProvider> provider() const;

    bool isRestoring() const;
    // Notifies only when the value changes.
    void setIsRestoring(bool value);
    const std::optional<WorkspaceRestoreActivity>& currentRestore() const;
    void setCurrentRestore(std::optional<WorkspaceRestoreActivity> activity);
    // One event per release of the restorer; only subscribers present at the time receive it.
    Combine::AnyPublisher<Combine::Void> didFinishRestore() const { return didFinishRestore_.eraseToAnyPublisher(); }
    Observation::ObservationRegistrar& observationRegistrar() const { return registrar_; }

    // Runs `operation` while holding the restorer, inside the provider's layout session, without showing any
    // restore progress and posting nothing. Throws `restoreInProgress` when the restorer is held, the cancellation
    // error, the error of `beginLayoutRestore` (then no `endLayoutRestore`), or the operation's own error.
    template <class Operation>
    Concurrency::Task<Concurrency::TaskResultOf<Operation>> runExclusiveOperation(Operation operation);
    // Closes the host's layout session in a task of its own: a caller that was cancelled must still reach the
    // companion, which refuses requests from a cancelled task.
    static Concurrency::Task<void> endLayoutSession(std::shared_ptr<WorkspaceEnvironmentProvider> provider);

    void postDesktopRemoved(const std::string& spaceUUID);
    // Releases the restorer: clears the flag, posts "WorkspaceProfileRestoreDidFinish", sends `didFinishRestore`.
    void notifyRestoreDidFinish();

    // MARK: Stages

    // Runs one named stage with its started line and its completed, cancelled or failed line with the elapsed
    // time, at the caller's source position. The value or error passes through unchanged.
    template <class Operation>
    Concurrency::Task<Concurrency::TaskResultOf<Operation>>
    runRestoreStage(std::string stage, RestoreStageContext context, Operation operation,
                    CoreSupport::LogSite site = CoreSupport::LogSite::current());

    // After the pipeline: reconciles the registry with this run's windows (only once the run's plan was frozen),
    // keeps the claims of windows that were restored without an issue, rolls back every other and empties the
    // session's claims. Never throws.
    Concurrency::Task<void> finalizeWindowClaims(std::shared_ptr<WorkspaceRestoreSession> session);

    // The plan of the window to focus at the end: the profile's own focus window, else the first in the window
    // order captured at the start, else the plan's default, else the first candidate.
    std::optional<WorkspaceRestorePlan> selectRestoreFocus(const WorkspaceRestoreSession& session) const;
    // Reads the window again, checks it is the same window, shows its desktop when needed and focuses it. Never
    // throws; failures are logged, cancellation ends it silently.
    Concurrency::Task<void> focusRestoredWindow(AXLiveWindowSnapshot window);

    // Minimises the desktop's stray windows (its clean-up windows) concurrently; `didClean` once all are done.
    Concurrency::Task<void> cleanRestoreDesktop(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                std::shared_ptr<WorkspaceRestoreSession> session);
    Concurrency::Task<void> minimizeRestoreWindow(AXLiveWindowSnapshot window,
                                                  std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                  std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                  std::shared_ptr<WorkspaceRestoreSession> session);

    // Checks every restored window of the finished desktops against its plan, from one batched read; mismatches
    // become window warnings. Throws only the read's error and a cancellation seen by a topology check.
    Concurrency::Task<void> verifyRestoreMembers(std::shared_ptr<WorkspaceRestoreSession> session);
    // Leaves each usable display on the right desktop, the focus display last. True when a switch was run.
    Concurrency::Task<bool> restoreVisibleDesktops(std::shared_ptr<WorkspaceRestoreSession> session,
                                                   std::optional<WorkspaceRestorePlan> focus);
    WorkspaceRestoreBindingResult makeBindingResult(const WorkspaceRestoreDesktopTask& desktop,
                                                    const std::string& displayIdentifier) const;

    // Throws `desktopTopologyChanged` when the display's desktops differ from what the restore expects.
    Concurrency::Task<void> validateRestoreTopology(std::shared_ptr<WorkspaceRestoreDisplayTask> display);
    // Takes the display out of the restore and records why on each of its desktops. Never throws.
    void blockRestoreDisplay(WorkspaceRestoreDisplayTask& display, const std::exception_ptr& error);
    void blockRestoreDisplay(WorkspaceRestoreDisplayTask& display, const std::exception& error);

    // A window-level failure as a warning: a log line at the caller's position, an issue on the desktop (once)
    // and the window's progress row.
    void recordRestoreWindowWarning(const WorkspaceRestoreError& error, const Foundation::UUID& snapshotUUID,
                                    WorkspaceRestoreDesktopTask& desktop, const WorkspaceRestoreSession& session,
                                    CoreSupport::LogSite site = CoreSupport::LogSite::current());
    // A live window of another title taken for the saved window: a warning naming both and the application, on the
    // desktop (once), so that the outcome tells it.
    void recordRestoreWindowStandIn(const AXWindowSnapshot& saved, const AXLiveWindowSnapshot& live,
                                    WorkspaceRestoreDesktopTask& desktop);

    // MARK: Restore entry

    // Restores the stored profile with that identifier (none found: `profileNotFound`, or `storeUnavailable`
    // once the store is gone). Throws only `WorkspaceRestoreError`: `restoreInProgress` at once while the
    // restorer is held; after the run started, the run's failure, `cancelled` carrying the partial result when
    // there is one. Every started run posts "WorkspaceProfileRestoreWillBegin" and, once `isRestoring` is false
    // again, exactly one "WorkspaceProfileRestoreDidFinish".
    Concurrency::Task<WorkspaceRestoreResult> restore(Foundation::UUID profileID, WorkspaceRestorePolicy policy);
    // The same for the given profile; `profileID` only names the request when no profile is given.
    Concurrency::Task<WorkspaceRestoreResult> restore(Foundation::UUID profileID,
                                                      std::optional<WorkspaceProfile> profile,
                                                      WorkspaceRestorePolicy policy);
    // The planned session through its stages inside the host's layout session; the result is also published on
    // the progress. The layout session is closed on every way out that opened it, also after a cancellation.
    Concurrency::Task<WorkspaceRestoreResult> performRestore(std::shared_ptr<WorkspaceRestoreSession> session);
    // Desktops, execution plan, members, completion.
    Concurrency::Task<WorkspaceRestoreResult> performPreparedRestore(std::shared_ptr<WorkspaceRestoreSession> session);

    // MARK: Completion

    // Hides applications again, verifies the members, leaves the right desktops visible and fixes the window to
    // focus; the run's result.
    Concurrency::Task<WorkspaceRestoreResult> completeRestore(std::shared_ptr<WorkspaceRestoreSession> session);
    // Hides every application whose restored windows were all saved hidden (and none full screen).
    Concurrency::Task<void> applyRestoredAppHiddenStates(std::shared_ptr<WorkspaceRestoreSession> session);
    // The session's result as it stands; decides every status. Changes nothing.
    WorkspaceRestoreResult makeRestoreResult(const WorkspaceRestoreSession& session, bool cancelled) const;
    static WorkspaceRestoreResultStatus restoreDesktopStatus(const WorkspaceRestoreDesktopTask& desktop,
                                                             const WorkspaceRestoreDisplayTask& display,
                                                             bool cancelled);

    // MARK: Window stages

    // Moves the window to the Space (with `preferAXFrame`, else the plan's frame unless it is full screen) and
    // verifies it by one read: same process, target Space and display. Throws `moveFailed`, the read's error or
    // the cancellation error.
    Concurrency::Task<AXLiveWindowSnapshot> moveRestoreMember(WorkspaceRestorePlan plan, AXLiveWindowSnapshot from,
                                                              std::string to, std::optional<CGRect> preferAXFrame);
    // Where a window waits before it goes full screen: its own size, at least 100 pt and at most the display's
    // visible size, at the top-left corner.
    static CGRect restoreStagingFrame(const AXLiveWindowSnapshot& window, const WorkspaceDisplaySnapshot& targetDisplay);

    // MARK: Planning

    // The profile as a session: one task per display that has something to restore, one per desktop to restore.
    // Throws the profile's configuration errors, the automatic-restore conflict (for `displayConnection` only),
    // the preconditions' errors (only when some display takes part) and the cancellation error.
    Concurrency::Task<std::shared_ptr<WorkspaceRestoreSession>>
    planRestoreSession(WorkspaceProfile profile, std::shared_ptr<WorkspaceStore> store, WorkspaceRestorePolicy policy,
                       std::shared_ptr<WorkspaceRestoreProgress> progress);
    // The tasks of the profile's displays that have something to restore, in the profile's display order.
    static std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>> makeRestoreDisplayTasks(const WorkspaceProfile& profile);
    // The display's task with its desktop tasks, or null when none of its desktops is to be restored.
    static std::shared_ptr<WorkspaceRestoreDisplayTask>
    makeRestoreDisplayTask(const TargetDisplay& display,
                           const std::map<Foundation::UUID, Foundation::UUID>& bindingIDByDesktopID,
                           const std::map<Foundation::UUID, WorkspaceBinding>& bindingByID,
                           const WorkspaceProfile& profile);
    // The saved window to focus at the end, among the visible windows of the usable displays; may mark the choice
    // as a default. Called when the plan freezes.
    std::optional<Foundation::UUID> resolveRestoreFocusSnapshot(WorkspaceRestoreSession& session) const;

    // Gives every display its desktops and binds every desktop task to a live desktop, one display after another.
    // A failed display is blocked and gives its claims back; throws only when every display failed (the first
    // display's error) or on cancellation.
    Concurrency::Task<void> prepareRestoreDesktops(std::shared_ptr<WorkspaceRestoreSession> session);
    // Spreads the display's created desktops over its desktop tasks, in the profile's binding order.
    static void assignRestoreCreatedSpaceCounts(WorkspaceRestoreDisplayTask& display, const WorkspaceProfile& profile);
    // Makes the display hold at least its required desktops; records the count before and how many were added.
    Concurrency::Task<void> addRestoreDesktops(std::shared_ptr<WorkspaceRestoreDisplayTask> display);
    // Reads the display's desktops as its expected list and resolves each of its desktop tasks to a live desktop.
    Concurrency::Task<void> resolveRestoreDesktops(std::shared_ptr<WorkspaceRestoreDisplayTask> display);
    // Removes the display's last desktop, which must be `spaceUUID`, and verifies it by reading the desktops again.
    Concurrency::Task<void> removeRestoreDesktop(std::string spaceUUID,
                                                 std::shared_ptr<WorkspaceRestoreDisplayTask> display);

    // Inventory, claims in two passes, per-desktop actions and clean-up windows, focus choice; freezes the plan.
    Concurrency::Task<void> buildRestoreExecutionPlan(std::shared_ptr<WorkspaceRestoreSession> session);
    // One context per desktop task (display order, then desktop order) that has both a layout and a live desktop.
    static std::vector<std::shared_ptr<WorkspaceRestoreContext>>
    makeRestoreContexts(const std::vector<std::shared_ptr<WorkspaceRestoreDisplayTask>>& displays,
                        const std::shared_ptr<WorkspaceRestoreSession>& session);
    // Plans every saved window of the desktop from the session's claims: reuse, launch, or a warning or omission.
    // Throws only the cancellation error.
    Concurrency::Task<void> matchRestoreDesktopWindows(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                       std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                       std::shared_ptr<WorkspaceRestoreSession> session);

    // The live window the registry records for the saved window, when it is still available; else throws
    // `missingWindowMapping`. Before the plan freezes only.
    CGWindowID matchRecordedWindow(const AXWindowSnapshot& snapshot, const WorkspaceRestoreSession& session) const;
    // One of the application's unclaimed windows: the template's choice when its template resolves windows, else
    // the nearest to the saved place among those showing the saved title, whatever the template. A window of
    // another title only where the template reuses windows or there is none, and only when the saved place is the
    // nearest it stands to of the application's saved windows still without a window. A window showing the title
    // of another saved window of the application that has no window yet is left to that one. Throws
    // `bundleWindowNotFound`. Before the plan freezes only.
    Concurrency::Task<CGWindowID> resolveAdapterWindow(AXWindowSnapshot snapshot,
                                                       std::shared_ptr<WorkspaceRestoreContext> context);
    // Keeps for each saved window of a display that takes no part in the run the live window standing for it (the
    // registry's, else the nearest unclaimed one of its application with its title, else one of another title by
    // the rule a restore takes such a window), so that no other saved window takes it and the clean-up leaves it.
    // Before the plan freezes, between the two passes.
    void reserveWindowsOfLeftOutDisplays(WorkspaceRestoreSession& session) const;
    // Whether the live window could stand for the saved one: on a known desktop and display, with a usable frame,
    // and full screen only for a full-screen saved window, minimised only for a minimised one or one recorded with
    // the title it shows. Whether this run claimed it already is not judged here.
    static bool isRestoreCandidate(const AXWindowSnapshot& saved, const AXLiveWindowSnapshot& window);
    // Of the candidates, one showing the saved title first; then (for a full-screen saved window) full-screen
    // windows on the target display first; then one on the target desktop, when given; then the one whose centre
    // lies nearest the saved window's place on the target display; equal distances go to the lower window number.
    // Null without a candidate.
    static const AXLiveWindowSnapshot* nearestRestoreCandidate(const AXWindowSnapshot& saved,
                                                               const std::vector<AXLiveWindowSnapshot>& candidates,
                                                               const CGRect& targetFrame,
                                                               const WorkspaceDisplaySnapshot& targetDisplay,
                                                               const std::optional<std::string>& targetSpaceUUID = std::nullopt);
    // Takes the window over in the registry for the saved window and records the claim in the session. Throws the
    // cancellation error, `invalidSnapshotFrame`, `liveWindowNotRestorable` or `duplicateLiveWindow`, each leaving
    // registry and session unchanged. Before the plan freezes only.
    WorkspaceRestoreWindowClaim claimRestoreWindow(CGWindowID windowID, const AXWindowSnapshot& snapshot,
                                                   WorkspaceRestoreAction action, WorkspaceRestoreSession& session);

    // MARK: Desktop execution

    virtual ~WorkspaceRestorer() = default;

    // The members stage: every usable display at once, each display's desktops in order. Only a cancellation, the
    // `cancelled` restore error and a launched window's cause leave it; the other displays are cancelled and
    // awaited first. Display phases are empty on every way out. Requires a frozen plan.
    Concurrency::Task<void> restoreSessionMembers(std::shared_ptr<WorkspaceRestoreSession> session);
    // One display's desktops in order through switch, clean, members, layout and frame settling. Any other failure
    // blocks the display or warns one window and ends the sequence normally.
    Concurrency::Task<void> restoreDisplayMembers(std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                  std::shared_ptr<WorkspaceRestoreSession> session);
    // Removes the display's phase entry and recomputes the overall phase.
    void clearRestoreDisplayPhase(const std::string& displayIdentifier, const WorkspaceRestoreSession& session);
    // Shows the desktop's resolved Space unless a screen shows it already; throws `spaceSwitchFailed` when the
    // switch is not verified.
    Concurrency::Task<void> switchToRestoreDesktop(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                   std::shared_ptr<WorkspaceRestoreDisplayTask> display);
    // One child per application group, then the desktop's plans, `membersRestored` and status settled.
    Concurrency::Task<void> restoreDesktopMembers(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                  std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                  std::shared_ptr<WorkspaceRestoreSession> session);
    // One application's windows in order, each under its application key in the session's application queue.
    Concurrency::Task<void> restoreApplicationMembers(std::vector<WorkspacePlannedWindowAction> actions,
                                                      std::vector<AXLiveWindowSnapshot> existingWindows,
                                                      std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                      std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                      std::shared_ptr<WorkspaceRestoreSession> session);
    // Restores one saved window while its caller holds the application key. True tells the caller to leave the
    // application's remaining windows (at once when the display is already blocked). Throws a cancellation, the
    // `cancelled` restore error or `LaunchedWindowRestoreFailure`; a window's other failures become warnings. On
    // success the window is in the session's `executedWindows` and its plan and number in the desktop's result.
    // May raise the desktop's `requiresLayoutRestore` and `requiresFrameStability`.
    virtual Concurrency::Task<bool> restoreSingleApplicationMember(
        WorkspacePlannedWindowAction action, std::vector<AXLiveWindowSnapshot> existingWindows,
        bool didWaitInApplicationQueue, std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
        std::shared_ptr<WorkspaceRestoreDisplayTask> display, WorkspaceBinding binding,
        WorkspaceRestoreSpaceResolution resolution, std::shared_ptr<WorkspaceRestoreSession> session);
    // Polls the restored windows every 100 ms until each passed its plan's checks and held its frame over two
    // comparisons (or, without a stability need, sits within 2 points of its target at once); gives up after 21
    // reads with the last check's error or `frameFailed`.
    Concurrency::Task<void> waitForRestoreDesktopFrames(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                        std::shared_ptr<WorkspaceRestoreDisplayTask> display);
    // Has the companion lay the desktop out again through the provider; `layoutFailed` when it never gets ready,
    // `windowIDNotFound` when a handed-over window is no longer the one the restore placed.
    Concurrency::Task<void> applyRestoreDesktopLayout(std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                                      std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                                      std::shared_ptr<WorkspaceRestoreSession> session);
    // The position of the first window with that number.
    static std::optional<std::size_t> liveWindowIndex(const std::vector<AXLiveWindowSnapshot>& windows,
                                                      CGWindowID windowID);

    // MARK: Stash guard (WorkspaceRestorer+StashGuard.hpp)

    // Runs a stash while holding the restorer. Throws `WorkspaceStashError` (`operationInProgress`) when it is
    // held and the cancellation error when the task is cancelled, both before anything changes; otherwise posts
    // "WorkspaceProfileRestoreWillBegin", runs the operation and releases with `notifyRestoreDidFinish` however it
    // ends. Opens no layout session: the stash pauses the companion's layout itself.
    template <class Operation>
    Concurrency::Task<Concurrency::TaskResultOf<Operation>> runStashOperation(Operation operation);

protected:
    WorkspaceRestorer(const std::shared_ptr<WorkspaceStore>& store, std::shared_ptr<WorkspaceRuntime> runtime,
                      std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                      Concurrency::Duration materializationPollDelay,
                      std::shared_ptr<WorkspaceEnvironmentProvider> providerOverride);

private:

    // Clears the flag and sends `didFinishRestore`.
    void releaseExclusive();
    // The current activity's identifier, if any.
    std::optional<Foundation::UUID> currentRestoreID() const;

    // The stage runner's lines, at the caller's position.
    std::string stageContextText(const std::string& stage, const RestoreStageContext& context) const;
    static void logStageStarted(const std::string& context, const CoreSupport::LogSite& site);
    static void logStageCompleted(const std::string& context, Concurrency::Instant start,
                                  const CoreSupport::LogSite& site);
    static void logStageEnded(const std::string& context, Concurrency::Instant start, const std::exception_ptr& error,
                              const CoreSupport::LogSite& site);

    // The target Space a display should show when the restore ends; none leaves it as it is.
    std::optional<std::string> visibleDesktopTarget(const WorkspaceRestoreSession& session,
                                                    const WorkspaceRestoreDisplayTask& display,
                                                    const std::optional<WorkspaceRestorePlan>& focus,
                                                    bool isFocusDisplay) const;

    // MARK: Window stages

    // The body of `restoreSingleApplicationMember`: one saved window through its stages. True when the display was blocked (its other members must stop).
    // Throws the cancellation (`cancelled` once inside a stage) and `LaunchedWindowRestoreFailure`; every other
    // stage failure becomes a window warning.
    Concurrency::Task<bool> runRestoreMember(WorkspacePlannedWindowAction action,
                                             std::vector<AXLiveWindowSnapshot> existingWindows,
                                             bool didWaitInApplicationQueue,
                                             std::shared_ptr<WorkspaceRestoreDesktopTask> desktop,
                                             std::shared_ptr<WorkspaceRestoreDisplayTask> display,
                                             WorkspaceBinding binding, WorkspaceRestoreSpaceResolution resolution,
                                             std::shared_ptr<WorkspaceRestoreSession> session);

    // MARK: Restore entry

    // The way out of a run that failed or was cancelled after it started: the error on the progress, claims
    // settled, the host told, the run finished. Always throws the run's final error.
    Concurrency::Task<void> failRestore(std::exception_ptr error, WorkspaceRestoreActivity activity,
                                        std::shared_ptr<WorkspaceRestoreSession> session);
    // The last step of every started run: the result and summary lines, then the release with its notification.
    void finishRestore(const WorkspaceRestoreActivity& activity, const WorkspaceProfile& profile,
                       WorkspaceRestoreProgress& progress);

    // MARK: Planning

    // Gives back the claims of the display's saved windows: out of the session, rolled back in the registry.
    void rollbackRestoreDisplayClaims(const WorkspaceRestoreDisplayTask& display, WorkspaceRestoreSession& session);
    // The desktop's visible regular windows that no saved window claimed; raises the layout flag when there are any.
    void planRestoreCleanupWindows(WorkspaceRestoreDesktopTask& desktop, const WorkspaceRestoreDisplayTask& display,
                                   const WorkspaceRestoreSession& session);

    mutable Observation::ObservationRegistrar registrar_;
    std::weak_ptr<WorkspaceStore> store_;
    std::shared_ptr<WorkspaceRuntime> runtime_;
    std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry_;
    Concurrency::Duration materializationPollDelay_;
    std::shared_ptr<WorkspaceEnvironmentProvider> restoreProviderOverride_;
    bool isRestoring_ = false;
    std::optional<WorkspaceRestoreActivity> currentRestore_;
    Combine::PassthroughSubject<Combine::Void> didFinishRestore_;

    // MARK: Stash guard
    // The guard's first steps: the refusals, then holding the restorer and announcing it.
    void beginStashOperation();
};

// One line of text describing a live window for restore log lines.
std::string restoreLogDescription(const AXLiveWindowSnapshot& window);

namespace RestorerDetail {

// An operation's value, or the error it ended with.
template <class Result> struct OperationOutcome {
    std::optional<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>> value;
    std::exception_ptr error;
};

template <class Operation>
Concurrency::Task<OperationOutcome<Concurrency::TaskResultOf<Operation>>> outcomeOf(Operation& operation) {
    using Result = Concurrency::TaskResultOf<Operation>;
    OperationOutcome<Result> outcome;
    try {
        auto running = operation();
        if constexpr (std::is_void_v<Result>) {
            co_await std::move(running);
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await std::move(running));
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace RestorerDetail

template <class Operation>
Concurrency::Task<Concurrency::TaskResultOf<Operation>> WorkspaceRestorer::runExclusiveOperation(Operation operation) {
    using Result = Concurrency::TaskResultOf<Operation>;
    if (isRestoring()) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::RestoreInProgress{});
    }
    Concurrency::checkCancellation();
    setIsRestoring(true);
    setCurrentRestore(std::nullopt);

    // The provider that opened the session closes it.
    auto sessionProvider = provider();
    std::exception_ptr failure;
    try {
        auto beginning = sessionProvider->beginLayoutRestore();
        co_await std::move(beginning);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        releaseExclusive();
        std::rethrow_exception(failure);
    }
    if (Concurrency::isCancelled()) {
        auto ending = endLayoutSession(sessionProvider);
        co_await std::move(ending);
        releaseExclusive();
        throw Concurrency::CancellationError();
    }

    auto running = RestorerDetail::outcomeOf(operation);
    auto outcome = co_await std::move(running);
    auto ending = endLayoutSession(sessionProvider);
    co_await std::move(ending);
    if (outcome.error) {
        releaseExclusive();
        std::rethrow_exception(outcome.error);
    }
    if constexpr (std::is_void_v<Result>) {
        releaseExclusive();
    } else {
        Result result = std::move(*outcome.value);
        releaseExclusive();
        co_return result;
    }
}

template <class Operation>
Concurrency::Task<Concurrency::TaskResultOf<Operation>>
WorkspaceRestorer::runRestoreStage(std::string stage, RestoreStageContext context, Operation operation,
                                   CoreSupport::LogSite site) {
    using Result = Concurrency::TaskResultOf<Operation>;
    // The restore named in both lines is the one current when the stage starts.
    auto contextText = stageContextText(stage, context);
    auto start = Concurrency::ContinuousClock::now();
    logStageStarted(contextText, site);
    auto running = RestorerDetail::outcomeOf(operation);
    auto outcome = co_await std::move(running);
    if (outcome.error) {
        logStageEnded(contextText, start, outcome.error, site);
        std::rethrow_exception(outcome.error);
    }
    logStageCompleted(contextText, start, site);
    if constexpr (!std::is_void_v<Result>) {
        co_return std::move(*outcome.value);
    }
}

} // namespace Workspace
