#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <QPointer>

#include <string>

// Posted when a view's bounds change (a clip view scrolled or resized), from whatever thread changed them; the
// view is under the user-info object "NSView" (a `QPointer<QWidget>`).
inline const std::string NSViewBoundsDidChangeNotification = "NSViewBoundsDidChangeNotification";
void NSViewPostBoundsDidChange(QWidget* view);

// The clip view of a scroll view: its bounds origin is the scrolled offset of the document view, which it shows
// from that point on. Main thread only.
class NSClipView : public NSView {
public:
    explicit NSClipView(QWidget* parent = nullptr);

    QWidget* documentView() const { return document_; }
    void setDocumentView(QWidget* view);
    // Origin: the document point at the clip view's top-left corner; size: the clip view's.
    CGRect bounds() const;
    void setBoundsOrigin(CGPoint origin);
    // The bounds kept inside the document (origin between 0 and document size − clip size).
    CGRect constrainBoundsRect(CGRect proposed) const;
    bool postsBoundsChangedNotifications() const { return postsBoundsChanged_; }
    void setPostsBoundsChangedNotifications(bool posts) { postsBoundsChanged_ = posts; }

    // The animatable bounds origin (through the current NSAnimationContext group).
    class Animator {
    public:
        explicit Animator(NSClipView& view) : view_(view) {}
        void setBoundsOrigin(CGPoint origin);

    private:
        NSClipView& view_;
    };
    Animator animator() { return Animator(*this); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeDocument();
    QPointer<QWidget> document_;
    CGPoint origin_{};
    bool postsBoundsChanged_ = true;
};

// A scroll view: a clip view over its whole bounds that shows a document view (no scrollers are drawn).
class NSScrollView : public NSView {
public:
    explicit NSScrollView(QWidget* parent = nullptr);

    NSClipView* contentView() const { return clip_; }
    QWidget* documentView() const { return clip_->documentView(); }
    void setDocumentView(QWidget* view) { clip_->setDocumentView(view); }
    // Brings the scroll view up to date with its clip view's bounds; counts the calls for tests.
    void reflectScrolledClipView(NSClipView* clip);
    int reflectCount() const { return reflectCount_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // The wheel scrolls the document (10 points a line) within its bounds.
    void wheelEvent(QWheelEvent* event) override;

private:
    NSClipView* clip_;
    int reflectCount_ = 0;

public:
    // Points one line of a wheel scrolls sideways.
    double horizontalLineScroll() const { return horizontalLineScroll_; }
    void setHorizontalLineScroll(double points) { horizontalLineScroll_ = points; }

private:
    double horizontalLineScroll_ = 10;
};
