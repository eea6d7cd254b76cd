#pragma once

#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Combine/Subjects/SubjectCore.hpp"

namespace Combine {

// Broadcasts what is sent to the subscribers present at that moment; keeps nothing for later subscribers.
// A handle: copies share one subject. Safe to send to from any thread, also from inside a delivery; each
// subscriber gets the values on the sending thread, in the one order in which they were sent.
template <class T> class PassthroughSubject final : public PublisherBase<PassthroughSubject<T>, T> {
public:
    PassthroughSubject() : core_(std::make_shared<detail::SubjectCore<T>>()) {}

    void send(const T& value) const {
        core_->send(value, [](const auto&, const auto&) { return true; });
    }
    void send() const
        requires std::same_as<T, Void>
    {
        send(Void{});
    }
    // Ends the subject: its subscribers get the completion, later subscribers get only the completion.
    void send(Completion completion) const { core_->send(std::move(completion)); }

    void receive(std::shared_ptr<Subscriber<T>> subscriber) const override { core_->attach(std::move(subscriber)); }

private:
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

} // namespace Combine
