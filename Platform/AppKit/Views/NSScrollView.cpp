#include "Platform/AppKit/Views/NSScrollView.hpp"

#include "Platform/AppKit/NSAnimationContext.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/QuartzCore/CATransaction.hpp"

#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>

void NSViewPostBoundsDidChange(QWidget* view) {
    Foundation::Notification notification;
    notification.name = NSViewBoundsDidChangeNotification;
    notification.object = view;
    notification.objects["NSView"] = QPointer<QWidget>(view);
    Foundation::NotificationCenter::defaultCenter().post(notification);
}

NSClipView::NSClipView(QWidget* parent) : NSView(parent) {}

void NSClipView::setDocumentView(QWidget* view) {
    if (document_ == view) {
        return;
    }
    delete document_;
    document_ = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    placeDocument();
}

CGRect NSClipView::bounds() const { return CGRectMake(origin_.x, origin_.y, width(), height()); }

void NSClipView::setBoundsOrigin(CGPoint origin) {
    if (origin.x == origin_.x && origin.y == origin_.y) {
        return;
    }
    origin_ = origin;
    placeDocument();
    if (postsBoundsChanged_) {
        NSViewPostBoundsDidChange(this);
    }
}

CGRect NSClipView::constrainBoundsRect(CGRect proposed) const {
    double documentWidth = document_ ? document_->width() : 0, documentHeight = document_ ? document_->height() : 0;
    proposed.origin.x = std::max(0.0, std::min(proposed.origin.x, documentWidth - proposed.size.width));
    proposed.origin.y = std::max(0.0, std::min(proposed.origin.y, documentHeight - proposed.size.height));
    return proposed;
}

void NSClipView::placeDocument() {
    if (document_) {
        document_->move(static_cast<int>(-std::round(origin_.x)), static_cast<int>(-std::round(origin_.y)));
    }
}

void NSClipView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    if (event->oldSize() != event->size() && postsBoundsChanged_) {
        NSViewPostBoundsDidChange(this);
    }
}

void NSClipView::Animator::setBoundsOrigin(CGPoint origin) {
    if (!NSAnimationContext::changesAnimate()) {
        view_.setBoundsOrigin(origin);
        return;
    }
    // Moves in steps on the animation driver; the group's completion waits for it.
    CGPoint from = view_.bounds().origin;
    QPointer<NSClipView> view(&view_);
    auto timing = CATransaction::animationTimingFunction();
    CAAnimationDriver::shared().addTimedAnimation(
        CATransaction::animationDuration(),
        [view, from, origin, timing](double progress) {
            double eased = timing ? timing->evaluate(progress) : progress;
            if (view) {
                view->setBoundsOrigin(
                    CGPointMake(from.x + (origin.x - from.x) * eased, from.y + (origin.y - from.y) * eased));
            }
        },
        [view, origin](bool) {
            if (view) {
                view->setBoundsOrigin(origin);
            }
        });
}

NSScrollView::NSScrollView(QWidget* parent) : NSView(parent), clip_(new NSClipView(this)) {
    clip_->setGeometry(rect());
    clip_->show();
}

void NSScrollView::reflectScrolledClipView(NSClipView*) { ++reflectCount_; }

void NSScrollView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    clip_->setGeometry(rect());
}

void NSScrollView::wheelEvent(QWheelEvent* event) {
    auto bounds = clip_->bounds();
    bounds.origin.x -= event->angleDelta().x() / 120.0 * 10;
    bounds.origin.y -= event->angleDelta().y() / 120.0 * 10;
    clip_->setBoundsOrigin(clip_->constrainBoundsRect(bounds).origin);
    reflectScrolledClipView(clip_);
    event->accept();
}
