#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace Foundation {

class DispatchQueue;

// Deadlines of dispatch waits and delayed work, on the continuous clock.
struct DispatchTime {
    static Concurrency::Instant now() { return Concurrency::ContinuousClock::now(); }
    static Concurrency::Instant after(double seconds) { return now() + Concurrency::seconds(seconds); }
    static Concurrency::Instant distantFuture() { return Concurrency::Instant::distantFuture(); }
};

// A block that can be cancelled before it runs and waited for.
class DispatchWorkItem : public std::enable_shared_from_this<DispatchWorkItem> {
public:
    explicit DispatchWorkItem(Concurrency::UniqueFunction<void()> block);

    // Runs the block on the calling thread unless cancelled; a work item runs at most once.
    void perform();
    // A cancelled item that has not started will not run.
    void cancel();
    bool isCancelled() const;
    // Blocks until the item has run or been cancelled.
    void wait();

private:
    Concurrency::UniqueFunction<void()> block_;
    bool cancelled_ = false;
    bool started_ = false;
    bool finished_ = false;
};

// A dispatch queue over the concurrency runtime's executors: `main()` is the main actor, `global()` the pool,
// and every labelled serial queue runs its blocks one at a time, in order.
class DispatchQueue {
public:
    enum class Attributes { serial, concurrent };

    static DispatchQueue& main();
    static DispatchQueue& global(QualityOfService qos = QualityOfService::defaultQoS);

    explicit DispatchQueue(std::string label, QualityOfService qos = QualityOfService::defaultQoS,
                           Attributes attributes = Attributes::serial);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return label_; }
    QualityOfService qualityOfService() const { return qos_; }
    Concurrency::Executor& executor() const { return *executor_; }
    // True while the calling thread runs a block of this queue (for `main()`: on the main thread).
    bool isCurrent() const;
    // The label of the queue running the caller, or empty.
    static std::string currentLabel();

    void async(Concurrency::UniqueFunction<void()> block);
    void async(const std::shared_ptr<DispatchWorkItem>& item);
    // As `async`, for a short block that never blocks: a serial queue with nothing queued or running runs it at
    // once on the calling thread, as its own, and then the short blocks queued meanwhile, saving a thread's
    // wake. The caller must hold no lock the blocks may take.
    void asyncShort(Concurrency::UniqueFunction<void()> block);
    void asyncAfter(Concurrency::Instant deadline, Concurrency::UniqueFunction<void()> block);
    void asyncAfter(Concurrency::Instant deadline, const std::shared_ptr<DispatchWorkItem>& item);

    // Runs `block` on the queue and waits for it. Never onto the queue the caller is on: that would wait
    // forever, so it is refused (the process stops with a message).
    template <class F> std::invoke_result_t<F&> sync(F block);

private:
    DispatchQueue(std::string label, Concurrency::Executor* executor);
    void refuseSyncOntoSelf() const;

    std::string label_;
    QualityOfService qos_ = QualityOfService::defaultQoS;
    // Shared with delayed blocks: as with the platform's queues, a block scheduled for later keeps its queue's
    // executor alive until it has run.
    std::shared_ptr<Concurrency::Executor> ownedExecutor_;
    Concurrency::Executor* executor_;
    // The owned executor of a serial queue.
    Concurrency::SerialExecutor* serialExecutor_ = nullptr;
};

// Counts outstanding work; waiters wake when the count returns to zero.
class DispatchGroup : public std::enable_shared_from_this<DispatchGroup> {
public:
    static std::shared_ptr<DispatchGroup> make() { return std::make_shared<DispatchGroup>(); }

    void enter();
    void leave();
    void wait();
    // False when the deadline passed first.
    bool wait(Concurrency::Instant deadline);
    // Queues `block` on `queue` once the count is zero (at once when it already is).
    void notify(DispatchQueue& queue, Concurrency::UniqueFunction<void()> block);

private:
    long count_ = 0;
    std::vector<std::pair<DispatchQueue*, Concurrency::UniqueFunction<void()>>> notifications_;
};

class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value) : value_(value) {}
    void signal();
    void wait();
    // False when the deadline passed first.
    bool wait(Concurrency::Instant deadline);

private:
    long value_;
};

namespace detail {
// Every blocking dispatch wait shares one lock and one condition: waits are rare, and a shared, never-destroyed
// pair lets deadline timers wake a waiter without outliving anything.
std::mutex& blockingMutex();
std::condition_variable& blockingCondition();
// With `lock` (of `blockingMutex()`) held, blocks the calling thread until `ready()` holds or `deadline`
// passes on the continuous clock (real or virtual). Returns whether `ready()` held. The thread does not count
// as busy while it waits, so virtual time can reach the deadline.
bool blockUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, Concurrency::Instant deadline);
// With the lock held, after changing what a waiter waits for: wakes each waiter whose wait is over, handing its
// runtime activity back first so virtual time cannot slip past it while it wakes.
void wakeBlocked();
} // namespace detail

template <class F> std::invoke_result_t<F&> DispatchQueue::sync(F block) {
    using R = std::invoke_result_t<F&>;
    if (isCurrent()) {
        refuseSyncOntoSelf();
    }
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
    executor_->enqueue([&] {
        try {
            if constexpr (std::is_void_v<R>) {
                block();
                result.emplace(true);
            } else {
                result.emplace(block());
            }
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(detail::blockingMutex());
        done = true;
        detail::wakeBlocked();
    });
    std::unique_lock lock(detail::blockingMutex());
    detail::blockUntil(lock, [&] { return done; }, Concurrency::Instant::distantFuture());
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<R>) {
        return std::move(*result);
    }
}

} // namespace Foundation
