/*
 * Gives each subscriber its own conduit, with the value and the completion queued in that order
 * before it starts.
 */
#pragma once

#include "Platform/Combine/Core/Conduit.hpp"
#include "Platform/Combine/Core/PublisherBase.hpp"

namespace Combine {

// One value, then finished.
template <class T> class Just final : public PublisherBase<Just<T>, T> {
public:
    explicit Just(T value) : value_(std::move(value)) {}

    void receive(std::shared_ptr<Subscriber<T>> subscriber) const override {
        auto conduit = std::make_shared<Conduit<T>>(std::move(subscriber));
        // Copied, not moved out: a later subscriber needs it too.
        conduit->enqueue(value_);
        conduit->enqueueCompletion(Completion::finished());
        conduit->start();
    }

private:
    T value_;
};

} // namespace Combine
