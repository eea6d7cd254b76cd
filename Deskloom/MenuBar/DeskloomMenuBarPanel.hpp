#pragma once

#include "Platform/AppKit/NSStatusItem.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace Deskloom {

// A row that owns a hover submenu: the invisible anchor view behind the row.
class DeskloomMenuBarSubmenuAnchor {
public:
    virtual ~DeskloomMenuBarSubmenuAnchor() = default;
    // The row highlights exactly while its submenu is open.
    virtual void setSubmenuPresented(bool presented) = 0;
    // A fresh submenu content for the anchor's configuration; it reports pointer enter (true) and exit (false).
    virtual QWidget* makeSubmenuContent(std::function<void(bool)> onHoverChanged) = 0;
    // The anchor's view (for its place on screen).
    virtual NSView& anchorView() = 0;
};

// The menu-like panel under the status item: non-activating, at the pop-up menu level, on the active desktop,
// key while shown, gone on any click outside it, a desktop switch or another application's activation. It carries
// at most one hover submenu, a glass child window beside a row. Main thread only.
class DeskloomMenuBarPanel : public NSPanel {
public:
    DeskloomMenuBarPanel();
    ~DeskloomMenuBarPanel() override;

    static constexpr NSWindowStyleMask panelStyleMask = NSWindowStyleMaskNonactivatingPanel | NSWindowStyleMaskFullSizeContentView;
    static constexpr NSWindowLevel panelLevel = 101;
    static constexpr NSWindowCollectionBehavior panelCollectionBehavior =
        NSWindowCollectionBehaviorMoveToActiveSpace | NSWindowCollectionBehaviorTransient |
        NSWindowCollectionBehaviorFullScreenAuxiliary;
    static constexpr NSEventMask localMonitorMask =
        NSEventMaskFromType(NSEventTypeLeftMouseDown) | NSEventMaskFromType(NSEventTypeRightMouseDown) |
        NSEventMaskFromType(NSEventTypeOtherMouseDown) | NSEventMaskFromType(NSEventTypeScrollWheel);
    static constexpr NSEventMask globalMonitorMask = NSEventMaskFromType(NSEventTypeLeftMouseDown) |
                                                     NSEventMaskFromType(NSEventTypeRightMouseDown) |
                                                     NSEventMaskFromType(NSEventTypeOtherMouseDown);
    // Kept inside the screen's visible frame by this much; the top edge this far below the button.
    static constexpr double screenInset = 8;
    static constexpr double gapBelowButton = 11;
    static constexpr double submenuOverlap = 4;
    static constexpr double submenuCloseDelay = 0.2;

    // Where the panel goes for a content of `size` under a button at `button` on a screen whose visible frame is
    // `visibleFrame` (all in screen coordinates).
    static CGPoint panelOrigin(CGSize size, CGRect button, CGRect visibleFrame);
    // Where a submenu of `size` goes for a row at `anchor` beside the panel at `panelFrame`.
    static CGPoint submenuOrigin(CGSize size, CGRect anchor, CGRect panelFrame, CGRect visibleFrame);

    bool canBecomeKeyWindow() const override { return true; }
    bool canBecomeMainWindow() const override { return false; }
    bool _hasActiveAppearance() const override { return true; }
    // Escape.
    void cancelOperation() override;
    void setExitCommand(std::function<void()> command) { exitCommand_ = std::move(command); }

    // Sizes, places and shows the panel under the button and starts watching for dismissal.
    void show(const std::shared_ptr<NSStatusBarButton>& button);
    // Closes the submenu and stops the watchers, then hides.
    void orderOut(const std::shared_ptr<NSObject>& sender = nullptr);

    // MARK: Submenu

    // Closes the open submenu: any with no anchor, else only when it is that anchor's.
    void closeSubmenu(DeskloomMenuBarSubmenuAnchor* anchor);
    void showSubmenu(DeskloomMenuBarSubmenuAnchor& anchor);
    void submenuHoverChanged(bool inside, DeskloomMenuBarSubmenuAnchor& anchor);
    void scheduleSubmenuDismissal(DeskloomMenuBarSubmenuAnchor& anchor);
    void dismissSubmenuIfPointerOutside();

    const std::shared_ptr<NSPanel>& submenuPanel() const { return profileMenuPanel_; }
    DeskloomMenuBarSubmenuAnchor* submenuAnchor() const;
    bool hasPendingSubmenuDismissal() const {
        return profileMenuDismissal_ && !profileMenuDismissal_->isCancelled();
    }
    // Whether the dismissal watchers are installed.
    bool isWatchingForDismissal() const { return localEventMonitor_ != nullptr || globalEventMonitor_ != nullptr; }

    // MARK: Watchers

    std::shared_ptr<NSEvent> handleLocalMouseEvent(const std::shared_ptr<NSEvent>& event);
    void handleGlobalMouseDown();
    void dismissForWorkspaceChange();

protected:
    // However the panel went out, its watchers go with it.
    void orderedInDidChange(bool orderedIn) override;

private:
    bool pointerIsOnAnchorButton() const;
    void stopWatching();

    std::weak_ptr<NSStatusBarButton> anchorButton_;
    std::shared_ptr<NSObject> localEventMonitor_;
    std::shared_ptr<NSObject> globalEventMonitor_;
    std::vector<Foundation::NotificationCenter::ObserverToken> dismissalSubscriptions_;
    std::shared_ptr<NSPanel> profileMenuPanel_;
    // The anchor's view, guarded so a deleted row is never reached.
    QPointer<NSView> profileMenuAnchorView_;
    DeskloomMenuBarSubmenuAnchor* profileMenuAnchor_ = nullptr;
    std::shared_ptr<Foundation::DispatchWorkItem> profileMenuDismissal_;
    std::function<void()> exitCommand_;
};

// An invisible view behind a view of the panel that reports the pointer entering (true) and leaving (false),
// with its window, also while the application is inactive. It takes no clicks.
class DeskloomMenuBarHoverTracker final : public NSView {
public:
    using OnHoverChanged = std::function<void(std::shared_ptr<NSWindow>, bool)>;
    explicit DeskloomMenuBarHoverTracker(OnHoverChanged onHoverChanged, QWidget* parent = nullptr);

    void setOnHoverChanged(OnHoverChanged onHoverChanged) { onHoverChanged_ = std::move(onHoverChanged); }
    void updateTrackingAreas() override;
    void mouseEntered(const NSEvent& event) override;
    void mouseExited(const NSEvent& event) override;

    // Puts a tracker behind `view`'s content, filling it; returns the tracker.
    static DeskloomMenuBarHoverTracker* install(QWidget* view, OnHoverChanged onHoverChanged);

private:
    OnHoverChanged onHoverChanged_;
};

// Keeps `child` filling its parent, behind its siblings.
void deskloomMenuBarFillParent(QWidget* child);

// The tracking-area options every menu-bar hover view uses: entered and exited, always active, the visible part.
inline constexpr NSTrackingAreaOptions menuBarTrackingOptions =
    NSTrackingMouseEnteredAndExited | NSTrackingActiveAlways | NSTrackingInVisibleRect;
// Replaces the view's tracking areas by the one area of those options, so none pile up as rows move.
void deskloomMenuBarResetTrackingArea(NSView& view);
// A divider with `padding` points above and below.
QWidget* makeDeskloomMenuBarDivider(int padding, QWidget* parent = nullptr);

} // namespace Deskloom
