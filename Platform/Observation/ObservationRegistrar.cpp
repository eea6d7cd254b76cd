/*
 * Links property reads to a one-time change handler. Reads made while a scope is current are
 * recorded in it; arm then puts one shared Tracking into the observers of the registrars that were
 * read, and willSet fires those filed under the changing property. Registrars own the Tracking
 * while it refers back to them weakly, so there is no ownership cycle and a destroyed registrar
 * drops out.
 */
#include "Platform/Observation/ObservationRegistrar.hpp"

#include <algorithm>
#include <atomic>
#include <map>

namespace Observation::detail {

// One armed scope: fires once, then leaves every registrar it was registered with. The registrars own it.
class Tracking : public std::enable_shared_from_this<Tracking> {
public:
    explicit Tracking(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

    void addRegistration(std::weak_ptr<RegistrarCore> registrar) { registrars_.push_back(std::move(registrar)); }
    void fire();

private:
    std::function<void()> onChange_;
    std::atomic<bool> fired_{false};
    std::vector<std::weak_ptr<RegistrarCore>> registrars_;
};

struct RegistrarCore {
    std::mutex mutex;
    std::multimap<const void*, std::shared_ptr<Tracking>> observers;
};

void Tracking::fire() {
    // A property read twice in a scope has two entries for the same Tracking, and threads may fire
    // it together; the exchange lets just the first call through.
    if (fired_.exchange(true)) {
        return;
    }
    // Erasing the entries below gives up the registrars' shares, so this one keeps the object
    // alive until the handler returns.
    auto self = shared_from_this();
    for (auto& weak : registrars_) {
        if (auto registrar = weak.lock()) {
            std::lock_guard lock(registrar->mutex);
            std::erase_if(registrar->observers, [this](const auto& entry) { return entry.second.get() == this; });
        }
    }
    // No registrar is locked by this function any more, so the handler may read or set tracked
    // properties or start new tracking.
    auto handler = std::move(onChange_);
    if (handler) {
        handler();
    }
}

namespace {
thread_local TrackingScope* currentScope = nullptr;
}

TrackingScope::TrackingScope() : previous_(currentScope) { currentScope = this; }
TrackingScope::~TrackingScope() { currentScope = previous_; }
TrackingScope* TrackingScope::current() { return currentScope; }

void TrackingScope::record(const std::shared_ptr<RegistrarCore>& registrar, const void* property) {
    accesses_.emplace_back(registrar, property);
}

void TrackingScope::arm(std::function<void()> onChange) {
    // The scope ends here; an enclosing scope also tracks what this one read.
    currentScope = previous_;
    if (previous_ != nullptr) {
        // Copied rather than moved, because the loop below still needs this scope's own list.
        previous_->accesses_.insert(previous_->accesses_.end(), accesses_.begin(), accesses_.end());
    }
    previous_ = nullptr;
    // Nothing was read, so no change could ever call the handler and it is dropped.
    if (accesses_.empty()) {
        return;
    }
    auto tracking = std::make_shared<Tracking>(std::move(onChange));
    for (auto& [weakRegistrar, property] : accesses_) {
        if (auto registrar = weakRegistrar.lock()) {
            tracking->addRegistration(registrar);
            std::lock_guard lock(registrar->mutex);
            registrar->observers.emplace(property, tracking);
        }
    }
}

} // namespace Observation::detail

namespace Observation {

ObservationRegistrar::ObservationRegistrar() : core_(std::make_shared<detail::RegistrarCore>()) {}
ObservationRegistrar::~ObservationRegistrar() = default;

void ObservationRegistrar::access(const void* property) const {
    if (auto* scope = detail::TrackingScope::current()) {
        scope->record(core_, property);
    }
}

void ObservationRegistrar::willSet(const void* property) {
    std::vector<std::shared_ptr<detail::Tracking>> toFire;
    {
        // The matches are copied under the lock and fired after it is released, because fire locks
        // the same non-recursive mutex and erases from this map.
        std::lock_guard lock(core_->mutex);
        auto range = core_->observers.equal_range(property);
        for (auto it = range.first; it != range.second; ++it) {
            toFire.push_back(it->second);
        }
    }
    for (auto& tracking : toFire) {
        tracking->fire();
    }
}

} // namespace Observation
