/*
 * Runs the fade state of a beam container. A call to setActive replaces the fade, schedules a
 * completion for when it should end and notifies the owner; the completion then checks the current
 * target before reporting. The layers are mounted as soon as a fade-in starts but unmounted only
 * when a fade-out completes, so they remain available to draw while fading.
 */
#include "BorderBeamKit/Container/BorderBeamActivation.hpp"

#include "Platform/Foundation/Threading/DispatchQueue.hpp"

namespace BorderBeamKit {

std::shared_ptr<BorderBeamActivation> BorderBeamActivation::make(bool active, double fadeInSeconds,
                                                                 double fadeOutSeconds, Callbacks callbacks) {
    // The constructor is private, so make_shared cannot reach it. The object must be owned by a
    // shared_ptr because setActive calls weak_from_this.
    return std::shared_ptr<BorderBeamActivation>(
        new BorderBeamActivation(active, fadeInSeconds, fadeOutSeconds, std::move(callbacks)));
}

BorderBeamActivation::BorderBeamActivation(bool active, double fadeInSeconds, double fadeOutSeconds,
                                           Callbacks callbacks)
    : mounted_(active), fadeInSeconds_(fadeInSeconds), fadeOutSeconds_(fadeOutSeconds),
      callbacks_(std::move(callbacks)) {}

void BorderBeamActivation::appeared(bool active) {
    if (active) {
        setActive(true);
    }
}

void BorderBeamActivation::setActive(bool active) {
    auto now = Foundation::Date::now();
    // Must be read before fade_ is overwritten: turning off when the value is 0.4 starts the
    // fade-out at 0.4, with no jump to 1.
    double reached = fade_.value(now);
    std::weak_ptr<BorderBeamActivation> weak = weak_from_this();
    auto& main = Foundation::DispatchQueue::main();
    if (active) {
        mounted_ = true;
        fade_ = {reached, 1, now, fadeInSeconds_};
        main.asyncAfter(Foundation::DispatchTime::after(fadeInSeconds_), [weak] {
            if (auto self = weak.lock()) {
                self->finishActivation();
            }
        });
    } else {
        fade_ = {reached, 0, now, fadeOutSeconds_};
        main.asyncAfter(Foundation::DispatchTime::after(fadeOutSeconds_), [weak] {
            if (auto self = weak.lock()) {
                self->finishDeactivation();
            }
        });
    }
    changed();
}

void BorderBeamActivation::finishActivation() {
    if (fade_.target == 1 && callbacks_.onActivate) {
        callbacks_.onActivate();
    }
}

void BorderBeamActivation::finishDeactivation() {
    if (fade_.target != 0) {
        return;
    }
    // The flag is cleared and the redraw requested before onDeactivate runs, so that callback sees
    // the layers already gone.
    if (mounted_) {
        mounted_ = false;
        changed();
    }
    if (callbacks_.onDeactivate) {
        callbacks_.onDeactivate();
    }
}

void BorderBeamActivation::changed() const {
    if (callbacks_.onChange) {
        callbacks_.onChange();
    }
}

} // namespace BorderBeamKit
