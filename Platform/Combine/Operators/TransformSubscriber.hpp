#pragma once

#include "Platform/Combine/Core/Subscriber.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace Combine {

// What a synchronous operator makes of one upstream value: the value to pass on, if any, and whether the stream
// ends after it.
template <class T> struct TransformStep {
    std::optional<T> value;
    bool finishes = false;
};

namespace detail {

// The subscriber behind the synchronous operators (map, filter, removeDuplicates, scan, first…). It hands the
// upstream subscription straight to its downstream, so requests and cancels go upstream unchanged; a dropped
// value is made up for by asking upstream for one more. Each subscription runs its own copy of `step`, so
// operator state (the previous value, a running total) is never shared between subscribers.
template <class In, class Out> class TransformSubscriber final : public Subscriber<In> {
public:
    using Step = std::function<TransformStep<Out>(const In&)>;

    TransformSubscriber(std::shared_ptr<Subscriber<Out>> downstream, Step step)
        : downstream_(std::move(downstream)), step_(std::move(step)) {}

    void receive(std::shared_ptr<Subscription> subscription) override {
        upstream_ = subscription;
        downstream_->receive(std::move(subscription));
    }

    Demand receive(const In& value) override {
        if (finished_) {
            return Demand::none();
        }
        auto step = step_(value);
        if (step.finishes) {
            finished_ = true;
            if (auto upstream = upstream_.lock()) {
                upstream->cancel();
            }
            if (step.value) {
                downstream_->receive(*step.value);
            }
            downstream_->receive(Completion::finished());
            return Demand::none();
        }
        if (!step.value) {
            return Demand::max(1);
        }
        return downstream_->receive(*step.value);
    }

    void receive(Completion completion) override {
        if (!finished_) {
            finished_ = true;
            downstream_->receive(std::move(completion));
        }
    }

private:
    std::shared_ptr<Subscriber<Out>> downstream_;
    Step step_;
    std::weak_ptr<Subscription> upstream_;
    bool finished_ = false; // calls from upstream never overlap
};

} // namespace detail
} // namespace Combine
