/*
 * Turns display, sleep and profile restore events into refresh passes. signals() and the recording
 * monitor feed handle(), which updates the pending state and calls scheduleRefresh(); that starts
 * either a debounce task or the reconciliation loop that runs refresh(). A polling task asks for
 * further passes while needsDisplayRefresh is set. Everything runs on the main actor, which is
 * what protects the shared members, and the tasks reach the controller through weak pointers.
 * handle() and scheduleRefresh() do nothing before start() or after stop().
 */
#include "Deskloom/DeskloomContinuityController.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"

namespace Deskloom {

namespace Logger = CoreSupport::Logger;
namespace LogItems = SpaceContinuity::LogItems;
using Concurrency::Task;
using Concurrency::TaskHandle;
using WindowTools::DisplayConnectionMonitor;

namespace {
using Weak = std::weak_ptr<DeskloomContinuityController>;

// Waits for a quiet period and then requests the refresh. Each new debounced request cancels this
// task and starts another, so a burst of signals leads to one refresh after the last of them.
Task<void> continuityDebounce(Weak weak) {
    try {
        co_await Concurrency::sleep(DeskloomContinuityController::debounceDuration);
    } catch (const Concurrency::CancellationError&) {
        co_return;
    }
    TaskHandle<void> next;
    {
        // The strong reference ends with this block, so awaiting the refresh below does not itself
        // keep the controller alive.
        auto self = weak.lock();
        if (!self || Concurrency::isCancelled()) {
            co_return;
        }
        // Must be cleared first: scheduleRefresh() cancels debounceTask, which would be this very
        // task, and refresh() returns at once while a debounce is set.
        self->debounceTask = {};
        next = self->scheduleRefresh(false);
    }
    if (next) {
        // Lets a caller that awaits the debounce handle wait for the refresh as well.
        co_await next.value();
    }
}

// Runs passes one after another until no request is left. The controller is looked up anew each
// round, and held only while its pass runs.
Task<void> continuityReconciliationLoop(Weak weak) {
    while (true) {
        auto self = weak.lock();
        if (!self || !self->isStarted || self->isSleeping || !self->needsRefresh || self->debounceTask ||
            Concurrency::isCancelled()) {
            break;
        }
        // Cleared before the pass, not after it, so a request made while refresh() is suspended
        // leads to another round.
        self->needsRefresh = false;
        co_await self->refresh();
    }
    auto self = weak.lock();
    if (!self) {
        co_return;
    }
    // Frees the slot, without which scheduleRefresh() would return this finished task instead of
    // starting a new loop.
    self->refreshTask = {};
    // A cancelled loop can end with a request outstanding. If the Mac sleeps and wakes while a
    // pass is suspended, the new request finds refreshTask still set and only raises needsRefresh;
    // it is picked up here.
    if (self->isStarted && !self->isSleeping && self->needsRefresh && !self->debounceTask) {
        self->scheduleRefresh(false);
    }
}

// Repeats refreshes at a fixed pause until a pass clears needsDisplayRefresh.
Task<void> continuityPolling(Weak weak) {
    while (true) {
        if (Concurrency::isCancelled()) {
            if (auto self = weak.lock()) {
                self->pollingTask = {};
            }
            co_return;
        }
        try {
            co_await Concurrency::sleep(DeskloomContinuityController::pollingInterval);
        } catch (const Concurrency::CancellationError&) {
            // stop() and sleep reset pollingTask themselves when they cancel it, so nothing is
            // left to clear here.
            co_return;
        }
        TaskHandle<void> next;
        {
            auto self = weak.lock();
            if (!self) {
                co_return;
            }
            // Resetting the handle lets the next scheduleRefresh() start polling again.
            if (!self->isStarted || self->isSleeping || !self->needsDisplayRefresh) {
                self->pollingTask = {};
                co_return;
            }
            // A running or waiting refresh already covers this tick.
            if (!self->refreshTask && !self->debounceTask) {
                next = self->scheduleRefresh(false);
            }
        }
        if (next) {
            // The next pause starts only after the pass has ended, so slow passes do not pile up.
            co_await next.value();
        }
    }
}

std::string continuityChangeDescription(const std::optional<std::uint32_t>& value) {
    return value ? std::to_string(*value) : std::string("nil");
}
} // namespace

Combine::AnyPublisher<DeskloomContinuityController::Signal> DeskloomContinuityController::signals() const {
    auto monitor = DisplayConnectionMonitor::shared();
    auto lifecycle = monitor->lifecyclePublisher().compactMap(
        [](const DisplayConnectionMonitor::Signal& signal) -> std::optional<Signal> {
            switch (signal.kind) {
            case DisplayConnectionMonitor::Signal::Kind::sleep:
                return Signal::of(Signal::Kind::sleep);
            case DisplayConnectionMonitor::Signal::Kind::wake:
                return Signal::of(Signal::Kind::wake);
            // Other lifecycle kinds become nullopt, which compactMap drops.
            default:
                return std::nullopt;
            }
        });
    auto changes = monitor->changePublisher().map(
        [](const DisplayConnectionMonitor::Change& change) { return Signal::connections(change); });
    auto& center = Foundation::NotificationCenter::defaultCenter();
    auto began = center.publisher(std::string(Workspace::WorkspaceRestorer::willBeginNotification))
                     .map([](const Foundation::Notification&) { return Signal::of(Signal::Kind::profileRestoreBegan); });
    auto finished =
        center.publisher(std::string(Workspace::WorkspaceRestorer::didFinishNotification))
            .map([](const Foundation::Notification&) { return Signal::of(Signal::Kind::profileRestoreFinished); });
    // The notification is useful only with a desktop UUID. A missing key or a value that is not a
    // string yields no signal.
    auto removed = center.publisher(std::string(Workspace::WorkspaceRestorer::desktopRemovedNotification))
                       .compactMap([](const Foundation::Notification& notification) -> std::optional<Signal> {
                           auto found = notification.userInfo.find("spaceUUID");
                           if (found == notification.userInfo.end()) {
                               return std::nullopt;
                           }
                           const auto* text = found->second.getIf<std::string>();
                           if (text == nullptr) {
                               return std::nullopt;
                           }
                           return Signal::profileDesktopRemoved(*text);
                       });
    // The sources may publish from different threads, while handle() changes members without a
    // lock, so delivery is moved to the main actor.
    return lifecycle.merge(changes, began, finished, removed)
        .receiveOn(Combine::ExecutorScheduler::mainActor());
}

// Subscribes before the recording monitor starts, so its first layouts already have a receiver. A
// second call while started has no effect.
void DeskloomContinuityController::start() {
    if (isStarted) {
        return;
    }
    isStarted = true;
    Combine::AnyPublisher<Signal> source = [&] {
        // An override replaces all sources, including the frozen layouts; the connection and
        // recording monitors are then not started or read here.
        if (signalsOverride) {
            return *signalsOverride;
        }
        // Frozen layouts come on the monitor's queue: each is handed to the main actor without waiting for it,
        // so the monitor's queue never waits for the main thread (stop() waits for that queue).
        auto frozen = recordingMonitor->frozenPublisher().map(
            [](const std::optional<Frozen>& capture) { return Signal::hardwareFreeze(capture); });
        return signals().merge(frozen).receiveOn(Combine::ExecutorScheduler::mainActor());
    }();
    subscription.reset();
    // The controller owns the subscription, so a strong capture would form a cycle and keep both
    // alive.
    subscription = source.sink([weak = weak_from_this()](const Signal& signal) {
        if (auto self = weak.lock()) {
            self->handle(signal);
        }
    });
    if (!signalsOverride) {
        // Gives the first pass a confirmed set to compare with before any connection signal has
        // arrived.
        confirmedDisplayIdentifiers = DisplayConnectionMonitor::shared()->connectedDisplayIdentifiers();
        recordingMonitor->startOnQueue();
    }
    reportLedgerProblemOnce();
    Logger::debug("[SpaceContinuity] automatic monitoring started");
    scheduleRefresh(false);
}

// Ends all activity but keeps the cached snapshots and pendingDisconnections, so a later start()
// can continue from them.
void DeskloomContinuityController::stop() {
    isStarted = false;
    subscription.reset();
    pollingTask.cancel();
    pollingTask = {};
    recordingMonitor->deactivate();
    pendingRecording.reset();
    pendingFrozen.reset();
    // Marks work begun before this point as outdated, for code that compares the generation.
    executionGeneration += 1;
    debounceTask.cancel();
    debounceTask = {};
    needsRefresh = false;
    needsDisplayRefresh = false;
    pendingRecoveries.clear();
    // The handle is cancelled but not reset: the loop clears it when it really ends. If start()
    // comes sooner, the old loop's tail starts the new one, so two loops never overlap.
    refreshTask.cancel();
    Logger::debug("[SpaceContinuity] automatic monitoring stopped");
}

// Returns the task that will do the resulting work, or an empty handle if the signal calls for
// none, so a caller can await its effect.
TaskHandle<void> DeskloomContinuityController::handle(const Signal& signal) {
    if (!isStarted) {
        return {};
    }
    switch (signal.kind) {
    case Signal::Kind::hardwareChange:
        // The first recording is kept until a pass takes it; later ones in the same burst may
        // already show desktops that the system has moved. The refresh is requested either way.
        if (signal.recording && !pendingRecording && !isWorkspaceRestoring()) {
            pendingRecording = signal.recording;
            hardwareRecordingDate = signal.recording->capturedAt;
            hardwareRecordedDisplayIdentifiers = std::set<std::string>(signal.recording->displayOrder.begin(),
                                                                       signal.recording->displayOrder.end());
        }
        return scheduleRefresh(true);
    case Signal::Kind::hardwareFreeze:
        // Follows the same rule and also yields to a finished recording, since refresh() would
        // overwrite that one with the converted capture.
        if (signal.frozen && !pendingFrozen && !pendingRecording && !isWorkspaceRestoring()) {
            pendingFrozen = signal.frozen;
            hardwareRecordingDate = signal.frozen->capturedAt;
            auto order = signal.frozen->displayOrder();
            hardwareRecordedDisplayIdentifiers = std::set<std::string>(order.begin(), order.end());
        }
        return scheduleRefresh(true);
    case Signal::Kind::connections: {
        const auto& change = signal.change;
        // The connected set is replaced by each change, while disconnections add up until a pass
        // uses them. Losing B and then C before the refresh leaves both confirmed.
        confirmedDisplayIdentifiers = change.connectedDisplayIdentifiers;
        confirmedDisconnections.insert(change.disconnectedDisplayIdentifiers.begin(),
                                       change.disconnectedDisplayIdentifiers.end());
        std::optional<std::uint32_t> displayID;
        std::optional<std::uint32_t> flags;
        if (change.reconfiguration) {
            displayID = change.reconfiguration->displayID;
            flags = change.reconfiguration->flags;
        }
        Logger::debug("[SpaceContinuity] confirmed connection state", "generation:", change.generation,
                      "connected:", LogItems::list(change.connectedDisplayIdentifiers), "disconnected:",
                      LogItems::list(change.disconnectedDisplayIdentifiers), "CGDisplayID:",
                      continuityChangeDescription(displayID), "CGFlags:", continuityChangeDescription(flags));
        return scheduleRefresh(true);
    }
    case Signal::Kind::profileDesktopRemoved:
        try {
            // Only the ledger changes; no display did, so no refresh is needed.
            continuity->forgetCommittedMigrations(signal.desktopUUID);
        } catch (...) {
            Logger::warning("[SpaceContinuity] migration ledger update failed", "error:",
                            LogItems::error(std::current_exception()));
        }
        return {};
    case Signal::Kind::refresh:
        return scheduleRefresh(true);
    case Signal::Kind::sleep:
        // Set before the tasks are cancelled. Recordings from before the sleep are dropped, and
        // isReconcilingWake makes the next pass demand a recent recording before it migrates a
        // lost display.
        isSleeping = true;
        refreshTask.cancel();
        pollingTask.cancel();
        pollingTask = {};
        debounceTask.cancel();
        debounceTask = {};
        executionGeneration += 1;
        isReconcilingWake = true;
        pendingRecording.reset();
        pendingFrozen.reset();
        hardwareRecordingDate.reset();
        hardwareRecordedDisplayIdentifiers.clear();
        prunePendingDisconnections();
        return {};
    case Signal::Kind::wake:
        // The grace period for returning displays applies only if a sleep was seen; a stray wake
        // just requests a refresh.
        if (isSleeping) {
            wakeRecoveryDeadline = Concurrency::ContinuousClock::now() + wakeRecoveryDuration;
        }
        isSleeping = false;
        return scheduleRefresh(true);
    case Signal::Kind::profileRestoreBegan:
        // The restore rearranges desktops, so layouts captured before it no longer hold. Signals
        // that arrive during it do not store new ones.
        executionGeneration += 1;
        pendingFrozen.reset();
        pendingRecording.reset();
        hardwareRecordingDate.reset();
        hardwareRecordedDisplayIdentifiers.clear();
        snapshotsByDisplay.clear();
        prunePendingDisconnections();
        return {};
    case Signal::Kind::profileRestoreFinished:
        needsDisplayRefresh = true;
        return scheduleRefresh(true);
    }
    return {};
}

// Drops queued displays of which no desktop has been moved yet. An entry with desktops from
// origins X and Y stays if the ledger holds just X, because that migration is partly done.
void DeskloomContinuityController::prunePendingDisconnections() {
    auto origins = migrationOrigins(continuity->migrations());
    for (auto entry = pendingDisconnections.begin(); entry != pendingDisconnections.end();) {
        bool keep = std::any_of(entry->second.begin(), entry->second.end(), [&](const DesktopSnapshot& snapshot) {
            return std::find(origins.begin(), origins.end(), snapshot.origin) != origins.end();
        });
        // Erasing invalidates the current iterator, so the loop continues from the one erase()
        // returns.
        entry = keep ? std::next(entry) : pendingDisconnections.erase(entry);
    }
    // Keeps the order list in step with the map, as both describe the same queue.
    std::erase_if(pendingDisplayOrder,
                  [&](const std::string& identifier) { return !pendingDisconnections.contains(identifier); });
}

// Single entry point for refresh requests. Debounced requests wait for quiet; direct ones replace
// a waiting debounce and start at once. Both make sure that polling runs, except during sleep.
TaskHandle<void> DeskloomContinuityController::scheduleRefresh(bool debounced) {
    if (!isStarted) {
        return {};
    }
    needsDisplayRefresh = true;
    auto& main = Concurrency::MainActor::shared();
    if (!pollingTask && !isSleeping) {
        pollingTask = Concurrency::spawn(main, [weak = weak_from_this()] { return continuityPolling(weak); });
    }
    // A pass already running is not cancelled, but the waiting debounce stops its loop from
    // starting another round and makes the pass leave early at its checks.
    if (debounced) {
        debounceTask.cancel();
        debounceTask = Concurrency::spawn(main, [weak = weak_from_this()] { return continuityDebounce(weak); });
        return debounceTask;
    }
    debounceTask.cancel();
    debounceTask = {};
    needsRefresh = true;
    // Only one loop may run. With one active, needsRefresh makes it go round again and its handle
    // is returned; during sleep no loop starts, and the handle may be empty.
    if (isSleeping || refreshTask) {
        return refreshTask;
    }
    refreshTask = Concurrency::spawn(main, [weak = weak_from_this()] { return continuityReconciliationLoop(weak); });
    return refreshTask;
}

// Refreshes without the debounce and waits for the loop to finish, including extra rounds
// requested meanwhile. The confirmed set is read directly because a connection signal may still be
// on its way.
Task<void> DeskloomContinuityController::refreshNow() {
    if (!isStarted || isSleeping) {
        co_return;
    }
    if (!signalsOverride) {
        confirmedDisplayIdentifiers = DisplayConnectionMonitor::shared()->connectedDisplayIdentifiers();
    }
    auto task = scheduleRefresh(false);
    if (task) {
        co_await task.value();
    }
}

} // namespace Deskloom
