#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"
#include "Platform/Simulator/MachineWindowServer.hpp"

#include <algorithm>
#include <utility>

namespace Simulator {

Machine::WindowServerState& Machine::windowServerLocked() const {
    if (!windowServer_) {
        windowServer_ = std::make_shared<WindowServerState>();
    }
    return *windowServer_;
}

DesktopOperationBehaviour Machine::desktopOperationBehaviour() const {
    std::lock_guard lock(mutex_);
    return windowServerLocked().desktopOperations;
}

void Machine::setDesktopOperationBehaviour(const DesktopOperationBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    windowServerLocked().desktopOperations = behaviour;
}

SpaceID Machine::beginSpaceCreation() {
    std::lock_guard lock(mutex_);
    auto& state = windowServerLocked();
    SpaceID id = nextSpaceID_++;
    state.pendingCreations.insert(id);
    if (!state.desktopOperations.creationAppears) {
        return id;
    }
    std::optional<DisplayID> display = state.desktopOperations.appearsOn;
    if (!display) {
        display = activeMenuBarDisplay_ ? activeMenuBarDisplay_ : primaryDisplayLocked();
    }
    effects_.after(state.desktopOperations.creationDelay, [weak = weak_from_this(), id, display,
                                                           begun = Concurrency::ContinuousClock::now()] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        std::lock_guard lock(machine->mutex_);
        if (machine->windowServerLocked().pendingCreations.erase(id) == 0) {
            return;
        }
        // A display that left meanwhile: the desktop goes where desktops of a missing display go.
        auto owner = display ? machine->spaceOwnerLocked(*display) : std::nullopt;
        if (!owner) {
            owner = machine->primaryDisplayLocked();
        }
        if (owner) {
            machine->addSpaceLocked(*owner, SpaceSpec{ordinarySpaceType, std::nullopt, id});
            machine->noteTimedEffectLocked(TimedEffect::Kind::desktopAdded,
                                           machine->displayLocked(*owner).uuid, begun);
        }
    });
    return id;
}

bool Machine::beginSpaceRemoval(SpaceID id) {
    std::lock_guard lock(mutex_);
    auto& state = windowServerLocked();
    if (state.pendingCreations.erase(id) != 0) {
        return true;
    }
    if (!spaces_.count(id)) {
        return false;
    }
    effects_.after(state.desktopOperations.removalDelay, [weak = weak_from_this(), id] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        auto space = machine->space(id);
        if (!space || space->type != ordinarySpaceType) {
            return;
        }
        try {
            machine->removeSpace(id);
        } catch (const MachineError&) {
            // The display's last ordinary desktop stays, as the window server keeps it.
        }
    });
    return true;
}

bool Machine::beginSpaceMove(SpaceID id, const std::string& displayIdentifier, std::uint32_t index) {
    std::lock_guard lock(mutex_);
    std::optional<DisplayID> target;
    for (const auto& display : displays_) {
        if (Machine::displayIdentifier(display) == displayIdentifier) {
            target = display.id;
        }
    }
    if (!spaces_.count(id) || !target) {
        return false;
    }
    effects_.after(windowServerLocked().desktopOperations.spaceMoveDelay, [weak = weak_from_this(), id, target, index] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        Outbox outbox;
        {
            std::lock_guard lock(machine->mutex_);
            auto found = machine->spaces_.find(id);
            auto owner = machine->spaceOwnerLocked(*target);
            if (found == machine->spaces_.end() || !owner || found->second.type != ordinarySpaceType ||
                found->second.display == 0) {
                return;
            }
            auto& from = machine->displayLocked(found->second.display);
            auto& to = machine->displayLocked(*owner);
            if (from.id != to.id) {
                auto ordinaryLeft = std::count_if(from.spaces.begin(), from.spaces.end(), [&](SpaceID other) {
                    return other != id && machine->spaces_.at(other).type == ordinarySpaceType;
                });
                if (ordinaryLeft == 0) {
                    return;
                }
            }
            from.spaces.erase(std::find(from.spaces.begin(), from.spaces.end(), id));
            if (from.currentSpace == id && from.id != to.id) {
                from.currentSpace = *std::find_if(from.spaces.begin(), from.spaces.end(), [&](SpaceID other) {
                    return machine->spaces_.at(other).type == ordinarySpaceType;
                });
                machine->postActiveSpaceChangeLocked(outbox);
            }
            auto position = to.spaces.begin() + std::min<std::size_t>(index, to.spaces.size());
            to.spaces.insert(position, id);
            found->second.display = to.id;
        }
        machine->deliver(std::move(outbox));
    });
    return true;
}

void Machine::beginWindowsMove(const std::vector<WindowID>& windows, SpaceID space) {
    std::lock_guard lock(mutex_);
    auto& state = windowServerLocked();
    std::map<WindowID, std::uint64_t> moves;
    for (WindowID window : windows) {
        auto generation = state.nextMoveGeneration++;
        state.windowMoveGeneration[window] = generation;
        moves[window] = generation;
    }
    auto step = [weak = weak_from_this(), moves, space](bool leaveOthers) {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        std::lock_guard lock(machine->mutex_);
        if (!machine->spaces_.count(space)) {
            return;
        }
        auto& generations = machine->windowServerLocked().windowMoveGeneration;
        for (const auto& move : moves) {
            auto window = machine->windows_.find(move.first);
            auto latest = generations.find(move.first);
            if (window == machine->windows_.end() || latest == generations.end() || latest->second != move.second) {
                continue;
            }
            if (leaveOthers) {
                auto former = std::exchange(window->second.spaces, {space});
                generations.erase(latest);
                machine->windowMoveFinishedLocked(move.first, std::move(former), space);
            } else {
                window->second.spaces.insert(space);
                window->second.onAllSpaces = false;
            }
        }
    };
    const auto& behaviour = state.desktopOperations;
    effects_.after(behaviour.windowMoveDelay, [step] { step(false); });
    effects_.after(behaviour.windowMoveDelay + behaviour.windowMoveOverlap, [step] { step(true); });
}

} // namespace Simulator
