#include "Workspace/Restore/WorkspaceRestoreApplicationQueue.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"

#include <algorithm>

namespace Workspace {

using Concurrency::CheckedContinuation;
using Concurrency::Task;

std::shared_ptr<WorkspaceRestoreApplicationQueue> WorkspaceRestoreApplicationQueue::make() {
    return std::shared_ptr<WorkspaceRestoreApplicationQueue>(new WorkspaceRestoreApplicationQueue());
}

Task<bool> WorkspaceRestoreApplicationQueue::acquire(std::string key, std::function<void()> onWaiting) {
    Concurrency::checkCancellation();
    if (activeKeys_.insert(key).second) {
        co_return false;
    }
    if (onWaiting) {
        onWaiting();
    }
    const Foundation::UUID id;
    std::weak_ptr<WorkspaceRestoreApplicationQueue> weakQueue = weak_from_this();
    // The handler may run on any thread: it only starts a main-actor step, which finds the queue if it still
    // exists and the waiter if it is still in line. A waiter already handed the key keeps it.
    // Named, not temporaries in the co_await expression: GCC destroys those twice.
    auto wait = [this, key, id] { return waitInLine(key, id); };
    auto onCancel = [weakQueue, key, id] {
        Concurrency::spawn(Concurrency::MainActor::shared(), [weakQueue, key, id]() -> Task<void> {
            if (auto queue = weakQueue.lock()) {
                queue->cancelWaiter(id, key);
            }
            co_return;
        });
    };
    auto waiting = Concurrency::withTaskCancellationHandler(std::move(wait), std::move(onCancel));
    co_await std::move(waiting);
    co_return true;
}

Task<void> WorkspaceRestoreApplicationQueue::waitInLine(std::string key, Foundation::UUID id) {
    auto enter = [this, key, id](CheckedContinuation<void> continuation) {
        enqueue(std::move(continuation), key, id);
    };
    auto awaiter = Concurrency::withCheckedThrowingContinuation<void>(std::move(enter),
                                                                      "WorkspaceRestoreApplicationQueue.acquire");
    co_await awaiter;
}

void WorkspaceRestoreApplicationQueue::enqueue(CheckedContinuation<void> continuation, const std::string& key,
                                               const Foundation::UUID& id) {
    if (Concurrency::isCancelled()) {
        continuation.resumeThrowing(Concurrency::CancellationError());
        return;
    }
    if (activeKeys_.insert(key).second) {
        // Freed in the meantime.
        continuation.resume();
        return;
    }
    waitersByKey_[key].push_back(Waiter{id, std::move(continuation)});
}

void WorkspaceRestoreApplicationQueue::release(const std::string& key) {
    auto waiters = waitersByKey_.find(key);
    if (waiters == waitersByKey_.end()) {
        activeKeys_.erase(key);
        return;
    }
    Waiter next = std::move(waiters->second.front());
    waiters->second.erase(waiters->second.begin());
    if (waiters->second.empty()) {
        waitersByKey_.erase(waiters);
    }
    // The key stays held: it passes straight to the waiter.
    next.continuation.resume();
}

void WorkspaceRestoreApplicationQueue::cancelWaiter(const Foundation::UUID& id, const std::string& key) {
    auto waiters = waitersByKey_.find(key);
    if (waiters == waitersByKey_.end()) {
        return;
    }
    auto& line = waiters->second;
    auto found = std::find_if(line.begin(), line.end(), [&id](const Waiter& waiter) { return waiter.id == id; });
    if (found == line.end()) {
        return;
    }
    Waiter cancelled = std::move(*found);
    line.erase(found);
    if (line.empty()) {
        waitersByKey_.erase(waiters);
    }
    cancelled.continuation.resumeThrowing(Concurrency::CancellationError());
}

} // namespace Workspace
