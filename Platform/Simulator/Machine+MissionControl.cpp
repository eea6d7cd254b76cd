#include "Platform/Simulator/MachineAccessibility.hpp"

#include <algorithm>

namespace Simulator {

namespace {

constexpr const char* windowManagerIdentifier = "com.apple.WindowManager";
constexpr const char* dockIdentifier = "com.apple.dock";

// The window manager's windows of each mode, in the order they appear: the layer that shows what Mission Control
// is about comes before the backdrop, so an onlooker can tell the mode from the first window.
std::vector<CGWindowLevel> windowLevels(MissionControlMode mode) {
    switch (mode) {
    case MissionControlMode::allWindows:
        return {17, 19};
    case MissionControlMode::frontWindows:
        return {19};
    case MissionControlMode::desktop:
        return {18};
    }
    return {};
}

const char* dockNotification(MissionControlMode mode) {
    switch (mode) {
    case MissionControlMode::allWindows:
        return "AXExposeShowAllWindows";
    case MissionControlMode::frontWindows:
        return "AXExposeShowFrontWindows";
    case MissionControlMode::desktop:
        return "AXExposeShowDesktop";
    }
    return "";
}

std::optional<PID> runningProcess(const std::map<PID, ProcessRecord>& processes, const std::string& identifier) {
    for (const auto& entry : processes) {
        if (entry.second.bundleIdentifier == identifier) {
            return entry.first;
        }
    }
    return std::nullopt;
}

} // namespace

// MARK: - Control

void Machine::openMissionControl(MissionControlMode mode) {
    std::lock_guard lock(mutex_);
    requestMissionControlLocked(mode);
}

void Machine::closeMissionControl() {
    std::lock_guard lock(mutex_);
    requestMissionControlLocked(std::nullopt);
}

std::optional<MissionControlMode> Machine::missionControlMode() const {
    std::lock_guard lock(mutex_);
    return missionControlMode_;
}

bool Machine::isMissionControlOpen() const {
    std::lock_guard lock(mutex_);
    return missionControlMode_.has_value();
}

MissionControlBehaviour Machine::missionControlBehaviour() const {
    std::lock_guard lock(mutex_);
    return missionControlBehaviour_;
}

void Machine::setMissionControlBehaviour(const MissionControlBehaviour& behaviour) {
    std::lock_guard lock(mutex_);
    missionControlBehaviour_ = behaviour;
}

// MARK: - Opening and closing

void Machine::requestMissionControlLocked(std::optional<MissionControlMode> mode) {
    if (mode == missionControlRequested_) {
        return;
    }
    missionControlRequested_ = mode;
    auto request = ++missionControlRequests_;
    auto duration = mode ? settings_.missionControlOpenDuration : settings_.missionControlCloseDuration;
    effects_.after(duration, [weak = weak_from_this(), request, mode] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        std::lock_guard lock(machine->mutex_);
        if (machine->missionControlRequests_ != request) {
            return;
        }
        if (mode) {
            machine->showMissionControlLocked(*mode);
        } else {
            machine->hideMissionControlLocked();
        }
    });
}

void Machine::showMissionControlLocked(MissionControlMode mode) {
    if (missionControlMode_ == mode) {
        return;
    }
    bool opening = !missionControlMode_;
    for (WindowID window : std::exchange(missionControlWindows_, {})) {
        if (windows_.count(window)) {
            removeWindowLocked(window);
        }
    }
    missionControlMode_ = mode;
    if (opening) {
        ++missionControlShowings_;
    }
    if (auto windowManager = runningProcess(processes_, windowManagerIdentifier)) {
        for (const auto& display : displays_) {
            if (display.mirrorOf) {
                continue;
            }
            for (CGWindowLevel level : windowLevels(mode)) {
                WindowSpec spec;
                spec.bounds = display.bounds;
                spec.level = level;
                spec.onAllSpaces = true;
                spec.accessible = false;
                missionControlWindows_.push_back(createWindowLocked(*windowManager, spec));
            }
        }
    }
    if (auto dock = runningProcess(processes_, dockIdentifier)) {
        accessibilityLocked().post(*this, *dock, AccessibilityState::applicationElement, dockNotification(mode));
    }
}

void Machine::hideMissionControlLocked() {
    if (!missionControlMode_) {
        return;
    }
    for (WindowID window : std::exchange(missionControlWindows_, {})) {
        if (windows_.count(window)) {
            removeWindowLocked(window);
        }
    }
    missionControlMode_.reset();
    if (auto dock = runningProcess(processes_, dockIdentifier)) {
        accessibilityLocked().post(*this, *dock, AccessibilityState::applicationElement, "AXExposeExit");
    }
}

// MARK: - Adding desktops

void Machine::pressAddDesktopButtonLocked(DisplayID display) {
    const auto& behaviour = missionControlBehaviour_;
    int count = std::max(behaviour.desktopsPerPress, 0);
    effects_.after(behaviour.addDesktopDelay, [weak = weak_from_this(), display, count,
                                                begun = Concurrency::ContinuousClock::now()] {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        std::lock_guard lock(machine->mutex_);
        // A display that left meanwhile gets nothing.
        auto owner = machine->spaceOwnerLocked(display);
        if (!owner) {
            return;
        }
        for (int added = 0; added < count; ++added) {
            machine->addSpaceLocked(*owner, SpaceSpec{});
            machine->noteTimedEffectLocked(TimedEffect::Kind::desktopAdded,
                                           machine->displayLocked(*owner).uuid, begun);
        }
    });
}

} // namespace Simulator
