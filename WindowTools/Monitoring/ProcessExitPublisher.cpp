/*
 * Sends a process id to its subscriber when a dispatch source reports that process's exit.
 * Subscribing only builds the subscription; the first demand creates and resumes the source, and
 * exit or cancel tears it down under one lock.
 */
#include "WindowTools/Monitoring/ProcessExitPublisher.hpp"

namespace WindowTools {

void ProcessExitPublisher::receive(std::shared_ptr<Combine::Subscriber<std::int32_t>> subscriber) const {
    auto subscription = std::make_shared<ProcessExitSubscription>(subscriber, pid_, *queue_);
    subscriber->receive(subscription);
}

void ProcessExitSubscription::request(Combine::Demand) {
    std::lock_guard lock(lock_);
    // Further demands change nothing, and a demand after cancel starts no source.
    if (started_ || !subscriber_) {
        return;
    }
    started_ = true;
    source_ = Darwin::DispatchSourceProcess::makeProcessSource(pid_, *queue_);
    std::weak_ptr<ProcessExitSubscription> weak = weak_from_this();
    source_->setEventHandler([weak] {
        if (auto subscription = weak.lock()) {
            subscription->handleExit();
        }
    });
    source_->resume();
}

void ProcessExitSubscription::handleExit() {
    std::shared_ptr<Combine::Subscriber<std::int32_t>> subscriber;
    {
        std::lock_guard lock(lock_);
        subscriber = subscriber_;
        if (!subscriber) {
            tearDownLocked();
            return;
        }
    }
    // Outside the lock: the subscriber may cancel from within.
    (void)subscriber->receive(pid_);
    std::lock_guard lock(lock_);
    tearDownLocked();
}

void ProcessExitSubscription::cancel() {
    // Declared before the lock guard and so destroyed after it: if this is the last reference, the
    // subscriber's destructor runs with the lock free.
    std::shared_ptr<Combine::Subscriber<std::int32_t>> released;
    std::lock_guard lock(lock_);
    released = subscriber_;
    tearDownLocked();
}

void ProcessExitSubscription::tearDownLocked() {
    if (source_) {
        source_->setEventHandler([] {});
        source_->cancel();
        source_.reset();
    }
    subscriber_.reset();
}

} // namespace WindowTools
