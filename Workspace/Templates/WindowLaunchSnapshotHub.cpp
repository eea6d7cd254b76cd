/*
 * Reads the window list, keeps the windows that may belong to a launch, and publishes them with
 * facts about their processes to subscribers. The first subscriber starts a single polling loop
 * and the departure of the last one stops it. Subscriptions and the loop run on the hub's
 * executor, but the reading itself runs on the global one, so subscribers may change while the
 * loop waits. A generation number, raised at each start and stop, tells a loop whether it is still
 * the current one. A single capture can also be taken without subscribing.
 */
#include "Workspace/Templates/WindowLaunchSnapshotHub.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Darwin/libproc.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "WindowTools/Applications/ApplicationInfo.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"

namespace Workspace {

using Concurrency::Task;

namespace {

// Normal, floating and modal-panel windows.
bool isLaunchCandidateLayer(std::int64_t layer) { return layer == 0 || layer == 3 || layer == 8; }

} // namespace

WindowLaunchSnapshotHub::WindowLaunchSnapshotHub(Concurrency::Duration throttleInterval,
                                                 SnapshotProvider snapshotProvider,
                                                 ProcessMetaResolver processMetaResolver)
    : throttleInterval_(throttleInterval), snapshotProvider_(std::move(snapshotProvider)),
      processMetaResolver_(std::move(processMetaResolver)) {}

// A running loop holds the hub and so keeps it alive; such a loop is stopped by the last
// unsubscription, not from here. This cancels a task that has not yet taken hold of the hub.
WindowLaunchSnapshotHub::~WindowLaunchSnapshotHub() {
    if (loopTask_) {
        loopTask_->cancel();
    }
}

// The static pointer is initialized once, even when several threads call at the same time, and
// keeps this hub alive for the rest of the process.
std::shared_ptr<WindowLaunchSnapshotHub> WindowLaunchSnapshotHub::shared() {
    static const auto hub =
        make(sharedThrottleInterval,
             [] { return WindowTools::CGWindowsUtils::windowInfos(CGWindowListOption{windowListOption}); },
             [](std::int32_t pid) { return resolveProcessMeta(pid); });
    return hub;
}

// The hub has to be owned by a shared pointer, because its methods call `shared_from_this` and
// `weak_from_this`.
std::shared_ptr<WindowLaunchSnapshotHub> WindowLaunchSnapshotHub::make(Concurrency::Duration throttleInterval,
                                                                       SnapshotProvider snapshotProvider,
                                                                       ProcessMetaResolver processMetaResolver) {
    return std::shared_ptr<WindowLaunchSnapshotHub>(new WindowLaunchSnapshotHub(
        throttleInterval, std::move(snapshotProvider), std::move(processMetaResolver)));
}

// Takes one reading at once, with no regard to the throttle interval. The result goes to the
// caller alone: it is neither stored as the latest snapshot nor sent to subscribers.
Task<WindowLaunchSnapshotHub::Snapshot> WindowLaunchSnapshotHub::captureSnapshot() {
    auto self = shared_from_this();
    // The hub is a parameter and not a capture, because parameters are copied into the coroutine's
    // frame and so keep the hub alive across suspensions.
    auto isolated = [](std::shared_ptr<WindowLaunchSnapshotHub> hub) -> Task<Snapshot> {
        auto reading = windowInventory(hub->snapshotProvider_, hub->processMetaResolver_);
        auto inventory = co_await std::move(reading);
        Snapshot snapshot;
        // The counter is shared with the polling loop, so a subscriber may see a gap in the
        // numbers where a single capture took one.
        snapshot.sequence = ++hub->sequence_;
        snapshot.capturedAt = Concurrency::ContinuousClock::now();
        snapshot.windows = std::move(inventory.windows);
        snapshot.processMetaByPID = std::move(inventory.processMetaByPID);
        co_return snapshot;
    };
    auto onActor = Concurrency::runOn(self->executor_, isolated(self));
    co_return co_await std::move(onActor);
}

Task<WindowLaunchSnapshotHub::Subscription> WindowLaunchSnapshotHub::subscribe() {
    auto self = shared_from_this();
    auto onActor = Concurrency::runOn(self->executor_, self->subscribeIsolated());
    co_return co_await std::move(onActor);
}

Task<WindowLaunchSnapshotHub::Subscription> WindowLaunchSnapshotHub::subscribeIsolated() {
    Foundation::UUID id;
    // The hub stores the continuation, which carries the termination handler; a strong reference
    // in that handler would make a cycle and keep the hub alive.
    std::weak_ptr<WindowLaunchSnapshotHub> weak = weak_from_this();
    std::optional<Concurrency::AsyncStream<Snapshot>::Continuation> kept;
    Concurrency::AsyncStream<Snapshot> stream(
        [&](Concurrency::AsyncStream<Snapshot>::Continuation continuation) {
            kept = continuation;
            continuation.setOnTermination([weak, id](Concurrency::AsyncStream<Snapshot>::Termination) {
                if (auto hub = weak.lock()) {
                    // The handler is a plain callback and cannot await, so leaving runs as a task
                    // of its own. When the termination came from `unsubscribe` itself, the second
                    // call finds no entry and does nothing.
                    Concurrency::spawn(Concurrency::GlobalExecutor::shared(), [hub, id]() -> Task<void> {
                        auto leaving = hub->unsubscribe(id);
                        co_await std::move(leaving);
                    });
                }
            });
        },
        Concurrency::AsyncStream<Snapshot>::BufferingPolicy::bufferingNewest(1));
    subscribers_.emplace(id, *kept);
    // A recent snapshot is handed over at once, so that a late subscriber need not wait for the
    // next round. With an interval of 100 ms, one taken 40 ms ago is sent and one taken 100 ms ago
    // is not.
    if (latestSnapshot_ && Concurrency::ContinuousClock::now() - latestSnapshot_->capturedAt < throttleInterval_) {
        kept->yield(*latestSnapshot_);
    }
    // The subscriber is registered before this point, because the loop ends as soon as it finds no
    // subscribers.
    if (!loopTask_) {
        auto generation = ++loopGeneration_;
        loopTask_ = Concurrency::spawn(executor_, [weak, generation]() -> Task<void> {
            if (auto hub = weak.lock()) {
                auto loop = hub->runPollingLoop(generation);
                co_await std::move(loop);
            }
        });
    }
    co_return Subscription{id, std::move(stream)};
}

Task<void> WindowLaunchSnapshotHub::unsubscribe(Foundation::UUID id) {
    auto self = shared_from_this();
    auto isolated = [](std::shared_ptr<WindowLaunchSnapshotHub> hub, Foundation::UUID id) -> Task<void> {
        hub->unsubscribeIsolated(id);
        co_return;
    };
    auto onActor = Concurrency::runOn(self->executor_, isolated(self, id));
    co_await std::move(onActor);
}

// An unknown id is ignored, so leaving twice does no harm. The entry is erased before the stream
// is finished, so the call that the termination handler makes finds nothing left to do.
void WindowLaunchSnapshotHub::unsubscribeIsolated(const Foundation::UUID& id) {
    auto found = subscribers_.find(id);
    if (found == subscribers_.end()) {
        return;
    }
    auto continuation = found->second;
    subscribers_.erase(found);
    continuation.finish();
    if (!subscribers_.empty()) {
        return;
    }
    // Raising the generation retires the old loop even if someone subscribes before it wakes. A
    // loop of generation 1 may still be waiting when the last subscriber leaves (2) and a new one
    // starts another loop (3); on waking it compares 1 with 3 and ends.
    ++loopGeneration_;
    if (loopTask_) {
        loopTask_->cancel();
    }
    loopTask_.reset();
    // Without a stored snapshot, the next first subscriber gets a new reading, and its loop starts
    // without a throttle wait.
    latestSnapshot_.reset();
}

// All fields are read without a suspension in between. The latest sequence is filled in only when
// a snapshot is stored, while `sequence` also counts single captures.
Task<WindowLaunchSnapshotHub::Status> WindowLaunchSnapshotHub::status() {
    auto self = shared_from_this();
    auto isolated = [](std::shared_ptr<WindowLaunchSnapshotHub> hub) -> Task<Status> {
        Status status;
        status.subscriberCount = hub->subscribers_.size();
        status.hasLoopTask = hub->loopTask_.has_value();
        if (hub->latestSnapshot_) {
            status.latestSequence = hub->latestSnapshot_->sequence;
        }
        status.loopGeneration = hub->loopGeneration_;
        status.sequence = hub->sequence_;
        for (const auto& subscriber : hub->subscribers_) {
            status.subscriberIDs.push_back(subscriber.first);
        }
        co_return status;
    };
    auto onActor = Concurrency::runOn(self->executor_, isolated(self));
    co_return co_await std::move(onActor);
}

// The loop asks this at the start of each round and again after each wait, since any of the three
// conditions may have changed while it was suspended.
bool WindowLaunchSnapshotHub::loopMayGoOn(std::uint64_t generation) const {
    return !Concurrency::isCancelled() && generation == loopGeneration_ && !subscribers_.empty();
}

void WindowLaunchSnapshotHub::leaveLoop(std::uint64_t generation) {
    // A loop of an older generation never touches the handle of the current one.
    if (generation == loopGeneration_) {
        loopTask_.reset();
    }
}

// Each round waits out the throttle interval, reads the windows and publishes the result. The
// first round of a new loop has no stored snapshot and reads at once.
Task<void> WindowLaunchSnapshotHub::runPollingLoop(std::uint64_t generation) {
    while (true) {
        if (!loopMayGoOn(generation)) {
            leaveLoop(generation);
            co_return;
        }
        if (latestSnapshot_) {
            // The interval runs from the time stamped after the previous reading ended, so a slow
            // reading lengthens the period between snapshots and does not cause readings back to
            // back.
            auto deadline = latestSnapshot_->capturedAt + throttleInterval_;
            if (Concurrency::ContinuousClock::now() < deadline) {
                try {
                    co_await Concurrency::sleepUntil(deadline);
                } catch (const Concurrency::CancellationError&) {
                    // A stop interrupts the wait; the gate below sees it.
                }
                if (!loopMayGoOn(generation)) {
                    leaveLoop(generation);
                    co_return;
                }
            }
        }
        Inventory inventory;
        try {
            auto reading = windowInventory(snapshotProvider_, processMetaResolver_);
            inventory = co_await std::move(reading);
        } catch (const Concurrency::CancellationError&) {
            // Stopped while reading: the gate below ends the loop.
        }
        // Subscribers may have come and gone meanwhile: a stopped loop's capture is dropped unpublished.
        if (!loopMayGoOn(generation)) {
            leaveLoop(generation);
            co_return;
        }
        Snapshot snapshot;
        // The number is taken after the last gate, so a dropped capture uses none up.
        snapshot.sequence = ++sequence_;
        snapshot.capturedAt = Concurrency::ContinuousClock::now();
        snapshot.windows = std::move(inventory.windows);
        snapshot.processMetaByPID = std::move(inventory.processMetaByPID);
        // Stored before it is sent, so that a later subscriber can be given the same snapshot
        // while it is recent.
        latestSnapshot_ = snapshot;
        // Nothing is awaited during this pass, and a stream that ends meanwhile removes its entry
        // through a separate task, not from within the iteration.
        for (const auto& subscriber : subscribers_) {
            subscriber.second.yield(snapshot);
        }
    }
}

// Listing windows and looking up processes may take a while, so both run on the global executor
// and leave the hub's executor free. The two functions are passed by value, so the reading does
// not depend on the hub's members.
Task<WindowLaunchSnapshotHub::Inventory> WindowLaunchSnapshotHub::windowInventory(
    SnapshotProvider snapshotProvider, ProcessMetaResolver processMetaResolver) {
    auto reading = [](SnapshotProvider provider, ProcessMetaResolver resolver) -> Task<Inventory> {
        co_return filteredInventory(provider(), resolver);
    };
    auto offActor = Concurrency::runOn(Concurrency::GlobalExecutor::shared(),
                                       reading(std::move(snapshotProvider), std::move(processMetaResolver)));
    co_return co_await std::move(offActor);
}

WindowLaunchSnapshotHub::Inventory WindowLaunchSnapshotHub::filteredInventory(
    const std::vector<WindowTools::CGWindowInfo>& windows, const ProcessMetaResolver& processMetaResolver) {
    const auto ownPID = static_cast<std::int32_t>(Foundation::ProcessInfo::processInfo().processIdentifier());
    Inventory inventory;
    for (const auto& window : windows) {
        // Windows of this very process are left out. A side exactly as long as the minimum is
        // still accepted.
        if (window.windowNumber == 0 || window.ownerPID <= 0 || window.ownerPID == ownPID ||
            !isLaunchCandidateLayer(window.layer) || window.bounds.size.width < minimumWindowSide ||
            window.bounds.size.height < minimumWindowSide) {
            continue;
        }
        inventory.windows.push_back(window);
    }
    // Owners are looked up after the filter and once per process: three kept windows of one
    // process cost one lookup, and a process with no kept window costs none.
    for (const auto& window : inventory.windows) {
        if (!inventory.processMetaByPID.contains(window.ownerPID)) {
            inventory.processMetaByPID.emplace(window.ownerPID, processMetaResolver(window.ownerPID));
        }
    }
    return inventory;
}

// Walks from the process up through its parents, gathering the bundle identifiers of every running
// application on the way, so that a window owned by a helper can be related to the application
// above it.
WindowLaunchSnapshotHub::ProcessMeta WindowLaunchSnapshotHub::resolveProcessMeta(std::int32_t pid) {
    ProcessMeta meta;
    meta.rootPID = pid;
    std::set<std::int32_t> visited{pid};
    auto current = pid;
    while (true) {
        if (auto application = WindowTools::cachedRunningApplication(current)) {
            meta.bundleIdentifiers.insert(WindowTools::stableBundleIdentifier(*application));
        }
        proc_bsdinfo info{};
        // The call returns the number of bytes it filled in. Anything but the full size means the
        // process cannot be read, for example because it has exited, and the walk ends with what
        // it has gathered.
        if (proc_pidinfo(current, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE) != PROC_PIDTBSDINFO_SIZE) {
            break;
        }
        // The launch date is that of the process asked about, not of an ancestor. Seconds and
        // microseconds are combined: 10 s and 500000 µs give 10.5.
        if (current == pid) {
            meta.processLaunchDate = Foundation::Date::fromTimeIntervalSince1970(
                static_cast<double>(info.pbi_start_tvsec) + static_cast<double>(info.pbi_start_tvusec) / 1e6);
        }
        auto parent = static_cast<std::int32_t>(info.pbi_ppid);
        // Process 1 is launchd, the ancestor of ordinary processes, and does not count as a root.
        // For the chain 900, 700, 1 the walk stops at 700, which stays the root.
        if (parent < 2 || parent == current) {
            break;
        }
        meta.rootPID = parent;
        // Parents are read one at a time while processes come and go, so a reused id could close a
        // circle; meeting an id again ends the walk.
        if (!visited.insert(parent).second) {
            break;
        }
        current = parent;
    }
    return meta;
}

} // namespace Workspace
