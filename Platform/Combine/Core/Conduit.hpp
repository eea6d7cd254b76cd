#pragma once

#include "Platform/Combine/Core/Subscriber.hpp"
#include "Platform/Combine/Schedulers/Scheduler.hpp"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace Combine {

// A subscription that delivers to one subscriber: in order, one call at a time, within the subscriber's demand,
// and with no lock held while the subscriber runs. Producers on any thread queue values and the completion, then
// drain; a drain that finds another thread delivering leaves its values to that thread, so concurrent or
// re-entrant producers never block on each other. The completion follows the values queued before it.
// Publishers and operators build on it; subclasses hear about requests and the end through the hooks.
template <class T> class Conduit : public Subscription, public std::enable_shared_from_this<Conduit<T>> {
public:
    // What happens to a value that arrives while the subscriber has no demand left for it.
    enum class Overflow {
        buffer,     // kept until demanded
        drop,       // discarded
        keepLatest, // only the newest is kept
    };

    // With a delivery scheduler, values and the completion reach the subscriber only from actions on it.
    explicit Conduit(std::shared_ptr<Subscriber<T>> subscriber, Overflow overflow = Overflow::buffer,
                     std::shared_ptr<Scheduler> deliveryScheduler = nullptr)
        : overflow_(overflow), deliveryScheduler_(std::move(deliveryScheduler)), subscriber_(std::move(subscriber)) {}

    Conduit(const Conduit&) = delete;
    Conduit& operator=(const Conduit&) = delete;

    // Hands this subscription to the subscriber, on the calling thread, then delivers what is queued.
    void start() {
        std::shared_ptr<Subscriber<T>> subscriber;
        {
            std::lock_guard lock(mutex_);
            started_ = true;
            if (stopped_) {
                return;
            }
            delivering_ = true;
            subscriber = subscriber_;
        }
        std::unique_lock lock(mutex_, std::defer_lock);
        try {
            subscriber->receive(this->shared_from_this());
        } catch (...) {
            lock.lock();
            delivering_ = false;
            throw;
        }
        subscriber.reset();
        lock.lock();
        deliver(lock, false);
    }

    // Queues a value, or the completion; `drain` delivers them. Both may be called under the caller's own lock.
    // Nothing is queued after the completion or a cancel.
    void enqueue(T value) {
        std::optional<T> replaced;
        std::lock_guard lock(mutex_);
        if (stopped_ || completion_) {
            return;
        }
        if (!demand_.isNone()) {
            demand_ -= 1;
            ready_.push_back(std::move(value));
            return;
        }
        switch (overflow_) {
        case Overflow::buffer:
            waiting_.push_back(std::move(value));
            break;
        case Overflow::drop:
            break;
        case Overflow::keepLatest:
            if (!waiting_.empty()) {
                replaced.emplace(std::move(waiting_.front()));
                waiting_.clear();
            }
            waiting_.push_back(std::move(value));
            break;
        }
    }

    void enqueueCompletion(Completion completion) {
        std::lock_guard lock(mutex_);
        if (!stopped_ && !completion_) {
            completion_ = std::move(completion);
        }
    }

    // Delivers what the subscriber can take now, unless a delivery is under way (which then takes this too).
    // With a delivery scheduler, the delivery is scheduled there unless the caller already runs on it.
    void drain(bool onDeliveryScheduler = false) {
        std::unique_lock lock(mutex_);
        if (!started_ || delivering_ || stopped_) {
            return;
        }
        delivering_ = true;
        deliver(lock, onDeliveryScheduler);
    }

    void send(T value) {
        enqueue(std::move(value));
        drain();
    }
    void finish(Completion completion) {
        enqueueCompletion(std::move(completion));
        drain();
    }

    void request(Demand demand) override {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                return;
            }
            demand_ += demand;
            promoteWaiting();
        }
        didRequest(demand);
        drain();
    }

    void cancel() override {
        auto self = this->shared_from_this();
        std::shared_ptr<Subscriber<T>> subscriber;
        std::deque<T> ready;
        std::deque<T> waiting;
        {
            std::lock_guard lock(mutex_);
            if (stopped_) {
                return;
            }
            stopped_ = true;
            subscriber = std::move(subscriber_);
            ready.swap(ready_);
            waiting.swap(waiting_);
            completion_.reset();
        }
        didStop();
    }

    // Cancelled, or its completion has been delivered.
    bool isStopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

protected:
    // After each request, outside the lock.
    virtual void didRequest(Demand) {}
    // Once, outside the lock, after a cancel or after the completion has been delivered.
    virtual void didStop() {}

    template <class Derived> std::weak_ptr<Derived> weakSelf() {
        return std::static_pointer_cast<Derived>(this->shared_from_this());
    }

private:
    bool hasDeliverable() const { return !ready_.empty() || (completion_ && waiting_.empty()); }

    void promoteWaiting() {
        while (!demand_.isNone() && !waiting_.empty()) {
            ready_.push_back(std::move(waiting_.front()));
            waiting_.pop_front();
            demand_ -= 1;
        }
    }

    // Called with the lock held and `delivering_` set; returns with the lock released, also when the subscriber
    // throws (the error then goes to whoever drained).
    void deliver(std::unique_lock<std::mutex>& lock, bool onDeliveryScheduler) {
        // The subscriber may drop the last reference to this subscription while it runs.
        auto self = this->shared_from_this();
        struct RoundEnd {
            Conduit& conduit;
            std::unique_lock<std::mutex>& lock;
            bool scheduleDrain = false;
            bool finished = false;
            ~RoundEnd() {
                if (!lock.owns_lock()) {
                    lock.lock();
                }
                conduit.delivering_ = false;
                lock.unlock();
                if (scheduleDrain) {
                    conduit.scheduleDrain();
                }
                if (finished) {
                    conduit.didStop();
                }
            }
        } end{*this, lock};
        while (!stopped_ && hasDeliverable()) {
            if (deliveryScheduler_ && !onDeliveryScheduler) {
                end.scheduleDrain = !drainScheduled_;
                drainScheduled_ = true;
                return;
            }
            if (!ready_.empty()) {
                Demand more = Demand::none();
                {
                    T value = std::move(ready_.front());
                    ready_.pop_front();
                    auto subscriber = subscriber_;
                    lock.unlock();
                    more = subscriber->receive(value);
                }
                lock.lock();
                demand_ += more;
                promoteWaiting();
                continue;
            }
            Completion completion = std::move(*completion_);
            completion_.reset();
            stopped_ = true;
            end.finished = true;
            auto subscriber = std::move(subscriber_);
            lock.unlock();
            subscriber->receive(std::move(completion));
            return;
        }
    }

    void scheduleDrain() {
        deliveryScheduler_->schedule([weak = this->weak_from_this()] {
            if (auto conduit = weak.lock()) {
                conduit->runScheduledDrain();
            }
        });
    }

    void runScheduledDrain() {
        std::unique_lock lock(mutex_);
        drainScheduled_ = false;
        if (!started_ || delivering_ || stopped_) {
            return;
        }
        delivering_ = true;
        deliver(lock, true);
    }

    const Overflow overflow_;
    const std::shared_ptr<Scheduler> deliveryScheduler_;
    mutable std::mutex mutex_;
    std::shared_ptr<Subscriber<T>> subscriber_;
    Demand demand_ = Demand::none(); // not yet taken by a value in `ready_`
    std::deque<T> ready_;            // within demand, in order
    std::deque<T> waiting_;          // beyond demand
    std::optional<Completion> completion_;
    bool started_ = false;
    bool delivering_ = false;
    bool drainScheduled_ = false;
    bool stopped_ = false;
};

} // namespace Combine
