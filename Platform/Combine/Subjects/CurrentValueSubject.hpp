#pragma once

#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Combine/Subjects/SubjectCore.hpp"

namespace Combine {

// Holds a value: a new subscriber gets the current value first, then every value sent (equal ones too).
// A handle: copies share one subject. Thread safety and ordering as for PassthroughSubject.
template <class T> class CurrentValueSubject final : public PublisherBase<CurrentValueSubject<T>, T> {
public:
    explicit CurrentValueSubject(T value) : core_(std::make_shared<detail::SubjectCore<T>>(std::move(value))) {}

    T value() const { return core_->current(); }

    void send(const T& value) const {
        core_->send(value, [](const auto&, const auto&) { return true; });
    }
    void send(Completion completion) const { core_->send(std::move(completion)); }

    void receive(std::shared_ptr<Subscriber<T>> subscriber) const override { core_->attach(std::move(subscriber)); }

private:
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

} // namespace Combine
