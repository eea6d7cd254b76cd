#include "Platform/AppKit/Views/NSPopover.hpp"

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// The distance between the anchor and the popover (where the arrow would be).
constexpr double popoverArrowLength = 8;

// The popover's window: it can take the keys, and Escape dismisses the popover.
class NSPopoverPanel final : public NSPanel {
public:
    NSPopoverPanel(NSPopover& popover, CGRect frame)
        : NSPanel(frame, NSWindowStyleMaskNonactivatingPanel), popover_(popover) {
        setHidesOnDeactivate(false);
        setOpaque(false);
        setHasShadow(true);
        setAnimationBehavior(NSWindowAnimationBehavior::utilityWindow);
    }
    bool canBecomeKeyWindow() const override { return true; }
    void cancelOperation() override { popover_.performClose(); }

private:
    NSPopover& popover_;
};

CGRect popoverFrameOnEdge(CGRect anchor, CGSize size, NSRectEdge edge) {
    switch (edge) {
    case NSRectEdge::maxY:
        return CGRectMake(CGRectGetMidX(anchor) - size.width / 2, CGRectGetMaxY(anchor) + popoverArrowLength,
                          size.width, size.height);
    case NSRectEdge::minY:
        return CGRectMake(CGRectGetMidX(anchor) - size.width / 2,
                          CGRectGetMinY(anchor) - popoverArrowLength - size.height, size.width, size.height);
    case NSRectEdge::minX:
        return CGRectMake(CGRectGetMinX(anchor) - popoverArrowLength - size.width,
                          CGRectGetMidY(anchor) - size.height / 2, size.width, size.height);
    case NSRectEdge::maxX:
        return CGRectMake(CGRectGetMaxX(anchor) + popoverArrowLength, CGRectGetMidY(anchor) - size.height / 2,
                          size.width, size.height);
    }
    return CGRectZero;
}

NSRectEdge oppositeEdge(NSRectEdge edge) {
    switch (edge) {
    case NSRectEdge::minX:
        return NSRectEdge::maxX;
    case NSRectEdge::maxX:
        return NSRectEdge::minX;
    case NSRectEdge::minY:
        return NSRectEdge::maxY;
    case NSRectEdge::maxY:
        return NSRectEdge::minY;
    }
    return edge;
}

CGRect visibleFrameAround(CGRect anchor) {
    CGPoint centre = CGPointMake(CGRectGetMidX(anchor), CGRectGetMidY(anchor));
    for (const auto& screen : NSScreen::screens()) {
        if (CGRectContainsPoint(screen->frame(), centre)) {
            return screen->visibleFrame();
        }
    }
    auto main = NSScreen::mainScreen();
    return main ? main->visibleFrame() : CGRectInfinite;
}

bool fitsInside(CGRect frame, CGRect bounds) {
    return CGRectGetMinX(frame) >= CGRectGetMinX(bounds) && CGRectGetMaxX(frame) <= CGRectGetMaxX(bounds) &&
           CGRectGetMinY(frame) >= CGRectGetMinY(bounds) && CGRectGetMaxY(frame) <= CGRectGetMaxY(bounds);
}

} // namespace

NSPopover::~NSPopover() {
    for (const auto& monitor : monitors_) {
        NSEvent::removeMonitor(monitor);
    }
    if (window_) {
        if (auto parent = window_->parentWindow()) {
            parent->removeChildWindow(window_);
        }
        window_->orderOut();
    }
}

void NSPopover::setContentView(QWidget* view) {
    if (window_) {
        NSWindowSetContentView(*window_, view);
        return;
    }
    pendingContent_.reset(view);
}

QWidget* NSPopover::contentView() const {
    return window_ ? NSWindowContentView(*window_) : pendingContent_.get();
}

void NSPopover::showRelativeToRect(QRectF rect, QWidget* view, NSRectEdge preferredEdge) {
    if (!view) {
        return;
    }
    if (rect.isEmpty()) {
        rect = QRectF(view->rect());
    }
    show(NSWidgetConvertRectToScreen(*view, rect), WidgetWindowContent::windowOfWidget(view), preferredEdge);
}

void NSPopover::showRelativeToRect(CGRect rect, const std::shared_ptr<NSWindow>& window, NSRectEdge preferredEdge) {
    show(window ? window->convertRectToScreen(rect) : rect, window, preferredEdge);
}

void NSPopover::show(CGRect anchor, const std::shared_ptr<NSWindow>& parent, NSRectEdge preferredEdge) {
    QWidget* content = contentView();
    QSizeF size = contentSize_;
    if (size.isEmpty() && content) {
        size = QSizeF(content->sizeHint().expandedTo(content->minimumSizeHint()));
    }
    CGSize cgSize = CGSizeMake(std::max(size.width(), 1.0), std::max(size.height(), 1.0));

    // The preferred edge, then its opposite, then the others, among the allowed edges.
    std::vector<NSRectEdge> order{preferredEdge, oppositeEdge(preferredEdge)};
    for (auto edge : {NSRectEdge::maxY, NSRectEdge::minY, NSRectEdge::maxX, NSRectEdge::minX}) {
        if (std::find(order.begin(), order.end(), edge) == order.end()) {
            order.push_back(edge);
        }
    }
    if (!arrowEdges_.empty()) {
        order.erase(std::remove_if(order.begin(), order.end(), [&](NSRectEdge edge) { return !arrowEdges_.count(edge); }),
                    order.end());
    }
    auto bounds = visibleFrameAround(anchor);
    NSRectEdge chosen = order.empty() ? preferredEdge : order.front();
    for (auto edge : order) {
        if (fitsInside(popoverFrameOnEdge(anchor, cgSize, edge), bounds)) {
            chosen = edge;
            break;
        }
    }
    auto frame = popoverFrameOnEdge(anchor, cgSize, chosen);
    // Kept on the screen along the edge it stands on.
    frame.origin.x = std::clamp(frame.origin.x, CGRectGetMinX(bounds), std::max(CGRectGetMinX(bounds), CGRectGetMaxX(bounds) - frame.size.width));
    frame.origin.y = std::clamp(frame.origin.y, CGRectGetMinY(bounds), std::max(CGRectGetMinY(bounds), CGRectGetMaxY(bounds) - frame.size.height));
    frame.origin.x = std::round(frame.origin.x);
    frame.origin.y = std::round(frame.origin.y);
    shownEdge_ = chosen;

    if (!window_) {
        post(NSPopoverWillShowNotification);
        window_ = std::make_shared<NSPopoverPanel>(*this, frame);
        if (pendingContent_) {
            NSWindowSetContentView(*window_, pendingContent_.release());
        }
    } else {
        window_->setFrame(frame);
    }
    if (parent) {
        window_->setLevel(parent->level());
        parent->addChildWindow(window_, NSWindowAbove);
    }
    window_->orderFrontRegardless();
    window_->makeKeyWindow();
    if (shown_) {
        return;
    }
    shown_ = true;
    if (behavior_ != NSPopoverBehavior::applicationDefined && monitors_.empty()) {
        std::weak_ptr<NSPopover> weak = weak_from_this();
        auto pressOutside = [weak](const std::shared_ptr<NSEvent>& event) {
            auto popover = weak.lock();
            if (popover && popover->window_ && event->windowNumber() != popover->window_->windowNumber()) {
                popover->performClose();
            }
        };
        NSEventMask presses = NSEventMaskLeftMouseDown | NSEventMaskRightMouseDown | NSEventMaskOtherMouseDown;
        monitors_.push_back(NSEvent::addGlobalMonitorForEventsMatchingMask(presses, pressOutside));
        monitors_.push_back(NSEvent::addLocalMonitorForEventsMatchingMask(presses, [pressOutside](const auto& event) {
            pressOutside(event);
            return event;
        }));
    }
    post(NSPopoverDidShowNotification);
}

void NSPopover::performClose() {
    if (shown_ && shouldClose && !shouldClose()) {
        return;
    }
    close();
}

void NSPopover::close() {
    if (!shown_) {
        return;
    }
    post(NSPopoverWillCloseNotification);
    shown_ = false;
    for (const auto& monitor : std::exchange(monitors_, {})) {
        NSEvent::removeMonitor(monitor);
    }
    if (window_) {
        if (auto parent = window_->parentWindow()) {
            parent->removeChildWindow(window_);
        }
        window_->orderOut();
    }
    post(NSPopoverDidCloseNotification);
    if (didClose) {
        didClose();
    }
    for (auto& waiter : std::exchange(waiters_, {})) {
        waiter.resume();
    }
}

Concurrency::Task<void> NSPopover::untilClosed() {
    if (!shown_) {
        co_return;
    }
    co_await Concurrency::withCheckedContinuation<void>(
        [this](Concurrency::CheckedContinuation<void> continuation) { waiters_.push_back(std::move(continuation)); },
        "NSPopover closed");
}

void NSPopover::post(const std::string& name) {
    Foundation::Notification notification;
    notification.name = name;
    notification.object = this;
    Foundation::NotificationCenter::defaultCenter().post(notification);
}
