#include "Platform/Simulator/InputDevices.hpp"

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <bit>
#include <utility>
#include <vector>

namespace Simulator {

namespace {

InputEventType dragType(int button) {
    switch (button) {
    case 0:
        return InputEventType::leftMouseDragged;
    case 1:
        return InputEventType::rightMouseDragged;
    default:
        return InputEventType::otherMouseDragged;
    }
}

InputEventType buttonType(int button, bool down) {
    switch (button) {
    case 0:
        return down ? InputEventType::leftMouseDown : InputEventType::leftMouseUp;
    case 1:
        return down ? InputEventType::rightMouseDown : InputEventType::rightMouseUp;
    default:
        return down ? InputEventType::otherMouseDown : InputEventType::otherMouseUp;
    }
}

bool validButton(int button) { return button >= 0 && button < 32; }

// A pointer event as the event taps see it: the machine's own, so no posting process.
SyntheticEvent streamEvent(const InputEvent& event, std::uint64_t timestamp) {
    SyntheticEvent made;
    made.type = static_cast<std::uint32_t>(event.type);
    made.location = event.location;
    made.timestamp = timestamp;
    made.integerFields[EventFields::mouseClickState] = event.clickCount;
    made.integerFields[EventFields::mouseButtonNumber] = event.buttonNumber;
    made.integerFields[EventFields::sourceUnixProcessID] = 0;
    made.flags = event.modifierFlags;
    if (event.type == InputEventType::scrollWheel) {
        made.doubleFields[EventFields::scrollDeltaAxis1] = event.scrollingDeltaY;
        made.doubleFields[EventFields::scrollDeltaAxis2] = event.scrollingDeltaX;
    }
    return made;
}

// What a tap changed of an event; its kind and target stay.
void takeTapChanges(const SyntheticEvent& passed, InputEvent& event) {
    event.location = passed.location;
    event.clickCount = static_cast<int>(passed.integerField(EventFields::mouseClickState));
    event.buttonNumber = static_cast<int>(passed.integerField(EventFields::mouseButtonNumber));
    event.modifierFlags = passed.flags;
    if (event.type == InputEventType::scrollWheel) {
        event.scrollingDeltaY = passed.doubleField(EventFields::scrollDeltaAxis1);
        event.scrollingDeltaX = passed.doubleField(EventFields::scrollDeltaAxis2);
    }
}

} // namespace

void InputDevices::warpPointer(CGPoint location) {
    std::lock_guard lock(mutex_);
    location_ = location;
}

CGPoint InputDevices::pointerLocation() const {
    std::lock_guard lock(mutex_);
    return location_;
}

std::uint32_t InputDevices::pressedMouseButtons() const {
    std::lock_guard lock(mutex_);
    return buttons_;
}

InputDevices::Target InputDevices::hitTest(CGPoint location) const {
    // The system's consent prompt is above every window.
    if (auto prompt = machine_.consentPrompt(); prompt && CGRectContainsPoint(prompt->frame, location)) {
        return {0, std::nullopt};
    }
    for (const auto& window : machine_.windowsFrontToBack()) {
        // Fully transparent windows let clicks through, as on the platform.
        if (window.alpha > 0 && !window.ignoresMouseEvents && CGRectContainsPoint(window.bounds, location) &&
            machine_.isWindowOnScreen(window.id)) {
            return {window.owner, window.id};
        }
    }
    return {0, std::nullopt};
}

void InputDevices::movePointer(CGPoint location) {
    InputEvent event;
    event.location = location;
    std::optional<Target> grab;
    {
        std::lock_guard lock(mutex_);
        location_ = location;
        if (buttons_ != 0) {
            event.buttonNumber = std::countr_zero(buttons_);
            event.type = dragType(event.buttonNumber);
            grab = grab_;
        }
    }
    send(std::move(event), grab);
}

void InputDevices::pressMouseButton(int button) { changeButton(button, true); }

void InputDevices::releaseMouseButton(int button) { changeButton(button, false); }

void InputDevices::changeButton(int button, bool down) {
    if (!validButton(button)) {
        return;
    }
    InputEvent event;
    event.type = buttonType(button, down);
    event.buttonNumber = button;
    event.clickCount = 1;
    std::optional<Target> grab;
    {
        std::lock_guard lock(mutex_);
        event.location = location_;
        if (down) {
            buttons_ |= 1u << button;
        } else {
            buttons_ &= ~(1u << button);
        }
        grab = grab_;
        if (buttons_ == 0) {
            grab_.reset();
        }
    }
    auto target = send(std::move(event), grab);
    if (down && !grab) {
        std::lock_guard lock(mutex_);
        if (!grab_ && buttons_ != 0) {
            grab_ = target;
        }
    }
}

void InputDevices::click(CGPoint location, int button) {
    if (pointerLocation() != location) {
        movePointer(location);
    }
    pressMouseButton(button);
    releaseMouseButton(button);
}

void InputDevices::scroll(double deltaX, double deltaY) {
    InputEvent event;
    event.type = InputEventType::scrollWheel;
    event.scrollingDeltaX = deltaX;
    event.scrollingDeltaY = deltaY;
    event.location = pointerLocation();
    send(std::move(event), std::nullopt);
}

void InputDevices::scrollPrecisely(double deltaX, double deltaY) {
    InputEvent event;
    event.type = InputEventType::scrollWheel;
    event.scrollingDeltaX = deltaX;
    event.scrollingDeltaY = deltaY;
    event.hasPreciseScrollingDeltas = true;
    event.location = pointerLocation();
    send(std::move(event), std::nullopt);
}

std::uint64_t InputDevices::addObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    auto token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void InputDevices::removeObserver(std::uint64_t token) {
    Observer removed;
    std::lock_guard lock(mutex_);
    if (auto found = observers_.find(token); found != observers_.end()) {
        removed = std::move(found->second);
        observers_.erase(found);
    }
}

std::size_t InputDevices::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

InputDevices::Target InputDevices::send(InputEvent event, const std::optional<Target>& grab) {
    auto target = grab ? *grab : hitTest(event.location);
    event.targetPID = target.first;
    event.window = target.second;
    post(std::move(event));
    return target;
}

void InputDevices::post(InputEvent event) {
    event.modifierFlags = machine_.keyboard().heldModifierFlags();
    {
        std::lock_guard lock(mutex_);
        event.eventNumber = nextEventNumber_++;
        event.timestamp = Concurrency::toSeconds(Concurrency::ContinuousClock::now().sinceOrigin);
    }
    auto& taps = machine_.eventTaps();
    if (taps.hasTaps()) {
        auto passed = taps.pass(streamEvent(event, taps.nextTimestamp()), EventTapLocation::hid);
        if (!passed) {
            return;
        }
        takeTapChanges(*passed, event);
    }
    notifyObservers(event);
    actOnPointerEvent(event);
}

std::optional<bool> InputDevices::consentPromptButton(CGPoint location) const {
    auto prompt = machine_.consentPrompt();
    if (prompt && CGRectContainsPoint(prompt->allowButton, location)) {
        return true;
    }
    if (prompt && CGRectContainsPoint(prompt->denyButton, location)) {
        return false;
    }
    return std::nullopt;
}

void InputDevices::actOnPointerEvent(const InputEvent& event) {
    if (event.type == InputEventType::leftMouseDown || event.type == InputEventType::rightMouseDown) {
        machine_.notePointerPress(event.location);
    }
    switch (event.type) {
    case InputEventType::leftMouseDown: {
        auto grab = event.window ? machine_.pressWindow(*event.window, event.location) : std::nullopt;
        auto button = event.window ? std::nullopt : consentPromptButton(event.location);
        std::lock_guard lock(mutex_);
        windowGrab_ = grab;
        promptButton_ = button;
        break;
    }
    case InputEventType::leftMouseDragged: {
        std::optional<WindowGrab> grab;
        {
            std::lock_guard lock(mutex_);
            grab = windowGrab_;
        }
        if (grab && grab->kind != WindowGrab::Kind::button && machine_.window(grab->window)) {
            machine_.setWindowBounds(grab->window, Machine::draggedFrame(*grab, event.location));
        }
        break;
    }
    case InputEventType::leftMouseUp: {
        std::optional<bool> pressed;
        std::optional<WindowGrab> grab;
        {
            std::lock_guard lock(mutex_);
            grab = std::exchange(windowGrab_, std::nullopt);
            pressed = std::exchange(promptButton_, std::nullopt);
        }
        // A button is clicked when the press ends on it, as it began.
        if (grab && grab->kind == WindowGrab::Kind::button) {
            auto window = machine_.window(grab->window);
            if (window && CGRectContainsPoint(Machine::windowButtonFrame(machine_.titleBarFrame(window->id), grab->button),
                                              event.location)) {
                machine_.pressWindowButton(grab->window, grab->button);
            }
        }
        // A click answers the prompt when it ends on the button it began on.
        if (pressed && !event.window && consentPromptButton(event.location) == pressed) {
            machine_.automation().answerPrompt(*pressed);
        }
        // The Dock answers clicks on its bar itself.
        if (event.window) {
            machine_.clickDockBar(*event.window, event.location);
        }
        break;
    }
    default:
        break;
    }
}

void InputDevices::postKeyEvent(InputEvent event) {
    {
        std::lock_guard lock(mutex_);
        event.eventNumber = nextEventNumber_++;
        event.timestamp = Concurrency::toSeconds(Concurrency::ContinuousClock::now().sinceOrigin);
    }
    notifyObservers(event);
}

void InputDevices::notifyObservers(const InputEvent& event) {
    std::vector<Observer> observers;
    {
        std::lock_guard lock(mutex_);
        observers.reserve(observers_.size());
        for (const auto& entry : observers_) {
            observers.push_back(entry.second);
        }
    }
    for (const auto& observer : observers) {
        observer(event);
    }
}

} // namespace Simulator
