/*
 * Gives each process tree one worker thread by mapping a pid to its root process and the root to a
 * worker, creating both entries on demand. One mutex guards all the maps, and slow or foreign work
 * such as reading the process table or stopping a worker is done after it is released. Each cached
 * pid and each worker of a positive root has a termination subscription, delivered on the main
 * queue, that removes the entries when the process exits, so a reused pid does not inherit an old
 * root or worker.
 */
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Formatting/TextOperations.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "WindowTools/Monitoring/ApplicationTerminationEventPublisher.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"

#include <vector>

namespace WindowTools {

namespace {

// "my_app." for an application named "My App"; empty without a name.
std::string applicationPart(std::int32_t root) {
    auto application = cachedRunningApplication(root);
    auto name = application ? application->localizedName() : std::nullopt;
    if (!name) {
        return "";
    }
    auto part = Foundation::lowercased(*name);
    for (auto& character : part) {
        if (character == ' ') {
            character = '_';
        }
    }
    // The dot separates the name from the number that follows: root 500 of "My App" gets the
    // thread name "com.worker.my_app.500", and without a name "com.worker.500".
    return part + ".";
}

} // namespace

std::shared_ptr<WorkerThreadManager> WorkerThreadManager::shared() {
    static const std::shared_ptr<WorkerThreadManager> manager = make();
    return manager;
}

std::shared_ptr<WorkerThreadManager> WorkerThreadManager::make() {
    // The constructor is private, so make_shared cannot be used. Instances must be owned by a
    // shared_ptr, because the subscriptions rely on weak_from_this.
    return std::shared_ptr<WorkerThreadManager>(new WorkerThreadManager());
}

std::int32_t WorkerThreadManager::rootPID(std::int32_t pid) {
    // Such values name no single process; they are returned as they are, neither cached nor
    // observed.
    if (pid <= 0) {
        return pid;
    }
    {
        std::lock_guard lock(lock_);
        if (auto cached = rootPIDCache_.find(pid); cached != rootPIDCache_.end()) {
            return cached->second;
        }
    }
    // The process table is read without the lock.
    std::int32_t root = rootProcessID(pid);
    std::lock_guard lock(lock_);
    // Another thread may have stored the same pid while the lock was free. Its entry is then kept
    // and returned, so all callers agree on one root, and only the thread that added the entry
    // subscribes.
    auto [entry, added] = rootPIDCache_.try_emplace(pid, root);
    if (added) {
        observeCachedPIDTermination(pid);
    }
    return entry->second;
}

std::shared_ptr<CoreSupport::WorkerThread> WorkerThreadManager::worker(std::int32_t pid) {
    std::int32_t root = rootPID(pid);
    // Taken only after rootPID has returned, because that method locks the same non-recursive
    // mutex.
    std::lock_guard lock(lock_);
    if (auto found = workers_.find(root); found != workers_.end()) {
        return found->second;
    }
    // Made under the lock, so concurrent first requests for one root make one worker.
    auto made = CoreSupport::WorkerThread::make("com.worker." + applicationPart(root) + std::to_string(root));
    workers_.emplace(root, made);
    CoreSupport::Logger::debug("[WorkerManager] Created worker for PID: " + std::to_string(root));
    // There is no process whose exit could end this worker, so it is stopped from here and no
    // subscription is made.
    if (root <= 0) {
        Foundation::DispatchQueue::main().async([made] { made->stop(); });
    }
    observeWorkerTermination(root);
    return made;
}

void WorkerThreadManager::observeWorkerTermination(std::int32_t pid) {
    if (workerTerminationObservers_.count(pid)) {
        return;
    }
    // The subscription is stored in this manager, so a strong reference in its handler would keep
    // the manager alive in a cycle.
    std::weak_ptr<WorkerThreadManager> weak = weak_from_this();
    workerTerminationObservers_.emplace(
        pid, ApplicationTerminationEventPublisher(pid, Foundation::DispatchQueue::main())
                 .sink([weak](const ApplicationTerminationEvent& event) {
                     auto manager = weak.lock();
                     if (!manager) {
                         return;
                     }
                     bool hasWorker;
                     {
                         std::lock_guard lock(manager->lock_);
                         // Done for every exit reported here, even if the worker was already
                         // removed, so helpers still mapped to the ended root are looked up
                         // afresh.
                         manager->purgeRootPIDCache(event.pid);
                         hasWorker = manager->workers_.count(event.pid) != 0;
                     }
                     // Called outside the block above, since removeWorker takes the lock itself
                     // and would deadlock otherwise.
                     if (hasWorker) {
                         manager->removeWorker(event.pid);
                     }
                 }));
}

void WorkerThreadManager::observeCachedPIDTermination(std::int32_t pid) {
    if (cachedPIDTerminationObservers_.count(pid)) {
        return;
    }
    std::weak_ptr<WorkerThreadManager> weak = weak_from_this();
    cachedPIDTerminationObservers_.emplace(
        pid, ApplicationTerminationEventPublisher(pid, Foundation::DispatchQueue::main())
                 .sink([weak](const ApplicationTerminationEvent& event) {
                     auto manager = weak.lock();
                     if (!manager) {
                         return;
                     }
                     // Declared outside the locked block, so the subscription moved into it
                     // outlives the lock.
                     Combine::AnyCancellable ended;
                     {
                         std::lock_guard lock(manager->lock_);
                         manager->rootPIDCache_.erase(event.pid);
                         if (auto found = manager->cachedPIDTerminationObservers_.find(event.pid);
                             found != manager->cachedPIDTerminationObservers_.end()) {
                             ended = std::move(found->second);
                             manager->cachedPIDTerminationObservers_.erase(found);
                         }
                     }
                     // Cancelled here, after the lock is released.
                 }));
}

void WorkerThreadManager::purgeRootPIDCache(std::int32_t root) {
    std::vector<std::int32_t> keys;
    for (const auto& entry : rootPIDCache_) {
        // Drops the root and everything mapped to it: with 500 to 500, 510 to 500 and 600 to 600,
        // the exit of 500 removes the first two and leaves 600.
        if (entry.first == root || entry.second == root) {
            keys.push_back(entry.first);
        }
    }
    for (auto key : keys) {
        rootPIDCache_.erase(key);
        cachedPIDTerminationObservers_.erase(key);
    }
}

void WorkerThreadManager::removeWorker(std::int32_t pid) {
    // Both locals receive what the maps gave up, so the worker is stopped and the subscription
    // cancelled after the lock is released. For a pid without entries they stay empty and nothing
    // happens.
    std::shared_ptr<CoreSupport::WorkerThread> removed;
    Combine::AnyCancellable observation;
    {
        std::lock_guard lock(lock_);
        if (auto found = workers_.find(pid); found != workers_.end()) {
            removed = std::move(found->second);
            workers_.erase(found);
        }
        if (auto found = workerTerminationObservers_.find(pid); found != workerTerminationObservers_.end()) {
            observation = std::move(found->second);
            workerTerminationObservers_.erase(found);
        }
    }
    if (removed) {
        CoreSupport::Logger::debug("[WorkerManager] Stopping and removing worker for PID: " + std::to_string(pid));
        removed->stop();
    }
}

std::vector<std::shared_ptr<CoreSupport::WorkerThread>> WorkerThreadManager::resetForTesting() {
    std::map<std::int32_t, std::shared_ptr<CoreSupport::WorkerThread>> workers;
    std::map<std::int32_t, Combine::AnyCancellable> observers;
    std::map<std::int32_t, Combine::AnyCancellable> cachedObservers;
    {
        std::lock_guard lock(lock_);
        // The maps are emptied in one locked step, so a concurrent request finds either the old
        // state or a fresh one, and no worker is stopped under the lock.
        workers.swap(workers_);
        observers.swap(workerTerminationObservers_);
        cachedObservers.swap(cachedPIDTerminationObservers_);
        rootPIDCache_.clear();
    }
    std::vector<std::shared_ptr<CoreSupport::WorkerThread>> stopped;
    for (auto& entry : workers) {
        // The swapped-out subscriptions are still held while the workers stop and are cancelled
        // when this method returns.
        entry.second->stop();
        stopped.push_back(entry.second);
    }
    return stopped;
}

} // namespace WindowTools
