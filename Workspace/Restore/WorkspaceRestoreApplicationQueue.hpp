#pragma once

#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

// A keyed asynchronous lock on the main thread: one holder per key at a time, later callers wait and get the key
// in arrival order, keys never block each other, and waiting can be cancelled. Made with `make`: a cancelled
// waiter reaches the queue through a weak reference.
class WorkspaceRestoreApplicationQueue final : public std::enable_shared_from_this<WorkspaceRestoreApplicationQueue> {
public:
    struct Waiter {
        Foundation::UUID id;
        Concurrency::CheckedContinuation<void> continuation;
    };

    static std::shared_ptr<WorkspaceRestoreApplicationQueue> make();

    // False when the key was free and is now the caller's; true when the caller had to wait (after calling
    // `onWaiting` once) and has now been handed the key. Throws `CancellationError` when cancelled before or while
    // waiting; a waiter handed the key before its cancellation is seen holds the key and returns true. Every
    // acquisition that returns must be followed by one `release` of the key.
    Concurrency::Task<bool> acquire(std::string key, std::function<void()> onWaiting = {});
    // Hands the key straight to the longest-waiting caller (it stays held), or frees it.
    void release(const std::string& key);

    const std::set<std::string>& activeKeys() const { return activeKeys_; }
    const std::map<std::string, std::vector<Waiter>>& waitersByKey() const { return waitersByKey_; }

private:
    WorkspaceRestoreApplicationQueue() = default;

    // Suspends until `enqueue`'s continuation is resumed.
    Concurrency::Task<void> waitInLine(std::string key, Foundation::UUID id);
    void enqueue(Concurrency::CheckedContinuation<void> continuation, const std::string& key,
                 const Foundation::UUID& id);
    void cancelWaiter(const Foundation::UUID& id, const std::string& key);

    std::set<std::string> activeKeys_;
    // Only keys with waiters; never an empty list.
    std::map<std::string, std::vector<Waiter>> waitersByKey_;
};

} // namespace Workspace
