#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Observation {

namespace detail {
class Tracking;
struct RegistrarCore;
} // namespace detail

// The bookkeeping of one observation-tracked object: reads of its properties inside a tracking scope register
// interest, and the next change of any such property calls that scope's change handler once, before the change.
class ObservationRegistrar {
public:
    ObservationRegistrar();
    ~ObservationRegistrar();
    ObservationRegistrar(const ObservationRegistrar&) = delete;
    ObservationRegistrar& operator=(const ObservationRegistrar&) = delete;

    // A read of `property` (any stable address naming it).
    void access(const void* property) const;
    // Tells the scopes tracking `property` that it is about to change, then runs `mutation`.
    template <class F> void withMutation(const void* property, F&& mutation) {
        willSet(property);
        std::forward<F>(mutation)();
    }
    void willSet(const void* property);

private:
    std::shared_ptr<detail::RegistrarCore> core_;
};

// A tracked stored property of an observation-tracked object.
template <class T> class Observed {
public:
    Observed(ObservationRegistrar& registrar, T initial) : registrar_(registrar), value_(std::move(initial)) {}
    Observed(const Observed&) = delete;
    Observed& operator=(const Observed&) = delete;

    const T& get() const {
        registrar_.access(this);
        return value_;
    }
    // Every assignment counts as a change, equal value or not.
    void set(T newValue) {
        registrar_.withMutation(this, [&] { value_ = std::move(newValue); });
    }
    Observed& operator=(T newValue) {
        set(std::move(newValue));
        return *this;
    }

private:
    ObservationRegistrar& registrar_;
    T value_;
};

// Runs `apply`, recording the tracked properties it reads; the first later change of any of them calls
// `onChange` once (before the change takes effect), after which the tracking is over.
template <class Apply> auto withObservationTracking(Apply&& apply, std::function<void()> onChange);

namespace detail {
// A scope collects accesses on its thread while `apply` runs.
class TrackingScope {
public:
    TrackingScope();
    ~TrackingScope();
    TrackingScope(const TrackingScope&) = delete;
    TrackingScope& operator=(const TrackingScope&) = delete;
    // Installs the change handler on every property read in the scope.
    void arm(std::function<void()> onChange);

    static TrackingScope* current();
    void record(const std::shared_ptr<RegistrarCore>& registrar, const void* property);

private:
    TrackingScope* previous_;
    std::vector<std::pair<std::weak_ptr<RegistrarCore>, const void*>> accesses_;
};
} // namespace detail

template <class Apply> auto withObservationTracking(Apply&& apply, std::function<void()> onChange) {
    detail::TrackingScope scope;
    if constexpr (std::is_void_v<std::invoke_result_t<Apply&>>) {
        std::forward<Apply>(apply)();
        scope.arm(std::move(onChange));
    } else {
        auto result = std::forward<Apply>(apply)();
        scope.arm(std::move(onChange));
        return result;
    }
}

} // namespace Observation
