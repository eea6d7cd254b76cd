#include "Utils/Views/HoverAwareView.hpp"

#include "CoreSupport/MainThread.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSScrollView.hpp"
#include "Utils/Views/ViewBackground.hpp"

#include <QEvent>
#include <QResizeEvent>

#include <cmath>

namespace Utils {

// MARK: - MouseCoalescingManager

MouseCoalescingManager& MouseCoalescingManager::shared() {
    static auto* manager = new MouseCoalescingManager();
    return *manager;
}

std::size_t MouseCoalescingManager::registeredCount() const {
    std::lock_guard lock(stateLock_);
    return state_.registeredIDs.size();
}

bool MouseCoalescingManager::hasPendingRestore() const {
    std::lock_guard lock(stateLock_);
    return state_.pendingRestoreTask != nullptr;
}

void MouseCoalescingManager::registerView(const Foundation::UUID& id) {
    {
        std::lock_guard lock(stateLock_);
        if (state_.pendingRestoreTask) {
            state_.pendingRestoreTask->cancel();
        }
        state_.pendingRestoreTask.reset();
        state_.pendingRestoreID.reset();
        bool wasEmpty = state_.registeredIDs.empty();
        bool inserted = state_.registeredIDs.insert(id).second;
        if (inserted && wasEmpty && !state_.previousValue) {
            state_.previousValue = NSEvent::isMouseCoalescingEnabled();
            NSEvent::setMouseCoalescingEnabled(false);
        }
    }
    if (!scrollingObs_) {
        scrollingObs_ = Foundation::NotificationCenter::defaultCenter().addObserver(
            NSViewBoundsDidChangeNotification, nullptr, [](const Foundation::Notification& notification) {
                auto* view = notification.objectForKey<QPointer<QWidget>>("NSView");
                if (!view) {
                    return;
                }
                CoreSupport::runOnMain([view = *view] {
                    if (view) {
                        MouseCoalescingManager::shared().handleBoundsChange(view);
                    }
                });
            });
    }
}

void MouseCoalescingManager::unregisterView(const Foundation::UUID& id) {
    {
        std::lock_guard lock(stateLock_);
        if (state_.registeredIDs.erase(id) > 0 && state_.registeredIDs.empty() && state_.previousValue) {
            Foundation::UUID token;
            state_.pendingRestoreID = token;
            auto restore = std::make_shared<Foundation::DispatchWorkItem>([this, token] {
                std::lock_guard lock(stateLock_);
                if (state_.registeredIDs.empty() && state_.pendingRestoreID == token && state_.previousValue) {
                    NSEvent::setMouseCoalescingEnabled(*state_.previousValue);
                    state_.previousValue.reset();
                    state_.pendingRestoreID.reset();
                    state_.pendingRestoreTask.reset();
                }
            });
            state_.pendingRestoreTask = restore;
            Foundation::DispatchQueue::main().asyncAfter(Foundation::DispatchTime::after(restoreDelay), restore);
        }
    }
    std::lock_guard lock(stateLock_);
    if (state_.registeredIDs.empty()) {
        if (scrollingObs_) {
            Foundation::NotificationCenter::defaultCenter().removeObserver(*scrollingObs_);
            scrollingObs_.reset();
        }
        for (auto& [view, connection] : boundsCacheCleanups_) {
            QObject::disconnect(connection);
        }
        boundsCacheCleanups_.clear();
        scrollViewBoundsCache_.clear();
    }
}

void MouseCoalescingManager::handleBoundsChange(QWidget* view) {
    if (!view || !dynamic_cast<NSScrollView*>(view->parentWidget())) {
        return;
    }
    auto* clip = dynamic_cast<NSClipView*>(view);
    auto bounds = clip ? clip->bounds() : CGRectMake(0, 0, view->width(), view->height());
    auto cached = scrollViewBoundsCache_.find(view);
    std::optional<CGRect> previous;
    if (cached != scrollViewBoundsCache_.end()) {
        previous = cached->second;
        cached->second = bounds;
    } else {
        scrollViewBoundsCache_[view] = bounds;
        boundsCacheCleanups_[view] = QObject::connect(view, &QObject::destroyed, [this, view] {
            scrollViewBoundsCache_.erase(view);
            boundsCacheCleanups_.erase(view);
        });
    }
    if (previous && (previous->size.width != bounds.size.width || previous->size.height != bounds.size.height)) {
        return; // a resize, not a scroll
    }
    isScrolling_ = true;
    if (endWorkItem_) {
        endWorkItem_->cancel();
    }
    endWorkItem_ = std::make_shared<Foundation::DispatchWorkItem>([this] { isScrolling_ = false; });
    Foundation::DispatchQueue::main().asyncAfter(Foundation::DispatchTime::after(scrollEndDelay), endWorkItem_);
}

// MARK: - NSHoverAwareView

NSHoverAwareView::NSHoverAwareView(QWidget* parent) : NSView(parent) {}

NSHoverAwareView::~NSHoverAwareView() { MouseCoalescingManager::shared().unregisterView(uuid_); }

void NSHoverAwareView::leaveWindowState() {
    MouseCoalescingManager::shared().unregisterView(uuid_);
    needsInitialMouseStateSeed_ = false;
    suppressesHoverUntilExit_ = false;
    initialMouseLocation_.reset();
    isMouseEntered_ = false;
}

void NSHoverAwareView::viewWillMoveToWindow(NSWindow* newWindow) {
    NSView::viewWillMoveToWindow(newWindow);
    if (!newWindow) {
        leaveWindowState();
    }
}

void NSHoverAwareView::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    if (!nsWindow()) {
        leaveWindowState();
        return;
    }
    MouseCoalescingManager::shared().registerView(uuid_);
    if (trackingArea_) {
        return;
    }
    prepareInitialMouseState();
    trackingArea_ = std::make_shared<NSTrackingArea>(QRectF(), NSTrackingMouseEnteredAndExited | NSTrackingMouseMoved |
                                                                       NSTrackingActiveAlways | NSTrackingInVisibleRect,
                                                     this);
    addTrackingArea(trackingArea_);
}

void NSHoverAwareView::prepareInitialMouseState() {
    initialMouseLocation_ = NSEvent::mouseLocation();
    needsInitialMouseStateSeed_ = true;
    suppressesHoverUntilExit_ = false;
    isMouseEntered_ = false;
    Foundation::DispatchQueue::main().async([view = QPointer<NSHoverAwareView>(this)] {
        if (view) {
            view->seedInitialMouseState();
        }
    });
}

void NSHoverAwareView::seedInitialMouseState() {
    if (!needsInitialMouseStateSeed_ || !nsWindow() || rect().isEmpty()) {
        return;
    }
    needsInitialMouseStateSeed_ = false;
    QPointF point = convertPointFromScreen(NSEvent::mouseLocation());
    suppressesHoverUntilExit_ = QRectF(rect()).contains(point);
}

void NSHoverAwareView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    seedInitialMouseState();
}

void NSHoverAwareView::removeFromSuperview() {
    NSView::removeFromSuperview();
    MouseCoalescingManager::shared().unregisterView(uuid_);
}

void NSHoverAwareView::mouseEntered(const NSEvent&) {
    seedInitialMouseState();
    if (hoverMode_ == HoverAwareMode::moveOutsideAndIn) {
        if (MouseCoalescingManager::shared().isScrolling() || suppressesHoverUntilExit_) {
            suppressesHoverUntilExit_ = true;
            isMouseEntered_ = false;
            return;
        }
        if (initialMouseLocation_) {
            auto now = NSEvent::mouseLocation();
            if (std::abs(now.x - initialMouseLocation_->x) < 0.5 && std::abs(now.y - initialMouseLocation_->y) < 0.5) {
                suppressesHoverUntilExit_ = true;
                isMouseEntered_ = false;
                return;
            }
        }
    }
    isMouseEntered_ = true;
    if (hoverMode_ == HoverAwareMode::hovered) {
        report(true);
    }
}

void NSHoverAwareView::mouseMoved(const NSEvent&) {
    if (isMouseEntered_) {
        report(true);
    }
}

void NSHoverAwareView::mouseExited(const NSEvent&) {
    isMouseEntered_ = false;
    suppressesHoverUntilExit_ = false;
    report(false);
}

void NSHoverAwareView::report(bool inside) {
    if (isEnter_ == inside) {
        return;
    }
    isEnter_ = inside;
    Foundation::DispatchQueue::main().async([view = QPointer<NSHoverAwareView>(this), inside] {
        if (view && view->onHover_) {
            auto onHover = view->onHover_;
            onHover(inside);
        }
    });
}

// MARK: - onMouseInside

QWidget* onMouseInside(QWidget* view, HoverAwareMode mode, std::function<void(bool)> perform) {
    auto* hover = new NSHoverAwareView();
    hover->setWantsLayer(true);
    hover->setHoverMode(mode);
    hover->setOnHover(std::move(perform));
    placeViewBehind(view, hover);
    return view;
}

} // namespace Utils
