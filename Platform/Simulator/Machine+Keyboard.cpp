#include "Platform/Simulator/Machine.hpp"

namespace Simulator {

void Machine::deliverTypedKey(const SyntheticEvent& event) {
    if (actOnEvent(event)) {
        return;
    }
    auto front = frontmostApplication();
    InputEvent input;
    input.type = event.type == 10 ? InputEventType::keyDown : InputEventType::keyUp;
    input.location = event.location;
    input.targetPID = front.value_or(0);
    input.keyCode = event.keyCode;
    input.modifierFlags = event.flags;
    // A panel that holds the keys without its application in front gets them.
    if (auto focus = keyFocusWindow()) {
        if (auto window = this->window(*focus); window && isWindowOnScreen(*focus)) {
            input.targetPID = window->owner;
            input.window = *focus;
            input_.postKeyEvent(std::move(input));
            return;
        }
    }
    input_.postKeyEvent(std::move(input));
    if (front) {
        // What an application does with a key of its own (Command-N opens a window).
        auto toApplication = event;
        toApplication.destination = SyntheticEvent::Destination::process;
        toApplication.targetPID = *front;
        actOnEvent(toApplication);
    }
}

} // namespace Simulator
