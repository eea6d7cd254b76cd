#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"

#include <algorithm>
#include <shared_mutex>

namespace Simulator {

SpaceID Machine::createOverlaySpace() {
    std::lock_guard lock(mutex_);
    SpaceID id = nextSpaceID_++;
    Space space;
    space.id = id;
    space.uuid = Foundation::UUID().uuidString();
    space.type = 2;
    space.display = 0;
    spaces_.emplace(id, space);
    return id;
}

void Machine::setSpaceAbsoluteLevel(SpaceID space, std::int32_t level) {
    std::lock_guard lock(mutex_);
    spaceLocked(space).absoluteLevel = level;
}

void Machine::showOverlaySpaces(const std::set<SpaceID>& spaces) {
    std::lock_guard lock(mutex_);
    for (SpaceID id : spaces) {
        auto found = spaces_.find(id);
        if (found != spaces_.end() && found->second.display == 0) {
            found->second.shownAsOverlay = true;
        }
    }
    noteChangeLocked();
}

void Machine::setSpaceCompatID(SpaceID space, std::int32_t compatID) {
    std::lock_guard lock(mutex_);
    spaceLocked(space).compatID = compatID;
}

void Machine::moveWindowsToSpace(const std::vector<WindowID>& windows, SpaceID space) {
    std::lock_guard lock(mutex_);
    spaceLocked(space);
    for (WindowID id : windows) {
        auto found = windows_.find(id);
        if (found != windows_.end()) {
            found->second.spaces = {space};
            found->second.onAllSpaces = false;
        }
    }
    noteChangeLocked();
}

bool Machine::moveWindowsToCompatSpace(const std::vector<WindowID>& windows, std::int32_t compatID) {
    SpaceID target = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& entry : spaces_) {
            if (entry.second.compatID == compatID) {
                target = entry.first;
                break;
            }
        }
    }
    if (target == 0) {
        return false;
    }
    moveWindowsToSpace(windows, target);
    return true;
}

bool Machine::isDisplayAnimating(DisplayID display) const {
    std::lock_guard lock(mutex_);
    auto owner = spaceOwnerLocked(display);
    return owner && animating_.count(*owner) != 0;
}

std::vector<WindowID> Machine::windowsInSpaces(const std::set<SpaceID>& spaces, std::optional<PID> owner,
                                               bool includeMinimized) const {
    std::shared_lock lock(mutex_);
    std::vector<WindowID> result;
    for (const Window* window : orderedWindowsLocked()) {
        if (owner && window->owner != *owner) {
            continue;
        }
        if (window->minimized && !includeMinimized) {
            continue;
        }
        bool member = window->onAllSpaces ||
                      std::any_of(window->spaces.begin(), window->spaces.end(),
                                  [&](SpaceID space) { return spaces.count(space) != 0; });
        if (member) {
            result.push_back(window->id);
        }
    }
    return result;
}

std::optional<std::vector<SpaceID>> Machine::spacesOfWindow(WindowID id, bool includeOverlays) const {
    std::shared_lock lock(mutex_);
    auto found = windows_.find(id);
    if (found == windows_.end()) {
        return std::nullopt;
    }
    const auto& window = found->second;
    std::vector<SpaceID> result;
    auto add = [&](SpaceID space) {
        if (std::find(result.begin(), result.end(), space) == result.end()) {
            result.push_back(space);
        }
    };
    for (const auto& display : displays_) {
        for (SpaceID space : display.spaces) {
            if (window.onAllSpaces || window.spaces.count(space)) {
                add(space);
            }
        }
    }
    if (includeOverlays) {
        for (SpaceID space : window.spaces) {
            auto entry = spaces_.find(space);
            if (entry != spaces_.end() && entry->second.display == 0) {
                add(space);
            }
        }
    }
    return result;
}

} // namespace Simulator
