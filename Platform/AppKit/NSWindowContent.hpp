#pragma once

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <string>

class NSWindow;

// What fills a window's content area: the views (a widget tree, drawn by the views' target) or nothing. The
// window hands it its size, its input and the actions sent to the first responder; it asks it for the size it
// would fit. Main thread only.
class NSWindowContent {
public:
    virtual ~NSWindowContent() = default;

    // The window that holds it now (null once it is taken out).
    virtual void attach(NSWindow* window) { (void)window; }
    // The size the content fits, in points; zero when it has no opinion.
    virtual CGSize fittingSize() { return CGSizeZero; }
    // The smallest content area the content fits in, in points; zero when it has no limit. The window is never
    // made smaller, so no content hangs outside its frame.
    virtual CGSize minimumContentSize() { return CGSizeZero; }
    // The content area's new size, in points.
    virtual void setContentSize(CGSize size) { (void)size; }
    // A pointer or key event for the content. `location` is in the content area's points with the origin at its
    // top-left corner (pointer events). True when the content took the event.
    virtual bool handleEvent(const NSEvent& event, CGPoint location) {
        (void)event;
        (void)location;
        return false;
    }
    // An action sent to the first responder ("undo:", "copy:", "selectAll:" …): true when a responder in the
    // content performed it.
    virtual bool performResponderAction(const std::string& selectorName) {
        (void)selectorName;
        return false;
    }
    // The window's state changed in a way that shows (key, main, active appearance, screen scale, frame).
    virtual void windowStateDidChange() {}
    // Whether the first responder is a text view (the field editor of a text field that is being edited).
    virtual bool firstResponderIsTextView() const { return false; }
    // Makes nothing the first responder: a field being edited ends editing and keeps what was typed. False when
    // the responder refuses to give up.
    virtual bool resignFirstResponder() { return true; }
};
