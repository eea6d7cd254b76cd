#include "Platform/SwiftUI/Views/TimelineView.hpp"

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"

#include <QShowEvent>

namespace SwiftUI {

TimelineView::TimelineView(QWidget* parent, CADisplayLink::Kind kind)
    : QWidget(parent), context_{Foundation::Date::now()}, kind_(kind) {}

TimelineView::~TimelineView() {
    if (windowToken_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*windowToken_);
    }
}

void TimelineView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    observeWindow();
    updateRunning();
}

void TimelineView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateRunning();
}

void TimelineView::observeWindow() {
    auto window = WidgetWindowContent::windowOfWidget(this);
    if (window.get() == observedWindow_) {
        return;
    }
    auto& center = Foundation::NotificationCenter::defaultCenter();
    if (windowToken_) {
        center.removeObserver(*windowToken_);
        windowToken_.reset();
    }
    observedWindow_ = window.get();
    if (window) {
        windowToken_ = center.addObserver(NSWindowDidChangeOcclusionStateNotification, observedWindow_,
                                          [this](const Foundation::Notification&) { updateRunning(); });
    }
}

void TimelineView::updateRunning() {
    bool shown = isVisible();
    if (shown) {
        if (auto window = WidgetWindowContent::windowOfWidget(this)) {
            shown = (window->occlusionState() & NSWindowOcclusionStateVisible) != 0;
        }
    }
    if (shown == running_) {
        return;
    }
    running_ = shown;
    if (shown) {
        if (!link_) {
            link_ = std::make_unique<CADisplayLink>([this](CADisplayLink&) { frame(); }, kind_);
            link_->addToRunLoop();
        }
        link_->setPaused(false);
        // The first frame is drawn at once, not one refresh later.
        frame();
    } else if (link_) {
        link_->setPaused(true);
    }
}

void TimelineView::frame() {
    context_.date = Foundation::Date::now();
    ++frames_;
    update();
}

} // namespace SwiftUI
