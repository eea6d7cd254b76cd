#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"

#include <algorithm>
#include <shared_mutex>

namespace Simulator {

SpaceID Machine::addSpace(DisplayID display, const SpaceSpec& spec) {
    std::lock_guard lock(mutex_);
    auto owner = spaceOwnerLocked(display);
    if (!owner) {
        throw MachineError("no desktops on display " + std::to_string(display));
    }
    noteChangeLocked();
    return addSpaceLocked(*owner, spec);
}

SpaceID Machine::addSpaceLocked(DisplayID owner, const SpaceSpec& spec) {
    auto& display = displayLocked(owner);
    SpaceID id = spec.id.value_or(nextSpaceID_);
    if (id == 0 || spaces_.count(id)) {
        throw MachineError("desktop number in use: " + std::to_string(id));
    }
    std::string uuid = spec.uuid ? *spec.uuid : Foundation::UUID().uuidString();
    if (!uuid.empty() &&
        std::any_of(spaces_.begin(), spaces_.end(), [&](const auto& entry) { return entry.second.uuid == uuid; })) {
        throw MachineError("desktop UUID in use: " + uuid);
    }
    nextSpaceID_ = std::max(nextSpaceID_, id + 1);
    Space space;
    space.id = id;
    space.uuid = uuid;
    space.type = spec.type;
    space.display = owner;
    spaces_.emplace(id, space);
    display.spaces.push_back(id);
    if (display.currentSpace == 0) {
        display.currentSpace = id;
    }
    return id;
}

void Machine::removeSpace(SpaceID id) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        auto& space = spaceLocked(id);
        if (space.display == 0) {
            moveWindowsOffSpaceLocked(id, 0);
            spaces_.erase(id);
            return;
        }
        auto& display = displayLocked(space.display);
        auto ordinary = [&](SpaceID candidate) { return spaces_.at(candidate).type == ordinarySpaceType; };
        auto target = std::find_if(display.spaces.begin(), display.spaces.end(),
                                   [&](SpaceID candidate) { return candidate != id && ordinary(candidate); });
        if (target == display.spaces.end()) {
            throw MachineError("the last ordinary desktop of a display cannot be removed");
        }
        SpaceID destination = *target;
        moveWindowsOffSpaceLocked(id, destination);
        display.spaces.erase(std::find(display.spaces.begin(), display.spaces.end(), id));
        spaces_.erase(id);
        if (display.currentSpace == id) {
            display.currentSpace = destination;
            postActiveSpaceChangeLocked(outbox);
        }
    }
    deliver(std::move(outbox));
}

void Machine::switchToSpace(SpaceID id) {
    Concurrency::Duration duration;
    DisplayID display;
    {
        std::lock_guard lock(mutex_);
        display = spaceLocked(id).display;
        duration = settings_.spaceSwitchDuration;
        if (duration > Concurrency::Duration::zero()) {
            ++animating_[display];
        }
    }
    if (duration <= Concurrency::Duration::zero()) {
        showSpace(id);
        return;
    }
    effects_.after(duration, [weak = weak_from_this(), id, display, begun = Concurrency::ContinuousClock::now()] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        Outbox outbox;
        {
            std::lock_guard lock(machine->mutex_);
            if (--machine->animating_[display] == 0) {
                machine->animating_.erase(display);
            }
            if (!machine->spaces_.count(id)) {
                return;
            }
            machine->showSpaceLocked(id, outbox);
            machine->noteTimedEffectLocked(TimedEffect::Kind::desktopSwitch, machine->spaceLocked(id).uuid, begun);
        }
        machine->deliver(std::move(outbox));
    });
}

void Machine::showSpace(SpaceID id) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        showSpaceLocked(id, outbox);
    }
    deliver(std::move(outbox));
}

void Machine::showSpaceLocked(SpaceID id, Outbox& outbox) {
    auto& space = spaceLocked(id);
    if (space.display == 0) {
        space.shownAsOverlay = true;
        return;
    }
    auto& display = displayLocked(space.display);
    activeMenuBarDisplay_ = display.id;
    if (display.currentSpace == id) {
        return;
    }
    display.currentSpace = id;
    postActiveSpaceChangeLocked(outbox);
}

void Machine::setDisplaysHaveSeparateSpaces(bool separate) {
    std::lock_guard lock(mutex_);
    if (settings_.displaysHaveSeparateSpaces == separate) {
        return;
    }
    auto primary = primaryDisplayLocked();
    if (!primary) {
        settings_.displaysHaveSeparateSpaces = separate;
        return;
    }
    if (!separate) {
        // Every desktop becomes one of the primary display's, in display order.
        auto& main = displayLocked(*primary);
        for (auto& display : displays_) {
            if (display.id == main.id) {
                continue;
            }
            for (SpaceID space : display.spaces) {
                spaces_.at(space).display = main.id;
                main.spaces.push_back(space);
            }
            display.spaces.clear();
            display.currentSpace = 0;
        }
        settings_.displaysHaveSeparateSpaces = false;
    } else {
        settings_.displaysHaveSeparateSpaces = true;
        for (auto& display : displays_) {
            if (display.id != *primary && !display.mirrorOf && display.spaces.empty()) {
                addSpaceLocked(display.id, SpaceSpec{});
            }
        }
    }
}

std::optional<Space> Machine::space(SpaceID id) const {
    std::lock_guard lock(mutex_);
    auto found = spaces_.find(id);
    return found == spaces_.end() ? std::nullopt : std::optional<Space>(found->second);
}

std::vector<Space> Machine::spaces(DisplayID display) const {
    std::lock_guard lock(mutex_);
    std::vector<Space> result;
    auto owner = spaceOwnerLocked(display);
    if (!owner) {
        return result;
    }
    for (SpaceID id : displayLocked(*owner).spaces) {
        result.push_back(spaces_.at(id));
    }
    return result;
}

std::optional<SpaceID> Machine::currentSpace(DisplayID display) const {
    std::lock_guard lock(mutex_);
    auto owner = spaceOwnerLocked(display);
    if (!owner) {
        return std::nullopt;
    }
    SpaceID current = displayLocked(*owner).currentSpace;
    return current == 0 ? std::nullopt : std::optional<SpaceID>(current);
}

SpaceID Machine::activeSpace() const {
    std::lock_guard lock(mutex_);
    std::optional<DisplayID> active =
        settings_.displaysHaveSeparateSpaces && activeMenuBarDisplay_ ? activeMenuBarDisplay_ : primaryDisplayLocked();
    if (!active) {
        return 0;
    }
    auto owner = spaceOwnerLocked(*active);
    return owner ? displayLocked(*owner).currentSpace : 0;
}

CFValue::Array Machine::managedDisplaySpaces() const {
    skyLight_.runChangesAt("CGSCopyManagedDisplaySpaces");
    std::shared_lock lock(mutex_);
    // Built in place: a list of pairs would be copied into each map, a display's whole list of desktops with it.
    auto describe = [](const Space& space) {
        CFValue::Dictionary values;
        values.emplace("id64", CFValue(space.id));
        values.emplace("ManagedSpaceID", CFValue(space.id));
        values.emplace("uuid", CFValue(space.uuid));
        values.emplace("type", CFValue(space.type));
        return CFValue(std::move(values));
    };
    auto entry = [&](const Display& display, std::string identifier) {
        CFValue::Array list;
        list.reserve(display.spaces.size());
        for (SpaceID id : display.spaces) {
            list.push_back(describe(spaces_.at(id)));
        }
        CFValue::Dictionary dictionary;
        dictionary.emplace("Display Identifier", CFValue(std::move(identifier)));
        dictionary.emplace("Spaces", CFValue(std::move(list)));
        if (display.currentSpace != 0) {
            dictionary.emplace("Current Space", describe(spaces_.at(display.currentSpace)));
        }
        return CFValue(std::move(dictionary));
    };
    CFValue::Array table;
    if (desktopTablesHidden_) {
        // Not back from a wake yet.
        return table;
    }
    auto primary = primaryDisplayLocked();
    if (!settings_.displaysHaveSeparateSpaces) {
        if (primary) {
            table.push_back(entry(displayLocked(*primary), "Main"));
        }
        return table;
    }
    if (primary) {
        table.push_back(entry(displayLocked(*primary), displayIdentifier(displayLocked(*primary))));
    }
    for (const auto& display : displays_) {
        if (display.id != primary && !display.spaces.empty()) {
            table.push_back(entry(display, displayIdentifier(display)));
        }
    }
    return table;
}

// MARK: - With the lock held

std::optional<DisplayID> Machine::spaceOwnerLocked(DisplayID display) const {
    if (!settings_.displaysHaveSeparateSpaces) {
        return primaryDisplayLocked();
    }
    for (const auto& candidate : displays_) {
        if (candidate.id == display) {
            return candidate.mirrorOf ? spaceOwnerLocked(*candidate.mirrorOf) : std::optional<DisplayID>(display);
        }
    }
    return std::nullopt;
}

Space& Machine::spaceLocked(SpaceID id) {
    auto found = spaces_.find(id);
    if (found == spaces_.end()) {
        throw MachineError("no desktop " + std::to_string(id));
    }
    return found->second;
}

bool Machine::isSpaceCurrentLocked(SpaceID id) const {
    auto found = spaces_.find(id);
    if (found == spaces_.end()) {
        return false;
    }
    if (found->second.display == 0) {
        return found->second.shownAsOverlay;
    }
    return displayLocked(found->second.display).currentSpace == id;
}

void Machine::moveWindowsOffSpaceLocked(SpaceID from, SpaceID to) {
    for (auto& entry : windows_) {
        if (entry.second.spaces.erase(from) != 0 && to != 0) {
            entry.second.spaces.insert(to);
        }
    }
}

void Machine::postActiveSpaceChangeLocked(Outbox& outbox) {
    outbox.workspace(NSWorkspaceActiveSpaceDidChangeNotification);
    noteWindowServerEventLocked(WindowServerEvents::spaceChanged, 0);
}

} // namespace Simulator
