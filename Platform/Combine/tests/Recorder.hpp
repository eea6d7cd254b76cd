/*
 * Records what a publisher delivers so that a test can check it afterwards. It asks for the
 * initial demand on subscription and returns no demand for a value, so further values depend on
 * the test calling request().
 */
#pragma once

#include "Platform/Combine/Combine.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace CombineTesting {

// A subscriber that asks for a fixed demand when subscribed and records what it gets.
template <class T> class Recorder final : public Combine::Subscriber<T> {
public:
    explicit Recorder(Combine::Demand initialDemand) : initialDemand_(initialDemand) {}

    void receive(std::shared_ptr<Combine::Subscription> subscription) override {
        // Stored before the request, because a completion arriving inside request() resets this
        // field and a later store would bring it back.
        subscription_ = subscription;
        subscription->request(initialDemand_);
    }
    Combine::Demand receive(const T& value) override {
        values.push_back(value);
        return Combine::Demand::none();
    }
    void receive(Combine::Completion completion) override {
        completions.push_back(completion);
        subscription_.reset();
    }

    // Needs a live subscription: the pointer is null before subscribing and after a completion or
    // cancel().
    void request(Combine::Demand demand) { subscription_->request(demand); }
    void cancel() {
        // Emptying the field first makes a repeated cancel() do nothing.
        if (auto subscription = std::exchange(subscription_, nullptr)) {
            subscription->cancel();
        }
    }

    std::vector<T> values;
    std::vector<Combine::Completion> completions;

private:
    Combine::Demand initialDemand_;
    std::shared_ptr<Combine::Subscription> subscription_;
};

} // namespace CombineTesting
