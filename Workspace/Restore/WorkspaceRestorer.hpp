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
#include "Workspace/Restore/WorkspaceRestoreDesktopTask.hpp"
#include "Workspace/Restore/WorkspaceRestoreDisplayTask.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestorePlan.hpp"
#include "Workspace/Restore/WorkspaceRestoreSession.hpp"
#include "Workspace/Store/WorkspaceEnvironmentProvider.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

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

    // MARK: Stash guard (WorkspaceRestorer+StashGuard.hpp)

    // Runs a stash while holding the restorer. Throws `WorkspaceStashError` (`operationInProgress`) when it is
    // held and the cancellation error when the task is cancelled, both before anything changes; otherwise posts
    // "WorkspaceProfileRestoreWillBegin", runs the operation and releases with `notifyRestoreDidFinish` however it
    // ends. Opens no layout session: the stash pauses the companion's layout itself.
    template <class Operation>
    Concurrency::Task<Concurrency::TaskResultOf<Operation>> runStashOperation(Operation operation);

private:
    WorkspaceRestorer(const std::shared_ptr<WorkspaceStore>& store, std::shared_ptr<WorkspaceRuntime> runtime,
                      std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry,
                      Concurrency::Duration materializationPollDelay,
                      std::shared_ptr<WorkspaceEnvironmentProvider> providerOverride);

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
        auto ending = sessionProvider->endLayoutRestore();
        co_await std::move(ending);
        releaseExclusive();
        throw Concurrency::CancellationError();
    }

    auto running = RestorerDetail::outcomeOf(operation);
    auto outcome = co_await std::move(running);
    auto ending = sessionProvider->endLayoutRestore();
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
