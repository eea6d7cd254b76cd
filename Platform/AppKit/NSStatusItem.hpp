#pragma once

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSImage.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSStatusItem;

inline constexpr double NSVariableStatusItemLength = -1;
inline constexpr double NSSquareStatusItemLength = -2;

// The button of a status item: an image (a template image takes the menu bar's colour) and a title; it sends
// its action (a selector found by name on its target) for the mouse events of its mask, with itself as the sender.
// Its window is the status item's window in the menu bar that was clicked last (at first the main screen's).
class NSStatusBarButton : public NSObject, public std::enable_shared_from_this<NSStatusBarButton> {
public:
    explicit NSStatusBarButton(NSStatusItem& item) : item_(item) {}

    std::shared_ptr<NSImage> image() const { return image_; }
    void setImage(std::shared_ptr<NSImage> image);
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& toolTip() const { return toolTip_; }
    void setToolTip(std::string tip) { toolTip_ = std::move(tip); }
    // `accessibilityTitle`: what a screen reader calls the item; the title unless one was set (an item that shows
    // only an image needs one).
    const std::string& accessibilityTitle() const { return accessibilityTitle_ ? *accessibilityTitle_ : title_; }
    void setAccessibilityTitle(std::optional<std::string> title) { accessibilityTitle_ = std::move(title); }
    SEL action() const { return action_; }
    void setAction(SEL action) { action_ = action; }
    std::shared_ptr<NSObject> target() const { return target_.lock(); }
    void setTarget(const std::shared_ptr<NSObject>& target) { target_ = target; }
    // `sendActionOn:`: the events that send the action; a left mouse up unless set.
    NSEventMask actionMask() const { return actionMask_; }
    void sendActionOn(NSEventMask mask) { actionMask_ = mask; }
    bool isHighlighted() const { return highlighted_; }
    void highlight(bool highlighted);
    // Sends the action as a click would.
    void performClick();

    std::shared_ptr<NSWindow> window() const;
    // In its window's coordinates.
    CGRect frame() const;

private:
    friend class NSStatusItem;
    friend class NSStatusBarWindow;
    void sendAction();

    NSStatusItem& item_;
    std::shared_ptr<NSImage> image_;
    std::string title_;
    std::string toolTip_;
    std::optional<std::string> accessibilityTitle_;
    SEL action_ = nullptr;
    std::weak_ptr<NSObject> target_;
    NSEventMask actionMask_ = NSEventMaskLeftMouseUp;
    bool highlighted_ = false;
    std::weak_ptr<NSWindow> lastWindow_;
};

// An item in the menu bar of every display, at the right, newer items to the left of older ones. A click on it
// in any menu bar sends its button's action or, when it has a menu, opens the menu under it on that display.
// Its windows are this program's, at the status level, made and removed as displays come and go. Main thread
// only.
class NSStatusItem : public NSObject, public std::enable_shared_from_this<NSStatusItem> {
public:
    explicit NSStatusItem(double length);
    ~NSStatusItem() override;

    std::shared_ptr<NSStatusBarButton> button() const { return button_; }
    std::shared_ptr<NSMenu> menu() const { return menu_; }
    void setMenu(std::shared_ptr<NSMenu> menu) { menu_ = std::move(menu); }
    double length() const { return length_; }
    void setLength(double length);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    const std::string& autosaveName() const { return autosaveName_; }
    void setAutosaveName(std::string name) { autosaveName_ = std::move(name); }

    // Its width in the menu bar: the length, or what the image and title need.
    double width() const;
    // One window per display's menu bar, in the order of the screens.
    std::vector<std::shared_ptr<NSWindow>> windows() const;

    // Lays the windows out again (displays changed, an item came or went, the button changed).
    void layout(double rightEdgeOffset);
    void removeWindows();

private:
    friend class NSStatusBarWindow;
    void handle(const NSEvent& event, const std::shared_ptr<NSWindow>& window);

    double length_;
    bool visible_ = true;
    std::string autosaveName_;
    std::shared_ptr<NSStatusBarButton> button_;
    std::shared_ptr<NSMenu> menu_;
    // By display number.
    std::vector<std::pair<std::uint32_t, std::shared_ptr<NSWindow>>> windows_;
};

// One status item's window in one display's menu bar.
class NSStatusBarWindow final : public NSPanel {
public:
    NSStatusBarWindow(const std::shared_ptr<NSStatusItem>& item, CGRect frame);
    std::shared_ptr<NSStatusItem> statusItem() const { return item_.lock(); }
    void sendEvent(const NSEvent& event) override;

private:
    std::weak_ptr<NSStatusItem> item_;
};

// The menu bar's status area: the process's status items, laid out again whenever the displays change.
class NSStatusBar {
public:
    static NSStatusBar& systemStatusBar();

    std::shared_ptr<NSStatusItem> statusItemWithLength(double length);
    void removeStatusItem(const std::shared_ptr<NSStatusItem>& item);
    // The menu bar's height on the main screen.
    double thickness() const;
    std::vector<std::shared_ptr<NSStatusItem>> statusItems() const;

    // Lays every item out again.
    void layout();

private:
    NSStatusBar() = default;
    void observeScreens();

    std::vector<std::shared_ptr<NSStatusItem>> items_;
    std::optional<Foundation::NotificationCenter::ObserverToken> screensObserver_;
};
