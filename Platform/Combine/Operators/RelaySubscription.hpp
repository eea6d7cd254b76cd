#pragma once

#include "Platform/Combine/Core/AnyPublisher.hpp"
#include "Platform/Combine/Core/Conduit.hpp"

#include <mutex>
#include <vector>

namespace Combine::detail {

// The subscription behind the operators that collect values from one or more upstreams and pass them on later
// or elsewhere (merge, prepend, receiveOn, and the time-based ones). It subscribes to its upstreams on the first
// request, asks them for unlimited values and buffers for its downstream; it completes once every upstream has
// finished, or at the first failure (cancelling the rest). Cancelling it cancels every upstream.
template <class T> class RelaySubscription : public Conduit<T> {
public:
    // `prefix` is delivered before anything from the upstreams; with a delivery scheduler everything reaches the
    // downstream from actions on it.
    RelaySubscription(std::shared_ptr<Subscriber<T>> downstream, std::vector<AnyPublisher<T>> upstreams,
                      std::vector<T> prefix = {}, std::shared_ptr<Scheduler> deliveryScheduler = nullptr)
        : Conduit<T>(std::move(downstream), Conduit<T>::Overflow::buffer, std::move(deliveryScheduler)),
          upstreams_(std::move(upstreams)), subscriptions_(upstreams_.size()), unfinished_(upstreams_.size()) {
        for (auto&& value : prefix) {
            this->enqueue(std::move(value));
        }
        if (upstreams_.empty()) {
            this->enqueueCompletion(Completion::finished());
        }
    }

protected:
    // Calls for one upstream never overlap; calls for different upstreams may.
    virtual void relayValue(const T& value) { this->send(value); }
    // Once: every upstream finished, or one failed.
    virtual void relayCompletion(Completion completion) { this->finish(std::move(completion)); }
    // Once, when the subscription ends: release timers and pending values.
    virtual void relayStopped() {}

private:
    class Input final : public Subscriber<T> {
    public:
        Input(std::weak_ptr<RelaySubscription> relay, std::size_t index) : relay_(std::move(relay)), index_(index) {}
        void receive(std::shared_ptr<Subscription> subscription) override {
            if (auto relay = relay_.lock()) {
                relay->upstreamSubscribed(index_, std::move(subscription));
            } else {
                subscription->cancel();
            }
        }
        Demand receive(const T& value) override {
            if (auto relay = relay_.lock()) {
                relay->relayValue(value);
            }
            return Demand::none();
        }
        void receive(Completion completion) override {
            if (auto relay = relay_.lock()) {
                relay->upstreamCompleted(index_, std::move(completion));
            }
        }

    private:
        std::weak_ptr<RelaySubscription> relay_;
        std::size_t index_;
    };

    void didRequest(Demand) final {
        std::vector<AnyPublisher<T>> upstreams;
        {
            std::lock_guard lock(mutex_);
            if (subscribed_ || stopped_) {
                return;
            }
            subscribed_ = true;
            upstreams.swap(upstreams_);
        }
        auto self = this->template weakSelf<RelaySubscription>();
        for (std::size_t index = 0; index < upstreams.size(); ++index) {
            upstreams[index].receive(std::make_shared<Input>(self, index));
        }
    }

    void didStop() final {
        std::vector<std::shared_ptr<Subscription>> subscriptions;
        std::vector<AnyPublisher<T>> upstreams;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            subscriptions.swap(subscriptions_);
            upstreams.swap(upstreams_);
        }
        for (auto& subscription : subscriptions) {
            if (subscription) {
                subscription->cancel();
            }
        }
        relayStopped();
    }

    void upstreamSubscribed(std::size_t index, std::shared_ptr<Subscription> subscription) {
        bool accepted;
        {
            std::lock_guard lock(mutex_);
            accepted = !stopped_ && !finished_;
            if (accepted) {
                subscriptions_[index] = subscription;
            }
        }
        if (accepted) {
            subscription->request(Demand::unlimited());
        } else {
            subscription->cancel();
        }
    }

    void upstreamCompleted(std::size_t index, Completion completion) {
        std::vector<std::shared_ptr<Subscription>> others;
        {
            std::lock_guard lock(mutex_);
            if (stopped_ || finished_) {
                return;
            }
            subscriptions_[index].reset();
            if (completion.isFinished() && --unfinished_ > 0) {
                return;
            }
            finished_ = true;
            for (auto& other : subscriptions_) {
                if (other) {
                    others.push_back(std::move(other));
                }
            }
        }
        for (auto& other : others) {
            other->cancel();
        }
        relayCompletion(std::move(completion));
    }

    std::mutex mutex_;
    std::vector<AnyPublisher<T>> upstreams_; // until subscribed
    std::vector<std::shared_ptr<Subscription>> subscriptions_;
    std::size_t unfinished_;
    bool subscribed_ = false;
    bool finished_ = false;
    bool stopped_ = false;
};

} // namespace Combine::detail
