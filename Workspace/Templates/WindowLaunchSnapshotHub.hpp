#pragma once

#include "Platform/Concurrency/AsyncStream.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/Date.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"
#include "Workspace/Capture/WindowIdentity.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Workspace {

// One capture of the window list: other processes' ordinary windows of at least 52 × 52 points, front to back,
// with the facts of every process that owns one of them.
struct WindowLaunchCGWindowSnapshot {
    struct ProcessMeta {
        // The topmost process of its chain below the system launcher; the process itself when its parent is
        // the launcher or the kernel.
        std::int32_t rootPID = 0;
        // The start of the process itself; nothing when its record cannot be read.
        std::optional<Foundation::Date> processLaunchDate;
        // The stable bundle identifier of every application on the walk up to the root.
        std::set<std::string> bundleIdentifiers;

        friend bool operator==(const ProcessMeta&, const ProcessMeta&) = default;
    };

    std::uint64_t sequence = 0;
    Concurrency::Instant capturedAt;
    std::vector<WindowTools::CGWindowInfo> windows;
    std::map<std::int32_t, ProcessMeta> processMetaByPID;
};

// A candidate window after a launch: its identity and the application process it is attributed to.
struct WindowLaunchInventoryEntry {
    WindowIdentity identity;
    std::int32_t applicationPID = 0;

    friend bool operator==(const WindowLaunchInventoryEntry&, const WindowLaunchInventoryEntry&) = default;
};

// The one poller of the window list while launches wait for their windows. Any number of subscribers share one
// polling loop, which runs only while someone listens, captures at most once per throttle interval and hands
// each capture to every subscriber; a subscriber that reads slowly sees only the newest capture. Generations
// stop a loop that outlived a stop and restart from publishing or touching the new loop.
//
// An actor: its state is touched only on its own executor.
class WindowLaunchSnapshotHub : public std::enable_shared_from_this<WindowLaunchSnapshotHub> {
public:
    using Snapshot = WindowLaunchCGWindowSnapshot;
    using ProcessMeta = WindowLaunchCGWindowSnapshot::ProcessMeta;
    // Both are called off the actor, from any thread.
    using SnapshotProvider = std::function<std::vector<WindowTools::CGWindowInfo>()>;
    using ProcessMetaResolver = std::function<ProcessMeta(std::int32_t)>;

    struct Subscription {
        Foundation::UUID id;
        Concurrency::AsyncStream<Snapshot> stream;
    };
    struct Inventory {
        std::vector<WindowTools::CGWindowInfo> windows;
        std::map<std::int32_t, ProcessMeta> processMetaByPID;
    };
    // What the actor holds, for tests.
    struct Status {
        std::size_t subscriberCount = 0;
        bool hasLoopTask = false;
        std::optional<std::uint64_t> latestSequence;
        std::uint64_t loopGeneration = 0;
        std::uint64_t sequence = 0;
        std::vector<Foundation::UUID> subscriberIDs;
    };

    static constexpr Concurrency::Duration sharedThrottleInterval = Concurrency::milliseconds(100);
    // All windows, on screen or not, without desktop elements.
    static constexpr std::uint32_t windowListOption = 16;
    static constexpr double minimumWindowSide = 52;

    // Created on first use with the window list and `resolveProcessMeta`; lives for the whole process.
    static std::shared_ptr<WindowLaunchSnapshotHub> shared();
    static std::shared_ptr<WindowLaunchSnapshotHub> make(Concurrency::Duration throttleInterval,
                                                         SnapshotProvider snapshotProvider,
                                                         ProcessMetaResolver processMetaResolver);
    ~WindowLaunchSnapshotHub();

    // A fresh capture on demand: numbered, but neither kept as the latest nor handed to subscribers.
    Concurrency::Task<Snapshot> captureSnapshot();
    // The stream keeps only the newest undelivered snapshot; a snapshot younger than the throttle interval is
    // delivered at once. The subscription ends on `unsubscribe` or when its stream's consumer goes away.
    Concurrency::Task<Subscription> subscribe();
    // An identifier that is not subscribed is ignored. The last subscriber leaving stops polling.
    Concurrency::Task<void> unsubscribe(Foundation::UUID id);
    Concurrency::Task<Status> status();

    // One read of the window list, filtered, and the facts of each owning process, resolved once; off the actor.
    static Concurrency::Task<Inventory> windowInventory(SnapshotProvider snapshotProvider,
                                                        ProcessMetaResolver processMetaResolver);
    static Inventory filteredInventory(const std::vector<WindowTools::CGWindowInfo>& windows,
                                       const ProcessMetaResolver& processMetaResolver);
    // The walk up the process's parent chain, from the kernel's records.
    static ProcessMeta resolveProcessMeta(std::int32_t pid);

private:
    WindowLaunchSnapshotHub(Concurrency::Duration throttleInterval, SnapshotProvider snapshotProvider,
                            ProcessMetaResolver processMetaResolver);

    Concurrency::Task<Subscription> subscribeIsolated();
    void unsubscribeIsolated(const Foundation::UUID& id);
    Concurrency::Task<void> runPollingLoop(std::uint64_t generation);
    bool loopMayGoOn(std::uint64_t generation) const;
    void leaveLoop(std::uint64_t generation);

    const Concurrency::Duration throttleInterval_;
    const SnapshotProvider snapshotProvider_;
    const ProcessMetaResolver processMetaResolver_;
    Concurrency::SerialExecutor executor_{"com.deskloom.WindowLaunchSnapshotHub"};

    std::map<Foundation::UUID, Concurrency::AsyncStream<Snapshot>::Continuation> subscribers_;
    std::optional<Snapshot> latestSnapshot_;
    std::optional<Concurrency::TaskHandle<void>> loopTask_;
    std::uint64_t loopGeneration_ = 0;
    std::uint64_t sequence_ = 0;
};

} // namespace Workspace
