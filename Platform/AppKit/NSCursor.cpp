/*
 * Keeps the process's pointer shape in one shared state: the current cursor, a stack of earlier
 * ones, a hide depth and a change counter. Steps that alter the state raise the counter, so a
 * reader can compare counts instead of cursors. The state has no lock and relies on being used
 * from one thread.
 */
#include "Platform/AppKit/NSCursor.hpp"

#include <vector>

namespace {

struct CursorState {
    // Null until a cursor is first set; meanwhile `currentCursor` answers the arrow.
    std::shared_ptr<NSCursor> current;
    std::vector<std::shared_ptr<NSCursor>> stack;
    int hidden = 0;
    std::uint64_t changes = 0;
};

CursorState& cursorState() {
    static CursorState state;
    return state;
}

std::shared_ptr<NSCursor> namedCursor(const char* name) {
    return std::make_shared<NSCursor>(name);
}

} // namespace

std::shared_ptr<NSCursor> NSCursor::arrowCursor() {
    // Made on first use and kept, so repeated calls give the same object.
    static auto cursor = namedCursor("arrow");
    return cursor;
}
std::shared_ptr<NSCursor> NSCursor::pointingHandCursor() {
    static auto cursor = namedCursor("pointingHand");
    return cursor;
}
std::shared_ptr<NSCursor> NSCursor::IBeamCursor() {
    static auto cursor = namedCursor("IBeam");
    return cursor;
}
std::shared_ptr<NSCursor> NSCursor::openHandCursor() {
    static auto cursor = namedCursor("openHand");
    return cursor;
}
std::shared_ptr<NSCursor> NSCursor::closedHandCursor() {
    static auto cursor = namedCursor("closedHand");
    return cursor;
}
std::shared_ptr<NSCursor> NSCursor::crosshairCursor() {
    static auto cursor = namedCursor("crosshair");
    return cursor;
}
std::shared_ptr<NSCursor> NSCursor::resizeLeftRightCursor() {
    static auto cursor = namedCursor("resizeLeftRight");
    return cursor;
}
std::shared_ptr<NSCursor> NSCursor::resizeUpDownCursor() {
    static auto cursor = namedCursor("resizeUpDown");
    return cursor;
}
std::shared_ptr<NSCursor> NSCursor::operationNotAllowedCursor() {
    static auto cursor = namedCursor("operationNotAllowed");
    return cursor;
}

void NSCursor::set() {
    auto& state = cursorState();
    // Prefers the shared cursor of the same name, so `currentCursor` gives the object that
    // `IBeamCursor` gives even when `set` is called on a separate NSCursor("IBeam"). A name not in
    // this list gets a new object.
    for (const auto& cursor : {arrowCursor(), pointingHandCursor(), IBeamCursor(), openHandCursor(),
                               closedHandCursor(), crosshairCursor(), resizeLeftRightCursor(), resizeUpDownCursor(),
                               operationNotAllowedCursor()}) {
        if (cursor->name() == name_) {
            state.current = cursor;
            ++state.changes;
            return;
        }
    }
    state.current = std::make_shared<NSCursor>(name_);
    ++state.changes;
}

void NSCursor::push() {
    // Saved before `set` replaces it; with nothing set yet the arrow is saved, so the stack holds
    // no null.
    cursorState().stack.push_back(currentCursor());
    set();
}

void NSCursor::pop() {
    auto& state = cursorState();
    if (state.stack.empty()) {
        return;
    }
    state.current = state.stack.back();
    state.stack.pop_back();
    ++state.changes;
}

std::shared_ptr<NSCursor> NSCursor::currentCursor() {
    auto& state = cursorState();
    return state.current ? state.current : arrowCursor();
}

void NSCursor::hide() {
    ++cursorState().hidden;
    ++cursorState().changes;
}

void NSCursor::unhide() {
    auto& state = cursorState();
    // The depth stays at zero or above: after two `hide` calls one `unhide` leaves 1, still
    // hidden, and a surplus `unhide` changes nothing.
    if (state.hidden > 0) {
        --state.hidden;
        ++state.changes;
    }
}

bool NSCursor::isHidden() { return cursorState().hidden > 0; }

std::uint64_t NSCursor::changeCount() { return cursorState().changes; }
