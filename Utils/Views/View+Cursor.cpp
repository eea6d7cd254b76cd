/*
 * Keeps a chosen cursor over a widget by placing a hover view behind its content. The cursor and
 * the inside flag are the shared state: enter and exit set the flag, and a new cursor is shown at
 * once only while the flag is set. Cursor rectangles are a second route, rebuilt when the cursor,
 * the size or the window changes, but only while the view is in a window.
 */
#include "Utils/Views/View+Cursor.hpp"

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"
#include "Utils/Views/ViewBackground.hpp"

#include <QResizeEvent>

#include <cassert>

namespace Utils {

HoverView::HoverView(QWidget* parent) : NSView(parent) {}

void HoverView::invalidateCursorRects() {
    // The window puts the view's rectangles back; a view in no window has none to keep.
    if (nsWindow()) {
        resetCursorRects();
    }
}

void HoverView::restoreArrowUnlessDragging() {
    // While a button is held the cursor stays as it is, so leaving the view in mid-drag does not
    // reset it.
    if (NSEvent::pressedMouseButtons() == 0) {
        NSCursor::arrowCursor()->set();
    }
}

void HoverView::setTargetCursor(std::shared_ptr<NSCursor> cursor) {
    assert(Foundation::Thread::isMainThread());
    targetCursor_ = std::move(cursor);
    invalidateCursorRects();
    if (isMouseInside_ && targetCursor_) {
        targetCursor_->set();
    }
}

void HoverView::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    invalidateCursorRects();
}

void HoverView::viewWillMoveToWindow(NSWindow* newWindow) {
    // Only leaving for no window counts as an exit here; a move straight to another window keeps
    // the flag.
    if (!newWindow && isMouseInside_) {
        isMouseInside_ = false;
        restoreArrowUnlessDragging();
    }
    NSView::viewWillMoveToWindow(newWindow);
}

void HoverView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    if (event->oldSize() != event->size()) {
        invalidateCursorRects();
    }
}

void HoverView::resetCursorRects() {
    NSView::resetCursorRects();
    ++resetCount_;
    if (targetCursor_ && !rect().isEmpty()) {
        addCursorRect(QRectF(rect()), targetCursor_);
    }
}

void HoverView::updateTrackingAreas() {
    // Walks a copy, because removing an area changes the view's own list.
    for (auto area : std::vector(trackingAreas())) {
        removeTrackingArea(area);
    }
    addTrackingArea(std::make_shared<NSTrackingArea>(
        QRectF(rect()), NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved | NSTrackingActiveAlways | NSTrackingInVisibleRect,
        this));
    NSView::updateTrackingAreas();
}

void HoverView::mouseEntered(const NSEvent&) {
    isMouseInside_ = true;
    if (targetCursor_) {
        targetCursor_->set();
    }
}

void HoverView::mouseMoved(const NSEvent&) {
    // Again on every move: other views or the system may have changed it meanwhile.
    if (targetCursor_) {
        targetCursor_->set();
    }
}

void HoverView::mouseExited(const NSEvent&) {
    isMouseInside_ = false;
    restoreArrowUnlessDragging();
}

QWidget* cursor(QWidget* view, std::shared_ptr<NSCursor> cursor) {
    auto* hover = new HoverView();
    // Not in a window yet, so this only stores the cursor; viewDidMoveToWindow asks for the
    // rectangle later.
    hover->setTargetCursor(std::move(cursor));
    placeViewBehind(view, hover);
    return view;
}

} // namespace Utils
