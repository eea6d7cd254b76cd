#include "Platform/CoreGraphics/Types/CGWindowListKeys.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"

#include <algorithm>
#include <iterator>
#include <shared_mutex>

namespace Simulator {

WindowID Machine::createWindow(PID owner, const WindowSpec& spec) {
    std::lock_guard lock(mutex_);
    return createWindowLocked(owner, spec);
}

WindowID Machine::createWindowLocked(PID owner, const WindowSpec& spec) {
    auto& process = processLocked(owner);
    if (process.connection == 0) {
        process.connection = nextConnection_++;
    }
    WindowID id;
    if (spec.id) {
        id = *spec.id;
        if (id == kCGNullWindowID || windows_.count(id)) {
            throw MachineError("window number in use: " + std::to_string(id));
        }
    } else {
        do {
            id = nextWindowID_++;
            if (nextWindowID_ >= 0x7FFFFFF0) {
                nextWindowID_ = 100;
            }
        } while (windows_.count(id));
    }
    Window window;
    window.id = id;
    window.owner = owner;
    window.title = spec.title;
    window.level = spec.level;
    window.bounds = CGRectStandardize(spec.bounds);
    window.alpha = spec.alpha;
    window.minimized = spec.minimized;
    window.orderedIn = spec.orderedIn;
    window.parent = spec.parent;
    window.onAllSpaces = spec.onAllSpaces;
    window.accessible = spec.accessible;
    window.document = spec.document;
    if (spec.space) {
        spaceLocked(*spec.space);
        window.spaces.insert(*spec.space);
    } else if (!spec.onAllSpaces) {
        if (auto display = displayForRectLocked(window.bounds)) {
            if (auto owningDisplay = spaceOwnerLocked(*display)) {
                SpaceID current = displayLocked(*owningDisplay).currentSpace;
                if (current != 0) {
                    window.spaces.insert(current);
                }
            }
        }
    }
    windows_.emplace(id, window);
    if (spec.atBack) {
        stacking_.push_back(id);
    } else {
        stacking_.insert(stacking_.begin(), id);
    }
    attachWindowElementLocked(windows_.at(id));
    noteWindowServerEventLocked(WindowServerEvents::windowAppeared, id);
    return id;
}

void Machine::closeWindow(WindowID id) {
    std::lock_guard lock(mutex_);
    windowLocked(id);
    removeWindowLocked(id);
}

void Machine::removeWindowLocked(WindowID id) {
    noteWindowServerEventLocked(WindowServerEvents::windowDisappeared, id);
    detachWindowElementLocked(id);
    windows_.erase(id);
    stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), id), stacking_.end());
    for (auto& entry : systemWindows_) {
        auto& list = entry.second;
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
    }
}

void Machine::setWindowBounds(WindowID id, const CGRect& bounds) {
    std::lock_guard lock(mutex_);
    auto& window = windowLocked(id);
    auto before = window.bounds;
    window.bounds = CGRectStandardize(bounds);
    followDisplayOfBoundsLocked(window);
    noteWindowBoundsChangeLocked(window, before);
}

void Machine::followDisplayOfBoundsLocked(Window& window) {
    if (window.onAllSpaces || window.spaces.empty() || !settings_.displaysHaveSeparateSpaces) {
        return;
    }
    std::optional<DisplayID> onto;
    double largest = 0;
    for (const auto& display : displays_) {
        auto overlap = CGRectIntersection(display.bounds, window.bounds);
        double area = CGRectIsNull(overlap) ? 0 : overlap.size.width * overlap.size.height;
        if (!display.mirrorOf && area > largest) {
            largest = area;
            onto = display.id;
        }
    }
    if (!onto) {
        return;
    }
    // Only a window on a desktop that shows now: one on a desktop out of sight (of a display that is gone, say)
    // stays with that desktop, wherever its frame goes.
    std::optional<DisplayID> from;
    for (SpaceID id : window.spaces) {
        auto space = spaces_.find(id);
        if (space == spaces_.end() || space->second.type != ordinarySpaceType || !isSpaceCurrentLocked(id)) {
            return;
        }
        from = space->second.display;
    }
    auto owner = spaceOwnerLocked(*onto);
    if (!owner || owner == from) {
        return;
    }
    // A full-screen desktop holds its own window alone: over one, the window goes to the ordinary desktop that
    // desktop follows (the first, when none comes before it), out of sight until that desktop shows.
    const auto& spaces = displayLocked(*owner).spaces;
    auto current = std::find(spaces.begin(), spaces.end(), displayLocked(*owner).currentSpace);
    auto ordinary = [&](SpaceID id) { return spaces_.at(id).type == ordinarySpaceType; };
    auto before = std::find_if(std::make_reverse_iterator(current == spaces.end() ? spaces.begin() : current + 1),
                               spaces.rend(), ordinary);
    if (before != spaces.rend()) {
        window.spaces = {*before};
    } else if (auto first = std::find_if(spaces.begin(), spaces.end(), ordinary); first != spaces.end()) {
        window.spaces = {*first};
    }
}

void Machine::setWindowTitle(WindowID id, const std::string& title) {
    std::lock_guard lock(mutex_);
    windowLocked(id).title = title;
    noteChangeLocked();
}

void Machine::setWindowLevel(WindowID id, CGWindowLevel level) {
    std::lock_guard lock(mutex_);
    windowLocked(id).level = level;
    noteChangeLocked();
}

void Machine::setWindowAlpha(WindowID id, double alpha) {
    std::lock_guard lock(mutex_);
    windowLocked(id).alpha = alpha;
    noteChangeLocked();
}

void Machine::setWindowMinimized(WindowID id, bool minimized) {
    std::lock_guard lock(mutex_);
    auto& window = windowLocked(id);
    if (window.minimized != minimized) {
        window.minimized = minimized;
        noteWindowMinimizedChangeLocked(window);
    }
}

void Machine::setWindowOrderedIn(WindowID id, bool orderedIn) {
    std::lock_guard lock(mutex_);
    windowLocked(id).orderedIn = orderedIn;
    noteChangeLocked();
}

void Machine::setWindowParent(WindowID id, WindowID parent) {
    std::lock_guard lock(mutex_);
    windowLocked(id).parent = parent;
    noteChangeLocked();
}

void Machine::raiseWindowLocked(WindowID id) {
    stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), id), stacking_.end());
    stacking_.insert(stacking_.begin(), id);
}

void Machine::bringWindowToFront(WindowID id) {
    std::lock_guard lock(mutex_);
    windowLocked(id);
    raiseWindowLocked(id);
    noteChangeLocked();
}

CGRect Machine::titleBand(const CGRect& bounds) {
    constexpr double titleBandHeight = 28;
    return CGRectMake(bounds.origin.x, bounds.origin.y, bounds.size.width,
                      std::min(titleBandHeight, bounds.size.height / 4));
}

CGRect Machine::keptInside(CGRect frame, const CGRect& area) {
    frame.size.width = std::min(frame.size.width, area.size.width);
    frame.size.height = std::min(frame.size.height, area.size.height);
    frame.origin.x = std::clamp(frame.origin.x, CGRectGetMinX(area), CGRectGetMaxX(area) - frame.size.width);
    frame.origin.y = std::clamp(frame.origin.y, CGRectGetMinY(area), CGRectGetMaxY(area) - frame.size.height);
    return frame;
}

void Machine::sendWindowToBack(WindowID id) {
    std::lock_guard lock(mutex_);
    windowLocked(id);
    stacking_.erase(std::remove(stacking_.begin(), stacking_.end(), id), stacking_.end());
    stacking_.push_back(id);
    noteChangeLocked();
}

void Machine::setWindowSpaces(WindowID id, const std::set<SpaceID>& spaces) {
    std::lock_guard lock(mutex_);
    auto& window = windowLocked(id);
    for (SpaceID space : spaces) {
        spaceLocked(space);
    }
    window.spaces = spaces;
    window.onAllSpaces = false;
    noteChangeLocked();
}

void Machine::setWindowOnAllSpaces(WindowID id, bool onAllSpaces) {
    std::lock_guard lock(mutex_);
    windowLocked(id).onAllSpaces = onAllSpaces;
    noteChangeLocked();
}

void Machine::setWindowTagsOverride(WindowID id, std::optional<std::uint64_t> tags,
                                    std::optional<std::uint64_t> attributes) {
    std::lock_guard lock(mutex_);
    auto& window = windowLocked(id);
    window.tagsOverride = tags;
    window.attributesOverride = attributes;
}

void Machine::changeWindowTags(WindowID id, std::uint64_t set, std::uint64_t clear) {
    std::lock_guard lock(mutex_);
    auto& window = windowLocked(id);
    window.customTags = (window.customTags | set) & ~clear;
    if (window.tagsOverride) {
        window.tagsOverride = (*window.tagsOverride | set) & ~clear;
    }
}

void Machine::setWindowShadow(WindowID id, const ShadowParameters& shadow) {
    std::lock_guard lock(mutex_);
    windowLocked(id).shadow = shadow;
}

void Machine::setWindowShadowProperties(WindowID id, const std::map<std::string, double>& properties) {
    std::lock_guard lock(mutex_);
    auto& window = windowLocked(id);
    for (const auto& entry : properties) {
        window.shadowProperties[entry.first] = entry.second;
    }
}

void Machine::invalidateWindowShadow(WindowID id) {
    std::lock_guard lock(mutex_);
    ++windowLocked(id).shadowInvalidations;
}

void Machine::setWindowCorners(WindowID id, std::vector<double> radii, std::uint32_t maskFlags) {
    std::lock_guard lock(mutex_);
    auto& window = windowLocked(id);
    window.cornerRadii = std::move(radii);
    window.cornerMaskFlags = maskFlags;
    noteChangeLocked();
}

void Machine::setWindowWorkspaceTag(WindowID id, std::int32_t tag) {
    std::lock_guard lock(mutex_);
    windowLocked(id).workspaceTag = tag;
}

std::optional<Window> Machine::window(WindowID id) const {
    // Only reads, as do the other reads the application's own windows make after every change: shared, so they
    // neither wait for the worker threads' reads nor, as a waiting change would, hold new ones off.
    std::shared_lock lock(mutex_);
    auto found = windows_.find(id);
    return found == windows_.end() ? std::nullopt : std::optional<Window>(found->second);
}

std::vector<Window> Machine::windowsFrontToBack() const {
    std::shared_lock lock(mutex_);
    std::vector<Window> result;
    for (const Window* window : orderedWindowsLocked()) {
        result.push_back(*window);
    }
    return result;
}

bool Machine::isWindowOnScreen(WindowID id) const {
    std::shared_lock lock(mutex_);
    auto found = windows_.find(id);
    return found != windows_.end() && isWindowOnScreenLocked(found->second);
}

std::uint64_t Machine::windowTags(WindowID id) const {
    std::shared_lock lock(mutex_);
    return windowTagsLocked(windowLocked(id));
}

std::uint64_t Machine::windowAttributes(WindowID id) const {
    std::shared_lock lock(mutex_);
    return windowAttributesLocked(windowLocked(id));
}

CFValue::Dictionary Machine::windowDescription(const Window& window) const {
    std::shared_lock lock(mutex_);
    const auto* process = findProcessLocked(window.owner);
    // Built in place: a list of pairs would be copied into the map, the bounds' dictionary with it.
    CFValue::Dictionary description;
    description.emplace(kCGWindowNumber, CFValue(window.id));
    description.emplace(kCGWindowStoreType, CFValue(std::int64_t{1}));
    description.emplace(kCGWindowLayer, CFValue(window.level));
    description.emplace(kCGWindowBounds, CFValue(CGRectCreateDictionaryRepresentation(window.bounds)));
    description.emplace(kCGWindowSharingState, CFValue(std::int64_t{1}));
    description.emplace(kCGWindowAlpha, CFValue(window.alpha));
    description.emplace(kCGWindowOwnerPID, CFValue(window.owner));
    description.emplace(kCGWindowMemoryUsage, CFValue(window.memoryUsage));
    if (process) {
        description.emplace(kCGWindowOwnerName, CFValue(process->localizedName.value_or(process->name)));
    }
    // Titles of other programs' windows need the screen-recording permission.
    if (settings_.screenCaptureAllowed || window.owner == hostPID_) {
        description.emplace(kCGWindowName, CFValue(window.title));
    }
    if (isWindowOnScreenLocked(window)) {
        description.emplace(kCGWindowIsOnscreen, CFValue(true));
    }
    return description;
}

// MARK: - With the lock held

Window& Machine::windowLocked(WindowID id) {
    auto found = windows_.find(id);
    if (found == windows_.end()) {
        throw MachineError("no window " + std::to_string(id));
    }
    return found->second;
}

const Window& Machine::windowLocked(WindowID id) const {
    return const_cast<Machine*>(this)->windowLocked(id);
}

std::vector<const Window*> Machine::orderedWindowsLocked() const {
    std::vector<const Window*> result;
    result.reserve(stacking_.size());
    for (WindowID id : stacking_) {
        result.push_back(&windows_.at(id));
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const Window* a, const Window* b) { return a->level > b->level; });
    return result;
}

std::optional<DisplayID> Machine::displayOfWindowLocked(const Window& window) const {
    if (!window.onAllSpaces && !window.spaces.empty()) {
        auto found = spaces_.find(*window.spaces.begin());
        if (found != spaces_.end() && settings_.displaysHaveSeparateSpaces) {
            return found->second.display;
        }
    }
    return displayForRectLocked(window.bounds);
}

bool Machine::isWindowOnScreenLocked(const Window& window) const {
    if (!window.orderedIn || window.minimized) {
        return false;
    }
    if (const auto* process = findProcessLocked(window.owner); process && process->hidden) {
        return false;
    }
    if (collectionBehaviorHidesLocked(window)) {
        return false;
    }
    if (window.onAllSpaces) {
        return true;
    }
    return std::any_of(window.spaces.begin(), window.spaces.end(),
                       [&](SpaceID space) { return isSpaceCurrentLocked(space); });
}

std::uint64_t Machine::windowTagsLocked(const Window& window) const {
    if (window.tagsOverride) {
        return *window.tagsOverride;
    }
    const auto* process = findProcessLocked(window.owner);
    std::uint64_t tags = window.customTags;
    if (window.minimized) {
        tags |= WindowBits::offScreenTag | WindowBits::documentTag;
    } else if (process && process->hidden) {
        tags |= WindowBits::offScreenTag | WindowBits::hiddenApplicationTag;
    } else {
        tags |= WindowBits::onScreenTag | WindowBits::documentTag;
    }
    return tags;
}

std::uint64_t Machine::windowAttributesLocked(const Window& window) const {
    if (window.attributesOverride) {
        return *window.attributesOverride;
    }
    const auto* process = findProcessLocked(window.owner);
    bool shown = window.orderedIn && !window.minimized && !(process && process->hidden);
    return shown ? WindowBits::visibleAttribute : 0;
}

} // namespace Simulator
