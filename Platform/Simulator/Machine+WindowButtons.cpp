#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineAccessibility.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"

#include <algorithm>

namespace Simulator {

namespace {

// The buttons: 12-point circles 8 points apart, the first 8 points in from the left, centred in the title
// band.
constexpr double buttonDiameter = 12;
constexpr double buttonStep = 20;
constexpr double buttonInset = 8;
// How far inside its frame a press still takes a window by its edge.
constexpr double edgeReach = 5;
// The smallest a window is resized to by its edges.
constexpr double smallestWidth = 120;
constexpr double smallestHeight = 60;

unsigned edgesAt(const CGRect& bounds, CGPoint point) {
    unsigned edges = 0;
    if (point.x < CGRectGetMinX(bounds) + edgeReach) {
        edges |= WindowGrab::leftEdge;
    } else if (point.x >= CGRectGetMaxX(bounds) - edgeReach) {
        edges |= WindowGrab::rightEdge;
    }
    if (point.y < CGRectGetMinY(bounds) + edgeReach) {
        edges |= WindowGrab::topEdge;
    } else if (point.y >= CGRectGetMaxY(bounds) - edgeReach) {
        edges |= WindowGrab::bottomEdge;
    }
    return edges;
}

} // namespace

CGRect Machine::windowButtonFrame(const CGRect& bounds, WindowButton button) {
    auto band = titleBand(bounds);
    double index = button == WindowButton::close ? 0 : button == WindowButton::minimize ? 1 : 2;
    return CGRectMake(band.origin.x + buttonInset + index * buttonStep,
                      band.origin.y + (band.size.height - buttonDiameter) / 2, buttonDiameter,
                      buttonDiameter);
}

CGRect Machine::draggedFrame(const WindowGrab& grab, CGPoint location) {
    double dx = location.x - grab.pressedAt.x;
    double dy = location.y - grab.pressedAt.y;
    auto frame = grab.bounds;
    switch (grab.kind) {
    case WindowGrab::Kind::titleBand:
        return CGRectOffset(frame, dx, dy);
    case WindowGrab::Kind::button:
        return frame;
    case WindowGrab::Kind::edges:
        break;
    }
    double left = CGRectGetMinX(frame), right = CGRectGetMaxX(frame);
    double top = CGRectGetMinY(frame), bottom = CGRectGetMaxY(frame);
    if (grab.edges & WindowGrab::leftEdge) {
        left = std::min(left + dx, right - smallestWidth);
    }
    if (grab.edges & WindowGrab::rightEdge) {
        right = std::max(right + dx, left + smallestWidth);
    }
    if (grab.edges & WindowGrab::topEdge) {
        top = std::min(top + dy, bottom - smallestHeight);
    }
    if (grab.edges & WindowGrab::bottomEdge) {
        bottom = std::max(bottom + dy, top + smallestHeight);
    }
    return CGRectMake(left, top, right - left, bottom - top);
}

CGRect Machine::titleBarFrameLocked(const Window& window) const {
    auto bounds = window.bounds;
    if (accessibilityLocked().fullScreen.count(window.id) != 0) {
        if (auto display = displayOfWindowLocked(window)) {
            double menuBar = displayLocked(*display).menuBarHeight;
            bounds.origin.y += menuBar;
            bounds.size.height -= menuBar;
        }
    }
    return bounds;
}

CGRect Machine::titleBarFrame(WindowID id) const {
    std::lock_guard lock(mutex_);
    return titleBarFrameLocked(windowLocked(id));
}

std::optional<WindowGrab> Machine::pressWindow(WindowID id, CGPoint location) {
    Outbox outbox;
    std::optional<WindowGrab> grab;
    {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(id);
        if (found == windows_.end() || found->second.owner == hostPID_ ||
            found->second.level != kCGNormalWindowLevel) {
            return std::nullopt;
        }
        const auto* owner = findProcessLocked(found->second.owner);
        if (!owner || !owner->isApplication || owner->activationPolicy == ActivationPolicy::prohibited) {
            return std::nullopt;
        }
        const auto bounds = found->second.bounds;
        const auto titleBar = titleBarFrameLocked(found->second);
        raiseWindowLocked(id);
        activateLocked(found->second.owner, outbox);
        WindowGrab taken;
        taken.window = id;
        taken.bounds = bounds;
        taken.pressedAt = location;
        for (auto button : {WindowButton::close, WindowButton::minimize, WindowButton::fullScreen}) {
            if (CGRectContainsPoint(windowButtonFrame(titleBar, button), location)) {
                taken.kind = WindowGrab::Kind::button;
                taken.button = button;
                grab = taken;
            }
        }
        // A full-screen window fills its display: it has no edges to take and does not move.
        bool fullScreen = accessibilityLocked().fullScreen.count(id) != 0;
        if (!grab && !fullScreen) {
            if (auto edges = edgesAt(bounds, location)) {
                taken.kind = WindowGrab::Kind::edges;
                taken.edges = edges;
                grab = taken;
            } else if (CGRectContainsPoint(titleBand(bounds), location)) {
                taken.kind = WindowGrab::Kind::titleBand;
                grab = taken;
            }
        }
    }
    deliver(std::move(outbox));
    return grab;
}

bool Machine::AccessibilityState::pressButton(Machine& machine, WindowID id, WindowButton button,
                                              const AccessibilityBehaviour& behaviour) {
    if (!factsOf(id).buttonsEnabled) {
        return false;
    }
    switch (button) {
    case WindowButton::close:
        machine.removeWindowLocked(id);
        break;
    case WindowButton::minimize:
        scheduleMinimize(machine, id, true, behaviour.minimizeDuration);
        break;
    case WindowButton::fullScreen:
        scheduleFullScreen(machine, id, !fullScreen.count(id), behaviour.fullScreenDuration);
        break;
    }
    return true;
}

bool Machine::pressWindowButton(WindowID id, WindowButton button) {
    std::lock_guard lock(mutex_);
    auto& window = windowLocked(id);
    auto& state = accessibilityLocked();
    const auto& facts = state.factsOf(id);
    bool shown = button == WindowButton::close      ? facts.hasCloseButton
                 : button == WindowButton::minimize ? facts.hasMinimizeButton
                                                    : facts.hasFullScreenButton;
    auto* tree = state.tree(*this, window.owner);
    if (!shown || !tree) {
        return false;
    }
    return state.pressButton(*this, id, button, tree->behaviour);
}

void Machine::setWindowFullScreen(WindowID id, bool fullScreen) {
    std::lock_guard lock(mutex_);
    auto& window = windowLocked(id);
    auto& state = accessibilityLocked();
    auto* tree = window.owner == hostPID_ ? nullptr : state.tree(*this, window.owner);
    if (!tree) {
        throw MachineError("window " + std::to_string(id) + " is not another application's window");
    }
    if (!state.factsOf(id).hasFullScreenButton) {
        throw MachineError("window " + std::to_string(id) + " has no full-screen button");
    }
    if (window.minimized) {
        throw MachineError("window " + std::to_string(id) + " is minimised");
    }
    if ((state.fullScreen.count(id) != 0) != fullScreen) {
        state.scheduleFullScreen(*this, id, fullScreen, tree->behaviour.fullScreenDuration);
    }
}

bool Machine::isWindowFullScreen(WindowID id) const {
    std::lock_guard lock(mutex_);
    windowLocked(id);
    return accessibilityLocked().fullScreen.count(id) != 0;
}

} // namespace Simulator
