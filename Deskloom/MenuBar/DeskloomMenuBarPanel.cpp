/*
 * Shows the panel under a status bar button and hides it again when the user turns elsewhere.
 * show() measures the content, places the window and installs a local event monitor, a global one
 * and two workspace observers; their handlers lead to orderOut, which closes the submenu and
 * removes the watchers before hiding. The button is remembered weakly so that a click on it is
 * left to its own action. The hover tracker and the tracking-area helper defined here also serve
 * the rows and submenus.
 */
#include "Deskloom/MenuBar/DeskloomMenuBarPanel.hpp"

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"

#include <QFrame>
#include <QVBoxLayout>

#include <algorithm>

namespace Deskloom {

DeskloomMenuBarPanel::DeskloomMenuBarPanel() : NSPanel(CGRectZero, panelStyleMask, NSBackingStoreBuffered, false) {
    setAnimationBehavior(NSWindowAnimationBehavior::none);
    setBackgroundColor(NSColor::clearColor());
    setOpaque(false);
    setHasShadow(true);
    setReleasedWhenClosed(false);
    // The panel is non-activating and can be shown while the application is inactive, so it must
    // not vanish on deactivation.
    setHidesOnDeactivate(false);
    setMovable(false);
    setLevel(panelLevel);
    setCollectionBehavior(panelCollectionBehavior);
}

// The monitors and observers are registered outside the panel, so they are removed here in case it
// is destroyed while still shown.
DeskloomMenuBarPanel::~DeskloomMenuBarPanel() {
    stopWatching();
    if (profileMenuDismissal_) {
        profileMenuDismissal_->cancel();
    }
}

// With a visible frame of 1440 by 875 at the origin, a button centred at x 1395 with its bottom at
// 876, and a panel of 320 by 400, centring gives x 1235. The right limit is 1432 - 320 = 1112, so
// x becomes 1112, and y is 876 - 11 - 400 = 465.
CGPoint DeskloomMenuBarPanel::panelOrigin(CGSize size, CGRect button, CGRect visibleFrame) {
    const CGRect usable = CGRectInset(visibleFrame, screenInset, screenInset);
    // Centred under the button, then kept inside; the left edge wins on a screen narrower than the panel.
    double x = std::max(CGRectGetMinX(usable),
                        std::min(CGRectGetMaxX(usable) - size.width, CGRectGetMidX(button) - size.width / 2));
    // Bounded only from below: a panel too tall for the space keeps its bottom edge at the inset
    // and grows upward towards the button.
    double y = std::max(CGRectGetMinY(usable), CGRectGetMinY(button) - gapBelowButton - size.height);
    return CGPointMake(x, y);
}

void DeskloomMenuBarPanel::cancelOperation() {
    if (exitCommand_) {
        exitCommand_();
    }
}

// Every requirement is checked before anything changes, so a missing button, window, screen or
// content leaves the panel and its watchers as they were.
void DeskloomMenuBarPanel::show(const std::shared_ptr<NSStatusBarButton>& button) {
    if (!button) {
        return;
    }
    auto buttonWindow = button->window();
    if (!buttonWindow) {
        return;
    }
    auto screen = buttonWindow->screen();
    if (!screen) {
        return;
    }
    QWidget* content = NSWindowContentView(*this);
    if (!content) {
        return;
    }
    anchorButton_ = button;

    // The layout is activated first so the size hint reflects the current rows; the larger of hint
    // and minimum size is then used in each direction.
    if (content->layout()) {
        content->layout()->activate();
    }
    const QSize fitting = content->sizeHint().expandedTo(content->minimumSize());
    const CGSize size = CGSizeMake(fitting.width(), fitting.height());
    const CGRect buttonFrame = button->frame();
    // The button's frame is taken as relative to its window, so adding the window's origin gives
    // screen coordinates.
    const CGRect buttonOnScreen = CGRectOffset(buttonFrame, buttonWindow->frame().origin.x,
                                               buttonWindow->frame().origin.y);
    const CGPoint origin = panelOrigin(size, buttonOnScreen, screen->visibleFrame());
    setFrame(CGRectMake(origin.x, origin.y, size.width, size.height), true, false);
    makeKeyAndOrderFront();

    // The handlers are kept by registrations that the panel itself owns; capturing it strongly
    // would keep it alive until they were removed.
    std::weak_ptr<NSWindow> weakWindow = weak_from_this();
    auto weakPanel = [weakWindow]() { return std::static_pointer_cast<DeskloomMenuBarPanel>(weakWindow.lock()); };
    // A local monitor sees events sent to this application and a global one those sent to others,
    // so both are needed to notice every outside click.
    localEventMonitor_ = NSEvent::addLocalMonitorForEventsMatchingMask(
        localMonitorMask, [weakPanel](const std::shared_ptr<NSEvent>& event) -> std::shared_ptr<NSEvent> {
            auto panel = weakPanel();
            return panel ? panel->handleLocalMouseEvent(event) : event;
        });
    globalEventMonitor_ =
        NSEvent::addGlobalMonitorForEventsMatchingMask(globalMonitorMask, [weakPanel](const std::shared_ptr<NSEvent>&) {
            if (auto panel = weakPanel()) {
                panel->handleGlobalMouseDown();
            }
        });
    auto& center = NSWorkspace::sharedWorkspace().notificationCenter();
    for (const auto& name : {NSWorkspaceActiveSpaceDidChangeNotification, NSWorkspaceDidActivateApplicationNotification}) {
        dismissalSubscriptions_.push_back(center.addObserver(name, nullptr, [weakPanel](const Foundation::Notification&) {
            if (auto panel = weakPanel()) {
                panel->dismissForWorkspaceChange();
            }
        }));
    }
}

// Each member is emptied as its registration is removed, so a repeated call finds nothing left.
// orderOut and orderedInDidChange can therefore both run it for one hide.
void DeskloomMenuBarPanel::stopWatching() {
    if (localEventMonitor_) {
        NSEvent::removeMonitor(std::exchange(localEventMonitor_, nullptr));
    }
    if (globalEventMonitor_) {
        NSEvent::removeMonitor(std::exchange(globalEventMonitor_, nullptr));
    }
    auto& center = NSWorkspace::sharedWorkspace().notificationCenter();
    for (const auto& token : std::exchange(dismissalSubscriptions_, {})) {
        center.removeObserver(token);
    }
}

void DeskloomMenuBarPanel::orderOut(const std::shared_ptr<NSObject>& sender) {
    (void)sender;
    closeSubmenu(nullptr);
    stopWatching();
    NSWindow::orderOut();
}

// Catches a hide that did not pass through this class's orderOut, closing the submenu as well.
void DeskloomMenuBarPanel::orderedInDidChange(bool orderedIn) {
    NSPanel::orderedInDidChange(orderedIn);
    if (!orderedIn) {
        closeSubmenu(nullptr);
        stopWatching();
    }
}

// False when the button or its window is gone, in which case a click counts as outside and
// dismisses the panel.
bool DeskloomMenuBarPanel::pointerIsOnAnchorButton() const {
    auto button = anchorButton_.lock();
    if (!button) {
        return false;
    }
    auto window = button->window();
    if (!window) {
        return false;
    }
    const CGRect frame = button->frame();
    const CGRect onScreen = CGRectOffset(frame, window->frame().origin.x, window->frame().origin.y);
    return CGRectContainsPoint(onScreen, NSEvent::mouseLocation());
}

// The event is handed back on every path, so the click that dismisses the panel still reaches its
// target; returning null would swallow it.
std::shared_ptr<NSEvent> DeskloomMenuBarPanel::handleLocalMouseEvent(const std::shared_ptr<NSEvent>& event) {
    if (!event) {
        return event;
    }
    // Scrolling can move the row away from its submenu, so the submenu closes while the panel
    // stays.
    if (event->type() == NSEventTypeScrollWheel) {
        closeSubmenu(nullptr);
        return event;
    }
    auto window = event->window();
    if (window.get() == this) {
        return event;
    }
    if (window && profileMenuPanel_ && window == profileMenuPanel_) {
        return event;
    }
    // An event without a window is ignored while no submenu is open. With one open it goes on to
    // the button check and, away from the button, hides the panel.
    if (!window && !profileMenuPanel_) {
        return event;
    }
    // The button's own action toggles the panel.
    if (pointerIsOnAnchorButton()) {
        return event;
    }
    orderOut(nullptr);
    return event;
}

void DeskloomMenuBarPanel::handleGlobalMouseDown() {
    if (pointerIsOnAnchorButton()) {
        return;
    }
    orderOut(nullptr);
}

void DeskloomMenuBarPanel::dismissForWorkspaceChange() { orderOut(nullptr); }

// MARK: - Hover tracker

DeskloomMenuBarHoverTracker::DeskloomMenuBarHoverTracker(OnHoverChanged onHoverChanged, QWidget* parent)
    : NSView(parent), onHoverChanged_(std::move(onHoverChanged)) {
    setDeclinesHitTests(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void deskloomMenuBarResetTrackingArea(NSView& view) {
    // Walks a copy, because removing areas changes the view's list during the loop.
    for (const auto& area : std::vector(view.trackingAreas())) {
        view.removeTrackingArea(area);
    }
    // The empty rectangle is enough: with NSTrackingInVisibleRect the area follows the view's
    // visible part.
    view.addTrackingArea(std::make_shared<NSTrackingArea>(QRectF(), menuBarTrackingOptions, &view));
}

// The holder's layout adds the padding around a one-point line, so a padding of 4 makes a divider
// 9 high.
QWidget* makeDeskloomMenuBarDivider(int padding, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, padding, 0, padding);
    auto* line = new QFrame(holder);
    line->setFixedHeight(1);
    line->setStyleSheet("background: rgba(128, 128, 128, 0.35); border: none;");
    layout->addWidget(line);
    return holder;
}

void DeskloomMenuBarHoverTracker::updateTrackingAreas() {
    // The base class runs first so that the reset has the last word on which areas remain.
    NSView::updateTrackingAreas();
    deskloomMenuBarResetTrackingArea(*this);
}

void DeskloomMenuBarHoverTracker::mouseEntered(const NSEvent&) {
    if (onHoverChanged_) {
        onHoverChanged_(nsWindow(), true);
    }
}

void DeskloomMenuBarHoverTracker::mouseExited(const NSEvent&) {
    if (onHoverChanged_) {
        onHoverChanged_(nsWindow(), false);
    }
}

} // namespace Deskloom
