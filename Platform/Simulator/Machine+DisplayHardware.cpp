// Display changes reach the hardware (the display bus) and the window server in an order a test can choose:
// on a Mac the services of an unplugged display go first and the window server moves its desktops a moment
// later.

#include "Platform/Simulator/Machine.hpp"

#include <algorithm>

namespace Simulator {

namespace {

template <class Change> void busOf(const std::weak_ptr<Machine>& weak, Change change) {
    if (auto machine = weak.lock()) {
        change(machine->displayBus());
    }
}

} // namespace

Machine::DisplayHardwareBehaviour Machine::displayHardwareBehaviour() const {
    std::lock_guard lock(mutex_);
    return displayHardware_;
}

void Machine::setDisplayHardwareBehaviour(const DisplayHardwareBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    displayHardware_ = behaviour;
}

void Machine::changeDisplay(std::function<void()> hardware, std::function<void()> rearrangement) {
    auto behaviour = displayHardwareBehaviour();
    if (behaviour.rearrangementDelay <= Concurrency::Duration::zero()) {
        hardware();
        rearrangement();
        return;
    }
    auto first = behaviour.rearrangementFirst ? std::move(rearrangement) : std::move(hardware);
    auto later = behaviour.rearrangementFirst ? std::move(hardware) : std::move(rearrangement);
    first();
    effects_.after(behaviour.rearrangementDelay, [later = std::move(later)] {
        try {
            later();
        } catch (const MachineError&) {
            // The display changed otherwise meanwhile (a test connected or removed it again).
        }
    });
}

DisplayID Machine::connectDisplay(const DisplaySpec& requested) {
    auto spec = requested;
    {
        // The number is the display's from now on, also while the window server has not added it yet.
        std::lock_guard lock(mutex_);
        DisplayID id = spec.id.value_or(nextDisplayID_);
        if (id == kCGNullDirectDisplay ||
            std::any_of(displays_.begin(), displays_.end(), [&](const Display& d) { return d.id == id; })) {
            throw MachineError("display number in use: " + std::to_string(id));
        }
        nextDisplayID_ = std::max(nextDisplayID_, id + 1);
        spec.id = id;
    }
    auto weak = weak_from_this();
    changeDisplay([weak, id = *spec.id] { busOf(weak, [id](DisplayBus& bus) { bus.attach(id); }); },
                  [weak, spec] {
                      if (auto machine = weak.lock()) {
                          machine->connectDisplayNow(spec);
                      }
                  });
    return *spec.id;
}

void Machine::disconnectDisplay(DisplayID id) {
    {
        std::lock_guard lock(mutex_);
        displayLocked(id);
        if (displays_.size() == 1) {
            throw MachineError("the last display cannot be disconnected");
        }
    }
    auto weak = weak_from_this();
    changeDisplay([weak, id] { busOf(weak, [id](DisplayBus& bus) { bus.detach(id); }); },
                  [weak, id] {
                      if (auto machine = weak.lock()) {
                          machine->disconnectDisplayNow(id);
                      }
                  });
}

void Machine::setDisplayBounds(DisplayID id, const CGRect& bounds) {
    reconfigureDisplay(id, [id, bounds](Machine& machine) { machine.setDisplayBoundsNow(id, bounds); });
}

void Machine::setDisplayMode(DisplayID id, const DisplayMode& mode) {
    reconfigureDisplay(id, [id, mode](Machine& machine) { machine.setDisplayModeNow(id, mode); });
}

void Machine::reconfigureDisplay(DisplayID id, std::function<void(Machine&)> change) {
    {
        std::lock_guard lock(mutex_);
        displayLocked(id);
    }
    auto weak = weak_from_this();
    changeDisplay([weak, id] { busOf(weak, [id](DisplayBus& bus) { bus.reconfigure(id); }); },
                  [weak, change = std::move(change)] {
                      if (auto machine = weak.lock()) {
                          change(*machine);
                      }
                  });
}

// MARK: - A window that goes back

void Machine::setWindowReturnsAfterMove(WindowID window, int times, Concurrency::Duration after) {
    std::lock_guard lock(mutex_);
    windowLocked(window);
    windowReturns_[window] = WindowReturn{std::max(times, 0), after};
}

void Machine::windowMoveFinishedLocked(WindowID id, std::set<SpaceID> former, SpaceID target) {
    auto rule = windowReturns_.find(id);
    former.erase(target);
    if (rule == windowReturns_.end() || rule->second.times == 0 || former.empty()) {
        return;
    }
    --rule->second.times;
    auto goBack = [id, former, target](Machine& machine) {
        auto window = machine.windows_.find(id);
        if (window == machine.windows_.end() || window->second.spaces != std::set<SpaceID>{target}) {
            return;
        }
        std::set<SpaceID> kept;
        for (SpaceID space : former) {
            if (machine.spaces_.count(space)) {
                kept.insert(space);
            }
        }
        if (!kept.empty()) {
            window->second.spaces = kept;
        }
    };
    if (rule->second.after <= Concurrency::Duration::zero()) {
        goBack(*this);
        return;
    }
    effects_.after(rule->second.after, [weak = weak_from_this(), goBack] {
        if (auto machine = weak.lock()) {
            std::lock_guard lock(machine->mutex_);
            goBack(*machine);
        }
    });
}

} // namespace Simulator
