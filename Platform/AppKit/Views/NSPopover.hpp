#pragma once

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Task.hpp"

#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class NSView;
class QWidget;

// The edges of a rectangle, in screen terms (max Y is the top).
enum class NSRectEdge : std::uint64_t { minX = 0, minY = 1, maxX = 2, maxY = 3 };

enum class NSPopoverBehavior : std::int64_t { applicationDefined = 0, transient = 1, semitransient = 2 };

inline const std::string NSPopoverWillShowNotification = "NSPopoverWillShowNotification";
inline const std::string NSPopoverDidShowNotification = "NSPopoverDidShowNotification";
inline const std::string NSPopoverWillCloseNotification = "NSPopoverWillCloseNotification";
inline const std::string NSPopoverDidCloseNotification = "NSPopoverDidCloseNotification";

// A popover: content shown in a window of its own next to a rectangle of a view (or of a window), on the
// preferred edge when it fits on the screen and the edge is among its arrow edges (any edge when none are set),
// else on the opposite edge, else on another allowed edge. Its window is a child of the anchor's window, so it
// moves with it. A transient popover closes when the user presses anywhere outside it, in this program or
// another; Escape closes every popover. Main thread only.
class NSPopover : public std::enable_shared_from_this<NSPopover> {
public:
    static std::shared_ptr<NSPopover> make() { return std::make_shared<NSPopover>(); }
    NSPopover() = default;
    ~NSPopover();
    NSPopover(const NSPopover&) = delete;
    NSPopover& operator=(const NSPopover&) = delete;

    // The popover takes the view (`contentViewController.view`).
    void setContentView(QWidget* view);
    QWidget* contentView() const;
    // Zero: the content's size hint.
    QSizeF contentSize() const { return contentSize_; }
    void setContentSize(QSizeF size) { contentSize_ = size; }
    NSPopoverBehavior behavior() const { return behavior_; }
    void setBehavior(NSPopoverBehavior behavior) { behavior_ = behavior; }
    bool animates() const { return animates_; }
    void setAnimates(bool animates) { animates_ = animates; }
    const std::set<NSRectEdge>& arrowEdges() const { return arrowEdges_; }
    void setArrowEdges(std::set<NSRectEdge> edges) { arrowEdges_ = std::move(edges); }

    // `showRelativeToRect:ofView:preferredEdge:`; `rect` in the view's coordinates (its bounds when empty). Any
    // widget of a window of ours serves as the view.
    void showRelativeToRect(QRectF rect, QWidget* view, NSRectEdge preferredEdge);
    // The same for a rectangle of a window (window coordinates, y up).
    void showRelativeToRect(CGRect rect, const std::shared_ptr<NSWindow>& window, NSRectEdge preferredEdge);
    void close();
    // As the user dismissing it: the delegate may keep it open.
    void performClose();
    bool isShown() const { return shown_; }
    // The edge of the anchor it stands on now.
    NSRectEdge shownEdge() const { return shownEdge_; }
    // The popover's window (while shown).
    std::shared_ptr<NSWindow> window() const { return window_; }
    // Waits until it closes (at once when it is not shown).
    Concurrency::Task<void> untilClosed();

    // The delegate's `popoverShouldClose:` (for a dismissal by the user) and `popoverDidClose:`.
    std::function<bool()> shouldClose;
    std::function<void()> didClose;

private:
    void show(CGRect anchorOnScreen, const std::shared_ptr<NSWindow>& parent, NSRectEdge preferredEdge);
    void post(const std::string& name);

    std::unique_ptr<QWidget> pendingContent_;
    QSizeF contentSize_;
    NSPopoverBehavior behavior_ = NSPopoverBehavior::applicationDefined;
    bool animates_ = true;
    std::set<NSRectEdge> arrowEdges_;
    bool shown_ = false;
    NSRectEdge shownEdge_ = NSRectEdge::maxY;
    std::shared_ptr<NSWindow> window_;
    std::vector<std::shared_ptr<NSObject>> monitors_;
    std::vector<Concurrency::CheckedContinuation<void>> waiters_;
};
