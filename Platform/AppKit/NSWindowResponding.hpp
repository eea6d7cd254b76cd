#pragma once

#include "Platform/AppKit/NSEvent.hpp"

#include <optional>
#include <string>

class NSMenuItem;

// What a window subclass may answer beyond the window's own handling, as AppKit windows do by overriding
// `performKeyEquivalent:`, action methods and `validateMenuItem:`. The application asks the windows that adopt it.
// Main thread only.
class NSWindowResponding {
public:
    virtual ~NSWindowResponding() = default;

    // A key down with Command or Control, offered to the window it is sent to before the main menu and the
    // window's content: true when the window took it.
    virtual bool performKeyEquivalent(const NSEvent& event) {
        (void)event;
        return false;
    }
    // An action sent to the first responder that the window's content did not perform ("undo:", "redo:"): true
    // when the window performed it.
    virtual bool performWindowAction(const std::string& selectorName) {
        (void)selectorName;
        return false;
    }
    // Whether an item without a target that acts through this window is enabled; none: the item's own state.
    virtual std::optional<bool> validateMenuItem(const NSMenuItem& item) {
        (void)item;
        return std::nullopt;
    }
};

// Whether a menu item can be chosen now: a disabled item never; an item without a target as the key window
// validates it (else the main window) when that window adopts `NSWindowResponding` and answers; otherwise the
// item's own state.
bool NSApplicationValidatesMenuItem(const NSMenuItem& item);
