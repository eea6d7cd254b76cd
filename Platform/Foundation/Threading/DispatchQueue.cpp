/*
 * Implements dispatch queues, work items, groups and semaphores on top of the runtime's executors
 * and timers. Queues hold no blocks themselves: they pass them to an executor, either their own
 * serial one or a shared one. Everything that blocks goes through `blockUntil`, which lists the
 * waiting thread and sleeps on one shared condition. Code that changes a state someone may wait
 * for does so under the shared mutex and then calls `wakeBlocked`, which tests each listed
 * waiter's condition; without that call a waiter would sleep on.
 */
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include "Platform/Concurrency/MainActor.hpp"

#include <cstdio>
#include <cstdlib>

namespace Foundation {

using Concurrency::Runtime;

namespace detail {
std::mutex& blockingMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::condition_variable& blockingCondition() {
    static auto* condition = new std::condition_variable();
    return *condition;
}

namespace {
// Lives on the waiting thread's stack. The list may hold a plain pointer to it because
// `blockUntil` leaves the scope only once `woken` is set, and `wakeBlocked` removes the entry in
// the same locked step. `released` is the number of activities the thread gave up, so that the
// same number is begun again for it.
struct BlockedWaiter {
    const std::function<bool()>* ready;
    const bool* passed;
    int released;
    bool woken = false;
};
std::vector<BlockedWaiter*>& blockedWaiters() {
    static auto* waiters = new std::vector<BlockedWaiter*>();
    return *waiters;
}
} // namespace

void wakeBlocked() {
    auto& waiters = blockedWaiters();
    for (auto it = waiters.begin(); it != waiters.end();) {
        auto* waiter = *it;
        // The condition runs on the waking thread with the shared mutex held, so it must not lock
        // that mutex. Testing it takes nothing: one signal on a semaphore at 0 with two waiters
        // wakes both, the first to run takes the unit, and the other finds 0 and waits again.
        if ((*waiter->ready)() || *waiter->passed) {
            for (int i = 0; i < waiter->released; ++i) {
                Runtime::beginActivity();
            }
            waiter->woken = true;
            it = waiters.erase(it);
        } else {
            ++it;
        }
    }
    blockingCondition().notify_all();
}

bool blockUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready, Concurrency::Instant deadline) {
    // Shared with the timer's callback, which may still run after this function has returned.
    auto passed = std::make_shared<bool>(false);
    Runtime::TimerID timer = 0;
    if (deadline != Concurrency::Instant::distantFuture() && !ready()) {
        timer = Runtime::scheduleTimer(deadline, [passed] {
            std::lock_guard guard(blockingMutex());
            *passed = true;
            wakeBlocked();
        });
    }
    // Another waiter may take what woke this one (a semaphore's single unit): then wait again.
    while (!ready() && !*passed) {
        BlockedWaiter waiter{&ready, passed.get(), Concurrency::BlockingScope::releaseThreadActivity()};
        blockedWaiters().push_back(&waiter);
        // `notify_all` rouses every sleeper, and a condition variable can also wake spuriously;
        // only `woken` says that this waiter's activities were handed back.
        while (!waiter.woken) {
            blockingCondition().wait(lock);
        }
    }
    if (timer != 0) {
        Runtime::cancelTimer(timer);
    }
    // Tested again rather than inferred from the timer, so a condition that came true along with
    // the deadline counts as success. The lock is still held, so the caller can act on the answer
    // before it changes.
    return ready();
}
} // namespace detail

// MARK: - Work items

DispatchWorkItem::DispatchWorkItem(Concurrency::UniqueFunction<void()> block) : block_(std::move(block)) {}

void DispatchWorkItem::perform() {
    {
        std::lock_guard lock(detail::blockingMutex());
        // A second call returns without effect, even while the first is still running the block.
        // An item cancelled before its start is marked finished without running.
        if (cancelled_ || started_) {
            if (!started_) {
                finished_ = true;
                detail::wakeBlocked();
            }
            return;
        }
        started_ = true;
    }
    // Runs without the shared mutex, so the block may itself wait, signal or cancel.
    block_();
    std::lock_guard lock(detail::blockingMutex());
    // What the block captured is released before the item counts as finished, so a waiter does not
    // return while the item still holds it.
    block_ = nullptr;
    finished_ = true;
    detail::wakeBlocked();
}

void DispatchWorkItem::cancel() {
    std::lock_guard lock(detail::blockingMutex());
    cancelled_ = true;
    detail::wakeBlocked();
}

bool DispatchWorkItem::isCancelled() const {
    std::lock_guard lock(detail::blockingMutex());
    return cancelled_;
}

void DispatchWorkItem::wait() {
    std::unique_lock lock(detail::blockingMutex());
    // Cancelling before the start ends the wait even if `perform` is never called. Once the block
    // has started, cancelling no longer matters and the wait lasts until it finishes.
    detail::blockUntil(lock, [this] { return finished_ || (cancelled_ && !started_); },
                       Concurrency::Instant::distantFuture());
}

// MARK: - Queues

DispatchQueue::DispatchQueue(std::string label, Concurrency::Executor* executor)
    : label_(std::move(label)), executor_(executor) {}

DispatchQueue::DispatchQueue(std::string label, QualityOfService qos, Attributes attributes)
    : label_(std::move(label)), qos_(qos) {
    if (attributes == Attributes::serial) {
        auto serial = std::make_shared<Concurrency::SerialExecutor>(label_);
        serialExecutor_ = serial.get();
        ownedExecutor_ = std::move(serial);
        executor_ = ownedExecutor_.get();
    } else {
        // A concurrent queue owns no executor and shares the global pool. `ownedExecutor_` and
        // `serialExecutor_` stay null, which `isCurrent` and `asyncShort` rely on to tell it from
        // a serial queue.
        executor_ = &Concurrency::GlobalExecutor::shared();
    }
}

DispatchQueue::~DispatchQueue() = default;

DispatchQueue& DispatchQueue::main() {
    static auto* queue = new DispatchQueue("com.apple.main-thread", &Concurrency::MainActor::shared());
    return *queue;
}

DispatchQueue& DispatchQueue::global(QualityOfService qos) {
    // All five queues feed the same pool, so the class chosen here does not change where a block
    // runs.
    static auto* queues = new DispatchQueue*[5]{
        new DispatchQueue("com.apple.root.user-interactive-qos", &Concurrency::GlobalExecutor::shared()),
        new DispatchQueue("com.apple.root.user-initiated-qos", &Concurrency::GlobalExecutor::shared()),
        new DispatchQueue("com.apple.root.default-qos", &Concurrency::GlobalExecutor::shared()),
        new DispatchQueue("com.apple.root.utility-qos", &Concurrency::GlobalExecutor::shared()),
        new DispatchQueue("com.apple.root.background-qos", &Concurrency::GlobalExecutor::shared()),
    };
    switch (qos) {
    case QualityOfService::userInteractive:
        return *queues[0];
    case QualityOfService::userInitiated:
        return *queues[1];
    case QualityOfService::utility:
        return *queues[3];
    case QualityOfService::background:
        return *queues[4];
    case QualityOfService::defaultQoS:
        break;
    }
    return *queues[2];
}

bool DispatchQueue::isCurrent() const {
    if (this == &main()) {
        return Runtime::isMainThread();
    }
    // False for the global and concurrent queues even inside one of their blocks, so `sync` onto
    // them from such a block is not refused.
    return ownedExecutor_ != nullptr && executor_->isCurrent();
}

std::string DispatchQueue::currentLabel() {
    if (auto* executor = Concurrency::Executor::current()) {
        if (executor == &Concurrency::MainActor::shared()) {
            return main().label();
        }
        // This is the executor's name, so a block on a labelled concurrent queue sees the pool's
        // name and not the queue's label.
        return std::string(executor->name());
    }
    return Runtime::isMainThread() ? main().label() : std::string();
}

void DispatchQueue::async(Concurrency::UniqueFunction<void()> block) { executor_->enqueue(std::move(block)); }

void DispatchQueue::asyncShort(Concurrency::UniqueFunction<void()> block) {
    if (serialExecutor_ != nullptr) {
        serialExecutor_->enqueueShort(std::move(block));
    } else {
        executor_->enqueue(std::move(block));
    }
}

void DispatchQueue::async(const std::shared_ptr<DispatchWorkItem>& item) {
    executor_->enqueue([item] { item->perform(); });
}

void DispatchQueue::asyncAfter(Concurrency::Instant deadline, Concurrency::UniqueFunction<void()> block) {
    // Captures the executor and not the queue object, so the queue may be destroyed before the
    // deadline. The inner block carries `owned` along, because the timer's callback ends before
    // the queued block has run.
    Runtime::scheduleTimer(deadline, [owned = ownedExecutor_, executor = executor_, block = std::move(block)]() mutable {
        executor->enqueue([owned, block = std::move(block)]() mutable { block(); });
    });
}

void DispatchQueue::asyncAfter(Concurrency::Instant deadline, const std::shared_ptr<DispatchWorkItem>& item) {
    asyncAfter(deadline, [item] { item->perform(); });
}

void DispatchQueue::refuseSyncOntoSelf() const {
    std::fprintf(stderr, "DispatchQueue.sync onto the queue already running the caller (%s) would never return\n",
                 label_.c_str());
    std::abort();
}

// MARK: - Groups and semaphores

void DispatchGroup::enter() {
    std::lock_guard lock(detail::blockingMutex());
    ++count_;
}

void DispatchGroup::leave() {
    std::vector<std::pair<DispatchQueue*, Concurrency::UniqueFunction<void()>>> toRun;
    {
        std::lock_guard lock(detail::blockingMutex());
        if (count_ == 0) {
            std::fputs("DispatchGroup.leave without a matching enter\n", stderr);
            return;
        }
        if (--count_ == 0) {
            // Taken out under the lock and queued after it is released, since an executor should
            // not be entered with the shared mutex held. With a count of 2, the first `leave` only
            // lowers it to 1 and the second releases the notifications. The queues are held as
            // plain pointers, so they must still exist at that point.
            toRun.swap(notifications_);
            detail::wakeBlocked();
        }
    }
    for (auto& [queue, block] : toRun) {
        queue->async(std::move(block));
    }
}

void DispatchGroup::wait() { wait(Concurrency::Instant::distantFuture()); }

bool DispatchGroup::wait(Concurrency::Instant deadline) {
    std::unique_lock lock(detail::blockingMutex());
    return detail::blockUntil(lock, [this] { return count_ == 0; }, deadline);
}

void DispatchGroup::notify(DispatchQueue& queue, Concurrency::UniqueFunction<void()> block) {
    {
        std::lock_guard lock(detail::blockingMutex());
        // The count is tested and the block stored under one lock; otherwise the last `leave`
        // could come in between and the block would stay behind.
        if (count_ != 0) {
            notifications_.emplace_back(&queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

void DispatchSemaphore::signal() {
    std::lock_guard lock(detail::blockingMutex());
    ++value_;
    detail::wakeBlocked();
}

void DispatchSemaphore::wait() { wait(Concurrency::Instant::distantFuture()); }

bool DispatchSemaphore::wait(Concurrency::Instant deadline) {
    std::unique_lock lock(detail::blockingMutex());
    if (!detail::blockUntil(lock, [this] { return value_ > 0; }, deadline)) {
        return false;
    }
    // Still under the lock with which `blockUntil` saw a positive value, so two waiters cannot
    // take the same unit and the wait never drives the value below zero. A wait that timed out
    // takes nothing.
    --value_;
    return true;
}

} // namespace Foundation
