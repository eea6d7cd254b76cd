#pragma once

#include "Platform/AppKit/Views/NSView.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace Utils {

// When an entry of the pointer counts as "inside".
enum class HoverAwareMode {
    hovered,          // at the entry
    firstMoved,       // at the first move inside after an entry
    moveOutsideAndIn, // like firstMoved, but entries while scrolling, under a pointer already there at appearance
                      // or one that has not moved since, wait for an exit first
};

// Switches mouse coalescing off while any hover-tracking view is in a window (back 3 s after the last leaves),
// and tells scrolling (a clip view's origin moving under a still pointer) from pointer moves.
class MouseCoalescingManager {
public:
    static MouseCoalescingManager& shared();

    void registerView(const Foundation::UUID& id);
    void unregisterView(const Foundation::UUID& id);
    // Main thread: a view's bounds changed.
    void handleBoundsChange(QWidget* view);

    bool isScrolling() const { return isScrolling_; }
    // For tests: what the manager holds now.
    std::size_t registeredCount() const;
    bool hasPendingRestore() const;
    bool isObservingBounds() const { return scrollingObs_.has_value(); }
    std::size_t boundsCacheSize() const { return scrollViewBoundsCache_.size(); }

    static constexpr double restoreDelay = 3;
    static constexpr double scrollEndDelay = 0.08;

private:
    MouseCoalescingManager() = default;

    struct State {
        std::set<Foundation::UUID> registeredIDs;
        std::optional<bool> previousValue;
        std::optional<Foundation::UUID> pendingRestoreID;
        std::shared_ptr<Foundation::DispatchWorkItem> pendingRestoreTask;
    };
    mutable std::mutex stateLock_;
    State state_;
    std::shared_ptr<Foundation::DispatchWorkItem> endWorkItem_;
    std::optional<Foundation::NotificationCenter::ObserverToken> scrollingObs_;
    bool isScrolling_ = false;
    // By view; an entry goes when its view does, so a later view at the same address starts afresh.
    std::map<const QObject*, CGRect> scrollViewBoundsCache_;
    std::map<const QObject*, QMetaObject::Connection> boundsCacheCleanups_;
};

// An invisible view behind content that reports, on the main queue a turn later, whether the pointer is inside,
// in one of the hover modes. Reports are made only when the value changes.
class NSHoverAwareView : public NSView {
public:
    explicit NSHoverAwareView(QWidget* parent = nullptr);
    ~NSHoverAwareView() override;

    HoverAwareMode hoverMode() const { return hoverMode_; }
    void setHoverMode(HoverAwareMode mode) { hoverMode_ = mode; }
    void setOnHover(std::function<void(bool)> onHover) { onHover_ = std::move(onHover); }
    const Foundation::UUID& uuid() const { return uuid_; }
    bool isMouseEntered() const { return isMouseEntered_; }
    bool suppressesHoverUntilExit() const { return suppressesHoverUntilExit_; }

    void viewWillMoveToWindow(NSWindow* newWindow) override;
    void viewDidMoveToWindow() override;
    void removeFromSuperview() override;
    void mouseEntered(const NSEvent& event) override;
    void mouseMoved(const NSEvent& event) override;
    void mouseExited(const NSEvent& event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void leaveWindowState();
    void prepareInitialMouseState();
    void seedInitialMouseState();
    void report(bool inside);

    std::shared_ptr<NSTrackingArea> trackingArea_;
    std::optional<bool> isEnter_;
    Foundation::UUID uuid_;
    bool isMouseEntered_ = false;
    bool needsInitialMouseStateSeed_ = false;
    bool suppressesHoverUntilExit_ = false;
    std::optional<CGPoint> initialMouseLocation_;
    HoverAwareMode hoverMode_ = HoverAwareMode::firstMoved;
    std::function<void(bool)> onHover_;
};

// `view.onMouseInside(mode:perform:)`: puts a hover-aware view behind the widget's content (it fills the widget
// and takes no clicks); returns the widget.
QWidget* onMouseInside(QWidget* view, HoverAwareMode mode, std::function<void(bool)> perform);

} // namespace Utils
