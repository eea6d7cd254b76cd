/*
 * Gives each subscriber a conduit of its own, holding either just a completion or nothing.
 */
#pragma once

#include "Platform/Combine/Core/Conduit.hpp"
#include "Platform/Combine/Core/PublisherBase.hpp"

namespace Combine {

// No value: finished at once, or never when `completeImmediately` is false.
template <class T> class Empty final : public PublisherBase<Empty<T>, T> {
public:
    explicit Empty(bool completeImmediately = true) : completeImmediately_(completeImmediately) {}

    void receive(std::shared_ptr<Subscriber<T>> subscriber) const override {
        auto conduit = std::make_shared<Conduit<T>>(std::move(subscriber));
        if (completeImmediately_) {
            conduit->enqueueCompletion(Completion::finished());
        }
        // Started in both cases: with `completeImmediately_` false the subscriber is still
        // connected, but its stream stays open.
        conduit->start();
    }

private:
    bool completeImmediately_;
};

} // namespace Combine
