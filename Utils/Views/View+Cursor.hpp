#pragma once

#include "Platform/AppKit/NSCursor.hpp"
#include "Platform/AppKit/Views/NSView.hpp"

#include <memory>

namespace Utils {

// An invisible view behind content that shows a cursor while the pointer is over it: through a cursor rectangle
// and by setting the cursor on every entry and move of an always-active tracking area (so it shows whether or not
// the window is key). On exit, and on leaving the window, the arrow comes back unless a button is held.
class HoverView : public NSView {
public:
    explicit HoverView(QWidget* parent = nullptr);

    bool isMouseInside() const { return isMouseInside_; }
    const std::shared_ptr<NSCursor>& targetCursor() const { return targetCursor_; }
    // Every assignment (an equal one too) invalidates the cursor rectangles and, inside, shows the cursor.
    void setTargetCursor(std::shared_ptr<NSCursor> cursor);
    // How often the cursor rectangles were put back (each invalidation does it).
    int cursorRectsResetCount() const { return resetCount_; }

    void viewWillMoveToWindow(NSWindow* newWindow) override;
    void viewDidMoveToWindow() override;
    void resetCursorRects() override;
    void updateTrackingAreas() override;
    void mouseEntered(const NSEvent& event) override;
    void mouseMoved(const NSEvent& event) override;
    void mouseExited(const NSEvent& event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void invalidateCursorRects();
    static void restoreArrowUnlessDragging();

    bool isMouseInside_ = false;
    std::shared_ptr<NSCursor> targetCursor_;
    int resetCount_ = 0;
};

// `view.cursor(_:)`: a hover view with the cursor behind the widget's content; returns the widget.
QWidget* cursor(QWidget* view, std::shared_ptr<NSCursor> cursor);

} // namespace Utils
