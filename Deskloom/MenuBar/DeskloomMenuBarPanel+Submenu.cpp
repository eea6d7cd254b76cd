/*
 * Opens, places and closes the hover submenu beside a row of the panel. Entering a row leads to
 * showSubmenu, which wraps the content made by the anchor in a glass child window; leaving the row
 * or the submenu starts a delayed work item, which closes the submenu only if the pointer is then
 * over neither. The anchor, its guarded view, the submenu window and the pending item are shared
 * state, and closeSubmenu resets all four. Delayed and hover callbacks hold the panel weakly, so a
 * late one does nothing once the panel is gone.
 */
#include "Deskloom/MenuBar/DeskloomMenuBarPanel.hpp"

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Utils/Glass/GlassBackgroundWindow.hpp"

#include <QEvent>
#include <QLayout>

#include <algorithm>

namespace Deskloom {

namespace {

// Keeps a view filling its parent as the parent resizes.
class MenuBarParentFiller final : public QObject {
public:
    // The child must already have a parent. Being a QObject child of `child`, the filler is
    // deleted with it, and Qt then drops the event filter. The geometry is set once here because
    // the parent may not resize again.
    explicit MenuBarParentFiller(QWidget* child) : QObject(child), child_(child) {
        child->parentWidget()->installEventFilter(this);
        child_->setGeometry(child->parentWidget()->rect());
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            child_->setGeometry(static_cast<QWidget*>(watched)->rect());
        }
        // The event is only observed; returning true would keep the parent from handling its own
        // resize.
        return false;
    }

private:
    QWidget* child_;
};

} // namespace

// A null or parentless child is ignored. lower() acts on the siblings present now, so call this
// after adding the views that must stay in front.
void deskloomMenuBarFillParent(QWidget* child) {
    if (child && child->parentWidget()) {
        new MenuBarParentFiller(child);
        child->lower();
    }
}

DeskloomMenuBarHoverTracker* DeskloomMenuBarHoverTracker::install(QWidget* view, OnHoverChanged onHoverChanged) {
    auto* tracker = new DeskloomMenuBarHoverTracker(std::move(onHoverChanged), view);
    deskloomMenuBarFillParent(tracker);
    return tracker;
}

DeskloomMenuBarSubmenuAnchor* DeskloomMenuBarPanel::submenuAnchor() const {
    // A row deleted without telling the panel must not be reached.
    return profileMenuAnchorView_ ? profileMenuAnchor_ : nullptr;
}

// The submenu goes right of the panel, or left if it would not fit, with its top level with the
// row's top. With a visible frame of 1440 by 875 at the origin, usable x runs from 8 to 1432. A
// panel from 1100 to 1420 puts a 200-wide submenu at 1416; it would end at 1616, so it moves to
// 1100 - 200 + 4 = 904.
CGPoint DeskloomMenuBarPanel::submenuOrigin(CGSize size, CGRect anchor, CGRect panelFrame, CGRect visibleFrame) {
    const CGRect usable = CGRectInset(visibleFrame, screenInset, screenInset);
    double x = CGRectGetMaxX(panelFrame) - submenuOverlap;
    if (x + size.width > CGRectGetMaxX(usable)) {
        x = CGRectGetMinX(panelFrame) - size.width + submenuOverlap;
    }
    double y = CGRectGetMaxY(anchor) - size.height;
    // The outer max makes the left and bottom edges win when the submenu is larger than the usable
    // area.
    x = std::max(CGRectGetMinX(usable), std::min(x, CGRectGetMaxX(usable) - size.width));
    y = std::max(CGRectGetMinY(usable), std::min(y, CGRectGetMaxY(usable) - size.height));
    return CGPointMake(x, y);
}

void DeskloomMenuBarPanel::closeSubmenu(DeskloomMenuBarSubmenuAnchor* anchor) {
    auto* current = submenuAnchor();
    // A row that is disabled or removed late must not close a submenu that now belongs to another
    // row.
    if (anchor && anchor != current) {
        return;
    }
    if (profileMenuDismissal_) {
        profileMenuDismissal_->cancel();
        profileMenuDismissal_.reset();
    }
    // Null here when the row's view has been deleted; the submenu window is still taken down
    // below.
    if (current) {
        current->setSubmenuPresented(false);
    }
    profileMenuAnchor_ = nullptr;
    profileMenuAnchorView_.clear();
    if (auto submenu = std::exchange(profileMenuPanel_, nullptr)) {
        removeChildWindow(submenu);
        submenu->orderOut();
    }
}

void DeskloomMenuBarPanel::showSubmenu(DeskloomMenuBarSubmenuAnchor& anchor) {
    // Cancelled before the early returns, so coming back to a row whose submenu is open keeps that
    // submenu.
    if (profileMenuDismissal_) {
        profileMenuDismissal_->cancel();
    }
    if (!isVisible()) {
        return;
    }
    if (submenuAnchor() == &anchor) {
        return;
    }
    auto screen = this->screen();
    if (!screen) {
        return;
    }
    closeSubmenu(nullptr);
    // Set after closeSubmenu, which clears both members. The view is stored beside the raw pointer
    // because submenuAnchor() trusts the pointer only while the view lives.
    profileMenuAnchor_ = &anchor;
    profileMenuAnchorView_ = &anchor.anchorView();
    anchor.setSubmenuPresented(true);

    auto submenu = std::make_shared<Utils::GlassBackgroundWindow>(CGRectZero, NSWindowStyleMaskNonactivatingPanel,
                                                                  NSBackingStoreBuffered, false);
    submenu->setBackgroundColor(NSColor::clearColor());
    submenu->setOpaque(false);
    submenu->setHasShadow(true);
    submenu->setReleasedWhenClosed(false);
    submenu->setHidesOnDeactivate(false);
    submenu->setAppearance(effectiveAppearance());
    submenu->setCollectionBehavior(collectionBehavior());
    submenu->setLevel(level());
    submenu->setAnimationBehavior(NSWindowAnimationBehavior::none);

    std::weak_ptr<NSWindow> weakWindow = weak_from_this();
    QPointer<NSView> weakAnchorView = &anchor.anchorView();
    DeskloomMenuBarSubmenuAnchor* anchorAddress = &anchor;
    auto onHover = [weakWindow, weakAnchorView, anchorAddress](bool inside) {
        auto panel = std::static_pointer_cast<DeskloomMenuBarPanel>(weakWindow.lock());
        // The raw anchor address is used only after its view is known to be alive, as the row can
        // be deleted while its submenu is still open.
        if (panel && weakAnchorView) {
            panel->submenuHoverChanged(inside, *anchorAddress);
        }
    };
    QWidget* content = anchor.makeSubmenuContent(onHover);
    // The content received the same callback, so one crossing may be reported twice; the second
    // report only cancels again or restarts the delay.
    DeskloomMenuBarHoverTracker::install(content, [onHover](std::shared_ptr<NSWindow>, bool inside) { onHover(inside); });
    NSWindowSetContentView(*submenu, content);
    if (content->layout()) {
        content->layout()->activate();
    }
    const QSize fitting = content->sizeHint().expandedTo(content->minimumSize());
    const CGSize size = CGSizeMake(fitting.width(), fitting.height());

    const CGRect anchorOnScreen = anchor.anchorView().convertRectToScreen(QRectF(anchor.anchorView().rect()));
    const CGPoint origin = submenuOrigin(size, anchorOnScreen, frame(), screen->visibleFrame());
    submenu->setFrame(CGRectMake(origin.x, origin.y, size.width, size.height), true);
    profileMenuPanel_ = submenu;
    addChildWindow(submenu, NSWindowAbove);
    submenu->orderFront();
}

// Only the row with the open submenu can start the delay. If the pointer goes from row A to row B
// and B's enter arrives first, A's exit is ignored; if A's exit arrives first, showSubmenu for B
// cancels the item.
void DeskloomMenuBarPanel::scheduleSubmenuDismissal(DeskloomMenuBarSubmenuAnchor& anchor) {
    if (submenuAnchor() != &anchor) {
        return;
    }
    if (profileMenuDismissal_) {
        profileMenuDismissal_->cancel();
    }
    std::weak_ptr<NSWindow> weakWindow = weak_from_this();
    profileMenuDismissal_ = std::make_shared<Foundation::DispatchWorkItem>([weakWindow] {
        if (auto panel = std::static_pointer_cast<DeskloomMenuBarPanel>(weakWindow.lock())) {
            panel->dismissSubmenuIfPointerOutside();
        }
    });
    Foundation::DispatchQueue::main().asyncAfter(Foundation::DispatchTime::after(submenuCloseDelay),
                                                 profileMenuDismissal_);
}

void DeskloomMenuBarPanel::submenuHoverChanged(bool inside, DeskloomMenuBarSubmenuAnchor& anchor) {
    if (submenuAnchor() != &anchor) {
        return;
    }
    // The cancelled item stays in the member; hasPendingSubmenuDismissal() checks for that and
    // does not count it.
    if (inside) {
        if (profileMenuDismissal_) {
            profileMenuDismissal_->cancel();
        }
    } else {
        scheduleSubmenuDismissal(anchor);
    }
}

// Looks at the real pointer position, since leaving the row may simply mean entering the submenu.
// For the row only the visible part counts, so a portion scrolled out of view does not hold the
// submenu open.
void DeskloomMenuBarPanel::dismissSubmenuIfPointerOutside() {
    auto* anchor = submenuAnchor();
    if (!anchor) {
        return;
    }
    const CGPoint pointer = NSEvent::mouseLocation();
    auto& view = anchor->anchorView();
    if (CGRectContainsPoint(view.convertRectToScreen(view.visibleRect()), pointer)) {
        return;
    }
    if (profileMenuPanel_ && CGRectContainsPoint(profileMenuPanel_->frame(), pointer)) {
        return;
    }
    closeSubmenu(nullptr);
}

} // namespace Deskloom
