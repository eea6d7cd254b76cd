#pragma once

#include "Platform/CoreGraphics/CGEvent.hpp"

namespace KeyboardShortcuts {

// What a filtering handler does with an event: lets it pass, puts another in its place, or deletes it.
struct EventTapDecision {
    enum class Kind { replace, pass, drop };

    Kind kind = Kind::pass;
    // The event that takes the incoming one's place, for `replace`.
    CGEventRef event;

    static EventTapDecision pass() { return {Kind::pass, nullptr}; }
    static EventTapDecision drop() { return {Kind::drop, nullptr}; }
    static EventTapDecision replace(CGEventRef event) { return {Kind::replace, std::move(event)}; }

    // Applies the decision to the event going through the handlers; false when it deletes the event.
    bool apply(CGEventRef& current) && {
        if (kind == Kind::drop) {
            return false;
        }
        if (kind == Kind::replace) {
            current = std::move(event);
        }
        return true;
    }
};

} // namespace KeyboardShortcuts
