#pragma once

#include "CoreSupport/WorkerThread.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace WindowTools {

// One worker thread per application process tree, keyed by the tree's root process (the topmost ancestor below
// the launch daemon), so an application and the helpers it started share one thread for their Accessibility
// calls. A root's worker is stopped and forgotten when the root exits; the next request makes a new one. Exits
// are handled on the main thread; the other operations may be called from any thread.
class WorkerThreadManager : public std::enable_shared_from_this<WorkerThreadManager> {
public:
    static std::shared_ptr<WorkerThreadManager> shared();
    static std::shared_ptr<WorkerThreadManager> make();

    // The running worker of the pid's root, made on first use. A root of 0 or less gets a worker that is stopped
    // soon after, on the main queue, and stays registered.
    std::shared_ptr<CoreSupport::WorkerThread> worker(std::int32_t pid);
    void removeWorker(std::int32_t rootPID);
    // Cached for positive pids until their process exits.
    std::int32_t rootPID(std::int32_t pid);

    // Stops every worker and forgets every root, as a fresh process would start; for tests, which run many
    // machines (and reuse their pids) in one process. Returns the workers it stopped.
    std::vector<std::shared_ptr<CoreSupport::WorkerThread>> resetForTesting();

private:
    WorkerThreadManager() = default;

    // With `lock_` held.
    void observeWorkerTermination(std::int32_t pid);
    void observeCachedPIDTermination(std::int32_t pid);
    void purgeRootPIDCache(std::int32_t root);

    std::map<std::int32_t, std::shared_ptr<CoreSupport::WorkerThread>> workers_;
    std::map<std::int32_t, std::int32_t> rootPIDCache_;
    std::mutex lock_;
    std::map<std::int32_t, Combine::AnyCancellable> workerTerminationObservers_;
    std::map<std::int32_t, Combine::AnyCancellable> cachedPIDTerminationObservers_;
};

} // namespace WindowTools
