#pragma once

#include "Platform/AppKit/NSCursor.hpp"
#include "Platform/AppKit/NSDragging.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/Views/NSTrackingArea.hpp"
#include "Platform/QuartzCore/CADisplayLink.hpp"
#include "Platform/QuartzCore/CALayer.hpp"

#include <QGraphicsEffect>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class NSAppearance;
class NSWindow;
class QAbstractScrollArea;

inline constexpr double NSViewNoIntrinsicMetric = -1;

// A rectangle of any widget of a window of ours in its window's coordinates (origin at the bottom-left corner, y
// up) and on the screen, as its enclosing view would convert it.
CGRect NSWidgetConvertRectToWindow(const QWidget& widget, QRectF rect);
CGRect NSWidgetConvertRectToScreen(const QWidget& widget, QRectF rect);

// A widget's own appearance (null: its superview's), and the one it draws in: the nearest set on it or an ancestor
// widget, else its window's effective appearance, else the application's. A colour scheme the environment sets on a
// widget sets its appearance, as hosted views take the scheme they are shown in.
void NSWidgetSetAppearance(QWidget& widget, const std::shared_ptr<NSAppearance>& appearance);
std::shared_ptr<NSAppearance> NSWidgetEffectiveAppearance(const QWidget& widget);

// A view: a widget with what AppKit's views add. Its coordinates are the widget's (origin at the top-left corner,
// y down: a flipped view). When it wants a layer, its layer's values (fill, corner radius, curve and masked corners,
// border, transform, gradient, sublayers) are drawn behind its children and every change or animation frame
// repaints it; the layer's opacity, mask and shadow apply to the view and all its subviews, drawn as one group
// (only while one of them is set: a view with a graphics effect of its own keeps it, and then they apply to the
// layer's own drawing alone). Tracking areas hear the pointer through its window; cursor rectangles set the cursor.
// Actions sent to the first responder reach it through `performResponderAction`.
class NSView : public QWidget {
public:
    explicit NSView(QWidget* parent = nullptr);
    ~NSView() override;

    // The window of this program that shows it, or null.
    std::shared_ptr<NSWindow> nsWindow() const;

    // MARK: Layer

    bool wantsLayer() const { return layer_ != nullptr; }
    void setWantsLayer(bool wants);
    // Made on first use (the view then wants a layer).
    const std::shared_ptr<CALayer>& layer();
    // Replaces the view's layer (a gradient or backdrop layer, say).
    void setLayer(std::shared_ptr<CALayer> layer);
    void setNeedsDisplay(bool needs = true);
    // Whether the view now draws its subtree as one group under the layer's opacity, mask and shadow.
    bool composesLayerGroup() const;

    // MARK: Size

    // The size the view wants on its own; `NSViewNoIntrinsicMetric` where it has no opinion.
    virtual QSizeF intrinsicContentSize() const { return QSizeF(NSViewNoIntrinsicMetric, NSViewNoIntrinsicMetric); }
    // The size its layout and content need.
    QSizeF fittingSize() const;
    QSize sizeHint() const override;

    // MARK: Tracking and cursors

    void addTrackingArea(const std::shared_ptr<NSTrackingArea>& area);
    void removeTrackingArea(const std::shared_ptr<NSTrackingArea>& area);
    const std::vector<std::shared_ptr<NSTrackingArea>>& trackingAreas() const { return trackingAreas_; }
    // Called when the view's geometry changed: views that track a region put their areas back here.
    virtual void updateTrackingAreas() {}
    virtual void mouseEntered(const NSEvent& event) { (void)event; }
    virtual void mouseExited(const NSEvent& event) { (void)event; }
    virtual void mouseMoved(const NSEvent& event) { (void)event; }
    virtual void cursorUpdate(const NSEvent& event) { (void)event; }
    // The cursor over a rectangle of the view (set again by `resetCursorRects`).
    void addCursorRect(QRectF rect, std::shared_ptr<NSCursor> cursor);
    virtual void resetCursorRects() { cursorRects_.clear(); }

    // MARK: Responder chain

    // An action sent to the first responder ("copy:", "cancelOperation:" …): true when the view performed it.
    virtual bool performResponderAction(const std::string& selectorName) {
        (void)selectorName;
        return false;
    }
    // Whether a click into the inactive window reaches the view at once.
    virtual bool acceptsFirstMouse() const { return false; }

    // MARK: Geometry

    // The view's rectangle in its window's coordinates (origin at the window's bottom-left corner, y up).
    CGRect convertRectToWindow(QRectF rect) const;
    CGRect convertRectToScreen(QRectF rect) const;
    QPointF convertPointFromScreen(CGPoint point) const;
    // The part of the view not clipped by its ancestors.
    QRectF visibleRect() const;
    QAbstractScrollArea* enclosingScrollView() const;

    // A display link that calls `target` once a frame while the view is in a window (`displayLinkWithTarget:`).
    std::unique_ptr<CADisplayLink> displayLink(std::function<void(CADisplayLink&)> target);

    // MARK: The window's side (WidgetWindowContent calls these)

    // Updates the pointer's state against the view's active tracking areas.
    void trackPointer(const NSEvent& event, QPointF localPoint, bool windowIsKey, bool applicationIsActive);
    void pointerLeftWindow(const NSEvent& event);
    std::shared_ptr<NSCursor> cursorAt(QPointF localPoint) const;

    // MARK: Drags out of the window

    // Begins a drag of `items` from the view with the mouse-down `event` (the application's current event when
    // null); the source hears it begin, move and end. Null when the view is in no window of ours.
    std::shared_ptr<NSDraggingSession> beginDraggingSession(std::vector<NSDraggingItem> items,
                                                           const std::shared_ptr<NSEvent>& event,
                                                           NSDraggingSource* source);

    // MARK: Hit testing

    // A view that declines hit tests (the form of overriding `hitTest:` to answer no view) is never the target of
    // a mouse event, nor are its subviews: clicks and drags go to what lies behind it.
    bool declinesHitTests() const;

protected:
    void setDeclinesHitTests(bool declines);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class NSViewLayerGroup;
    void layerChanged();
    void updateLayerGroup();

    std::shared_ptr<CALayer> layer_;
    // Made on first need, then only turned on and off.
    QPointer<QGraphicsEffect> layerGroup_;
    std::vector<std::shared_ptr<NSTrackingArea>> trackingAreas_;
    std::vector<std::pair<QRectF, std::shared_ptr<NSCursor>>> cursorRects_;

public:
    // MARK: Window moves

    // The view is about to be shown in another window (null: in none), then is: called when the view, an
    // ancestor or a window's content changes, in that order, once per change of window.
    virtual void viewWillMoveToWindow(NSWindow* newWindow) { (void)newWindow; }
    virtual void viewDidMoveToWindow() {}
    // Takes the view out of its superview (it is then in no window).
    virtual void removeFromSuperview();
    // Checks the views at and below `root` for a change of window (the window layer calls it on attaching).
    static void noteWindowChangedBelow(QWidget* root);

    // A key with Command or Control, offered to every view of the window before its own handling: true when the
    // view took it.
    virtual bool performKeyEquivalent(const NSEvent& event) {
        (void)event;
        return false;
    }
    static bool performKeyEquivalentBelow(QWidget* root, const NSEvent& event);

protected:
    bool event(QEvent* event) override;

private:
    void noteWindowChanged();
    std::weak_ptr<NSWindow> shownInWindow_;
    bool shownInAWindow_ = false;
};
