#pragma once

#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Combine/Subjects/SubjectCore.hpp"

#include <concepts>

namespace Combine {

enum class PropertyNotification {
    whenChanged,       // an assignment of an equal value notifies no one
    onEveryAssignment, // every assignment notifies, equal or not
};

// A view-model property that tells its observers about new values. Observers run on the assigning thread after
// the value is stored, so reading the property back during a notification gives the new value, and no lock is
// held while they run: an observer may assign the property again (observers then see both values, in order).
template <class T, PropertyNotification notification = PropertyNotification::whenChanged> class ObservableProperty {
    static_assert(notification != PropertyNotification::whenChanged || std::equality_comparable<T>,
                  "a property that notifies only on change needs values that compare");

public:
    explicit ObservableProperty(T initial = T()) : core_(std::make_shared<detail::SubjectCore<T>>(std::move(initial))) {}
    ObservableProperty(const ObservableProperty&) = delete;
    ObservableProperty& operator=(const ObservableProperty&) = delete;

    T value() const { return core_->current(); }

    // Stores `newValue`; returns whether observers were notified.
    bool set(const T& newValue) {
        if constexpr (notification == PropertyNotification::whenChanged) {
            return core_->send(newValue, [](const std::optional<T>& current, const T& value) { return !(*current == value); });
        } else {
            return core_->send(newValue, [](const auto&, const auto&) { return true; });
        }
    }
    ObservableProperty& operator=(const T& newValue) {
        set(newValue);
        return *this;
    }

    // The current value on subscription, then every notified value.
    AnyPublisher<T> publisher() const {
        return AnyPublisher<T>::create([core = core_](std::shared_ptr<Subscriber<T>> subscriber) {
            core->attach(std::move(subscriber));
        });
    }

    // Calls `onChange` with every value notified from now on (not with the current one).
    template <class OnChange> AnyCancellable observe(OnChange onChange) const {
        return AnyPublisher<T>::create([core = core_](std::shared_ptr<Subscriber<T>> subscriber) {
                   core->attach(std::move(subscriber), false);
               })
            .sink(std::move(onChange));
    }

private:
    std::shared_ptr<detail::SubjectCore<T>> core_;
};

// A property that notifies on every assignment, whose publisher gives the current value and then each assigned one.
template <class T> using Published = ObservableProperty<T, PropertyNotification::onEveryAssignment>;

} // namespace Combine
