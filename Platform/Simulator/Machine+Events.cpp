#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"
#include "Platform/Simulator/MachineWindowServer.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace Simulator {

namespace {

constexpr std::uint32_t keyDown = 10;
constexpr std::uint16_t escapeKey = 53;
constexpr std::uint16_t newWindowKey = 45;
constexpr std::uint64_t controlFlag = 0x40000;
constexpr std::uint64_t commandFlag = 0x100000;
constexpr std::uint64_t functionFlag = 0x800000;
// Shift, Control, Option and Command: a shortcut names exactly these.
constexpr std::uint64_t commandKeysMask = 0x1E0000;
// The device-independent modifier bits a hot key is compared on.
constexpr std::uint64_t modifierMask = 0xFF0000;

// Gesture fields of a Dock swipe.
constexpr std::uint32_t eventTypeField = 55;
constexpr std::uint32_t gestureTypeField = 110;
constexpr std::uint32_t gesturePhaseField = 132;
constexpr std::uint32_t velocityXField = 129;
constexpr std::int64_t gestureEventType = 30;
constexpr std::int64_t dockSwipe = 23;
constexpr std::int64_t phaseEnded = 4;

// Systems whose swipes ran the other way whatever the scrolling preference said.
constexpr std::array<const char*, 6> fixedDirectionBuilds{"26A5353q", "26A5368g", "26A5378j",
                                                          "26A5378n", "26A5388g", "26A5406e"};

bool hotKeyMatches(const SymbolicHotKey& key, const SyntheticEvent& event) {
    return key.enabled && key.keyCode == event.keyCode && (event.flags & modifierMask) == (key.modifiers & modifierMask);
}

// The desktop (1 to 16) whose hot key the event is.
std::optional<int> desktopHotKey(const std::map<int, SymbolicHotKey>& keys, const SyntheticEvent& event) {
    for (const auto& [number, key] : keys) {
        int desktop = number - 117;
        if (desktop >= 1 && desktop <= 16 && hotKeyMatches(key, event)) {
            return desktop;
        }
    }
    return std::nullopt;
}

// The symbolic hot keys of Mission Control and the mode each asks for.
constexpr std::array<std::pair<int, MissionControlMode>, 3> missionControlHotKeys{{
    {32, MissionControlMode::allWindows},
    {33, MissionControlMode::frontWindows},
    {36, MissionControlMode::desktop},
}};

} // namespace

Machine::WindowServerState::WindowServerState() {
    // Control-1 … Control-9 and Control-0 switch to desktops 1 to 10; the hot keys of desktops 11 to 16 have no
    // key and are off, as on a fresh Mac.
    constexpr std::array<std::uint16_t, 10> digitKeys{18, 19, 20, 21, 23, 22, 26, 28, 25, 29};
    for (int desktop = 1; desktop <= 16; ++desktop) {
        SymbolicHotKey key;
        if (desktop <= 10) {
            key.keyCode = digitKeys[desktop - 1];
            key.modifiers = controlFlag;
        } else {
            key.keyCode = 0xFFFF;
            key.enabled = false;
        }
        hotKeys[desktop + 117] = key;
    }
    // Mission Control on Control-Up, an application's windows on Control-Down, the desktop on F11.
    hotKeys[32] = SymbolicHotKey{126, controlFlag | functionFlag, true};
    hotKeys[33] = SymbolicHotKey{125, controlFlag | functionFlag, true};
    hotKeys[36] = SymbolicHotKey{103, functionFlag, true};
}

void Machine::postEvent(const SyntheticEvent& event) {
    {
        std::lock_guard lock(mutex_);
        windowServerLocked().postedEvents.append(event);
    }
    // An event posted to one process goes straight to it; the others pass the taps from where they enter.
    if (event.destination == SyntheticEvent::Destination::process) {
        actOnEvent(event);
    } else if (auto passed = eventTaps_.pass(event, static_cast<EventTapLocation>(event.destination))) {
        actOnEvent(*passed);
    }
}

bool Machine::actOnEvent(const SyntheticEvent& event) {
    std::optional<SpaceID> target;
    bool taken = true;
    {
        std::lock_guard lock(mutex_);
        auto& state = windowServerLocked();
        bool toSystem = event.destination != SyntheticEvent::Destination::process;
        if (toSystem && event.type == keyDown && event.keyCode == escapeKey) {
            taken = missionControlMode_ || missionControlRequested_;
            if (!missionControlBehaviour_.ignoresEscape) {
                requestMissionControlLocked(std::nullopt);
            }
        } else if (auto mode = missionControlHotKeyLocked(event)) {
            // The hot key of the mode showing closes it again.
            requestMissionControlLocked(missionControlRequested_ == mode ? std::nullopt : mode);
        } else if (!toSystem && event.type == keyDown && event.keyCode == newWindowKey &&
                   (event.flags & commandKeysMask) == commandFlag) {
            taken = openNewWindowLocked(event.targetPID);
        } else {
            taken = toSystem && event.type == keyDown && desktopHotKey(state.hotKeys, event).has_value();
            target = eventTargetSpaceLocked(event);
            taken = taken || target.has_value();
        }
    }
    if (target && event.integerField(gestureTypeField) == dockSwipe) {
        // A flung swipe ends on its desktop: the window server reports it current as the gesture ends, and only
        // the slide drawn after it takes the switch's time (the display counts as animating until then).
        DisplayID display;
        Concurrency::Duration duration;
        {
            std::lock_guard lock(mutex_);
            display = spaceLocked(*target).display;
            duration = settings_.spaceSwitchDuration;
            if (duration > Concurrency::Duration::zero()) {
                ++animating_[display];
            }
        }
        showSpace(*target);
        if (duration > Concurrency::Duration::zero()) {
            effects_.after(duration, [weak = weak_from_this(), id = *target, display,
                                      begun = Concurrency::ContinuousClock::now()] {
                auto machine = weak.lock();
                if (!machine) {
                    return;
                }
                std::lock_guard lock(machine->mutex_);
                if (--machine->animating_[display] == 0) {
                    machine->animating_.erase(display);
                }
                if (machine->spaces_.count(id)) {
                    machine->noteTimedEffectLocked(TimedEffect::Kind::desktopSwitch, machine->spaceLocked(id).uuid,
                                                   begun);
                }
            });
        }
    } else if (target) {
        switchToSpace(*target);
    }
    return taken;
}

std::optional<SpaceID> Machine::eventTargetSpaceLocked(const SyntheticEvent& event) {
    auto& state = windowServerLocked();
    bool toSystem = event.destination != SyntheticEvent::Destination::process;
    if (toSystem && event.type == keyDown) {
        auto desktop = desktopHotKey(state.hotKeys, event);
        if (!desktop) {
            return std::nullopt;
        }
        // Desktop N counts ordinary desktops across the displays, in the window server's order.
        std::vector<DisplayID> order;
        auto primary = primaryDisplayLocked();
        if (auto owner = primary ? spaceOwnerLocked(*primary) : std::nullopt) {
            order.push_back(*owner);
        }
        if (settings_.displaysHaveSeparateSpaces) {
            for (const auto& display : displays_) {
                if (display.id != primary && !display.spaces.empty()) {
                    order.push_back(display.id);
                }
            }
        }
        int number = 0;
        for (DisplayID display : order) {
            for (SpaceID space : displayLocked(display).spaces) {
                if (spaces_.at(space).type == ordinarySpaceType && ++number == *desktop) {
                    return space;
                }
            }
        }
        return std::nullopt;
    }
    bool swipeEnded = toSystem && event.integerField(eventTypeField) == gestureEventType &&
                      event.integerField(gestureTypeField) == dockSwipe &&
                      event.integerField(gesturePhaseField) == phaseEnded;
    if (!swipeEnded) {
        return std::nullopt;
    }
    double velocity = event.doubleField(velocityXField);
    if (velocity == 0) {
        return std::nullopt;
    }
    int step = velocity > 0 ? 1 : -1;
    if (!event.hidData.empty()) {
        // Swipes that carry device data follow the scrolling direction, natural unless switched off.
        auto version = Foundation::ProcessInfo::processInfo().operatingSystemVersion();
        auto build = Foundation::ProcessInfo::processInfo().operatingSystemBuild();
        bool fixed = version.majorVersion == 27 &&
                     std::any_of(fixedDirectionBuilds.begin(), fixedDirectionBuilds.end(),
                                 [&](const char* candidate) { return build == candidate; });
        auto& global = state.preferences[{".GlobalPreferences", false}];
        auto natural = global.find("com.apple.swipescrolldirection");
        bool naturalOff = natural != global.end() && natural->second.getIf<bool>() && !*natural->second.getIf<bool>();
        if (fixed || !naturalOff) {
            step = -step;
        }
    }
    auto display = displayForRectLocked(CGRectMake(event.location.x, event.location.y, 1, 1));
    auto owner = display ? spaceOwnerLocked(*display) : std::nullopt;
    if (!owner) {
        return std::nullopt;
    }
    const auto& spaces = displayLocked(*owner).spaces;
    auto swiping = state.swipeTargets.find(*owner);
    SpaceID from = swiping != state.swipeTargets.end() ? swiping->second : displayLocked(*owner).currentSpace;
    auto position = std::find(spaces.begin(), spaces.end(), from);
    if (position == spaces.end()) {
        return std::nullopt;
    }
    auto index = std::clamp<std::ptrdiff_t>(position - spaces.begin() + step, 0,
                                            static_cast<std::ptrdiff_t>(spaces.size()) - 1);
    SpaceID to = spaces[static_cast<std::size_t>(index)];
    if (to == from) {
        return std::nullopt;
    }
    state.swipeTargets[*owner] = to;
    effects_.after(settings_.spaceSwitchDuration, [weak = weak_from_this(), owner = *owner, to] {
        if (auto machine = weak.lock()) {
            std::lock_guard lock(machine->mutex_);
            auto& targets = machine->windowServerLocked().swipeTargets;
            if (auto found = targets.find(owner); found != targets.end() && found->second == to) {
                targets.erase(found);
            }
        }
    });
    return to;
}

std::optional<MissionControlMode> Machine::missionControlHotKeyLocked(const SyntheticEvent& event) {
    if (event.destination == SyntheticEvent::Destination::process || event.type != keyDown) {
        return std::nullopt;
    }
    const auto& keys = windowServerLocked().hotKeys;
    for (const auto& [number, mode] : missionControlHotKeys) {
        auto found = keys.find(number);
        if (found != keys.end() && hotKeyMatches(found->second, event)) {
            return mode;
        }
    }
    return std::nullopt;
}

std::vector<SyntheticEvent> Machine::postedEvents() const {
    std::lock_guard lock(mutex_);
    return windowServerLocked().postedEvents.entries();
}

void Machine::clearPostedEvents() {
    std::lock_guard lock(mutex_);
    windowServerLocked().postedEvents.clear();
}

std::optional<SymbolicHotKey> Machine::symbolicHotKey(int hotKey) const {
    std::lock_guard lock(mutex_);
    const auto& keys = windowServerLocked().hotKeys;
    auto found = keys.find(hotKey);
    return found == keys.end() ? std::nullopt : std::optional<SymbolicHotKey>(found->second);
}

std::map<int, SymbolicHotKey> Machine::symbolicHotKeys() const {
    std::lock_guard lock(mutex_);
    return windowServerLocked().hotKeys;
}

void Machine::setSymbolicHotKey(int hotKey, std::optional<SymbolicHotKey> value) {
    std::lock_guard lock(mutex_);
    auto& keys = windowServerLocked().hotKeys;
    if (value) {
        keys[hotKey] = *value;
    } else {
        keys.erase(hotKey);
    }
}

std::optional<CFValue> Machine::preference(const std::string& domain, const std::string& key,
                                           bool currentHost) const {
    std::lock_guard lock(mutex_);
    const auto& preferences = windowServerLocked().preferences;
    auto set = preferences.find({domain, currentHost});
    if (set == preferences.end()) {
        return std::nullopt;
    }
    auto found = set->second.find(key);
    return found == set->second.end() ? std::nullopt : std::optional<CFValue>(found->second);
}

void Machine::setPreference(const std::string& domain, const std::string& key, std::optional<CFValue> value,
                            bool currentHost) {
    std::lock_guard lock(mutex_);
    auto& set = windowServerLocked().preferences[{domain, currentHost}];
    if (value) {
        set[key] = std::move(*value);
    } else {
        set.erase(key);
    }
}

void Machine::warpPointer(CGPoint location) { input_.warpPointer(location); }

// MARK: - Window-server notifications

std::uint64_t Machine::addWindowServerObserver(std::uint32_t event, WindowServerObserver observer) {
    std::lock_guard lock(mutex_);
    auto token = nextToken_++;
    windowServerLocked().observers[token] = WindowServerState::Observer{event, std::move(observer)};
    return token;
}

void Machine::removeWindowServerObserver(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    windowServerLocked().observers.erase(token);
}

void Machine::noteWindowServerEventLocked(std::uint32_t event, WindowID window) {
    noteChangeLocked();
    if (suppressed_ || !windowServer_) {
        return;
    }
    std::vector<WindowServerObserver> callbacks;
    for (const auto& entry : windowServer_->observers) {
        if (entry.second.event == event) {
            callbacks.push_back(entry.second.callback);
        }
    }
    if (callbacks.empty()) {
        return;
    }
    std::vector<std::uint8_t> record(16, 0);
    std::memcpy(record.data() + 8, &window, sizeof(window));
    effects_.now([callbacks = std::move(callbacks), record = std::move(record), event] {
        for (const auto& callback : callbacks) {
            callback(event, record);
        }
    });
}

void Machine::receiveEventRecord(PID pid, const std::vector<std::uint8_t>& record) {
    if (record.size() < 64 || record[8] != 2) {
        return;
    }
    WindowID window = 0;
    std::memcpy(&window, record.data() + 60, sizeof(window));
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end() || found->second.owner != pid) {
        return;
    }
    // The key window comes to the front of its application's windows.
    raiseWindowLocked(window);
}

} // namespace Simulator
