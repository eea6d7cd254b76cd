#pragma once

#include "Platform/AppKit/NSFont.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class NSMenu;

// Hears a menu open and close (however it closes: a choice, a dismissal, `cancelTracking`). Main thread.
class NSMenuDelegate {
public:
    virtual ~NSMenuDelegate() = default;
    virtual void menuWillOpen(NSMenu& menu) { (void)menu; }
    virtual void menuDidClose(NSMenu& menu) { (void)menu; }
};

// A menu as a model: its title and items in order, each of which may open a submenu. The views that draw
// menus read this model.
class NSMenu : public NSObject, public std::enable_shared_from_this<NSMenu> {
public:
    static std::shared_ptr<NSMenu> initWithTitle(std::string title);

    std::string title() const;
    void setTitle(std::string title);

    std::vector<std::shared_ptr<NSMenuItem>> itemArray() const;
    std::int64_t numberOfItems() const;
    // Null outside 0 ..< numberOfItems.
    std::shared_ptr<NSMenuItem> itemAtIndex(std::int64_t index) const;
    void addItem(const std::shared_ptr<NSMenuItem>& item);
    // An index past the end appends.
    void insertItem(const std::shared_ptr<NSMenuItem>& item, std::int64_t index);
    void removeItem(const std::shared_ptr<NSMenuItem>& item);
    void removeAllItems();

    // The font its items are drawn in; the menu font until set.
    NSFont font() const;
    void setFont(NSFont font);

    // Whether items are enabled by whether their target answers their action; on until set.
    bool autoenablesItems() const;
    void setAutoenablesItems(bool autoenables);

    // Makes `menu` the submenu of `item` (which should be one of this menu's items).
    void setSubmenu(const std::shared_ptr<NSMenu>& menu, const std::shared_ptr<NSMenuItem>& item);
    // The menu this one is a submenu of, held weakly.
    std::shared_ptr<NSMenu> supermenu() const;

    NSMenu() = default;

private:
    mutable std::mutex mutex_;
    std::string title_;
    std::vector<std::shared_ptr<NSMenuItem>> items_;
    bool autoenablesItems_ = true;
    NSFont font_ = NSFont::menuFontOfSize(0);
    std::weak_ptr<NSMenu> supermenu_;

public:
    // MARK: Opening the menu (NSMenu+PopUp.cpp). Main thread only.

    // Opens the menu with its top-left corner at a point of the screen, through the process's presenter, and
    // performs the chosen item's action. Answers the chosen item, or null when the menu was dismissed.
    Concurrency::Task<std::shared_ptr<NSMenuItem>> popUpMenuAtScreenLocation(CGPoint location);
    // The same with the menu placed so that `item`'s row has its top-left corner at `location` (a pop-up button's
    // menu opens with the chosen item over the button, under the pointer, so highlighted: the arrow keys go on from
    // it); a null or foreign item puts the menu's corner there.
    Concurrency::Task<std::shared_ptr<NSMenuItem>> popUpMenuPositioningItem(std::shared_ptr<NSMenuItem> item,
                                                                             CGPoint location);
    // Between opening and the choice.
    bool isTracking() const { return tracking_; }
    // Chooses an item of the open menu (enabled, not a separator); false otherwise.
    bool chooseItem(const std::shared_ptr<NSMenuItem>& item);
    // Closes the open menu without a choice.
    void cancelTracking();
    // For presenters: waits for `chooseItem` or `cancelTracking`.
    Concurrency::Task<std::shared_ptr<NSMenuItem>> awaitChoice();

    // The item under the pointer while open.
    std::shared_ptr<NSMenuItem> highlightedItem() const { return highlighted_.lock(); }
    void setHighlightedItem(const std::shared_ptr<NSMenuItem>& item) { highlighted_ = item; }
    // The open menu's window, while it is open on the machine.
    std::shared_ptr<class NSPanel> trackingWindow() const { return trackingWindow_; }
    void setTrackingWindow(std::shared_ptr<class NSPanel> window) { trackingWindow_ = std::move(window); }

    // The rows of an open menu, in points from its top: what the views draw and where clicks land. An item's title
    // starts `itemTitleInset` from the menu's leading edge, after the column of check marks.
    static constexpr double itemHeight = 22;
    static constexpr double separatorHeight = 11;
    static constexpr double verticalPadding = 5;
    static constexpr double defaultMinimumWidth = 180;
    static constexpr double itemTitleInset = 26;
    static constexpr double cornerRadius = 6;
    // An open menu is at least this wide (and never narrower than `defaultMinimumWidth`); 0 until set.
    double minimumWidth() const { return minimumWidth_; }
    void setMinimumWidth(double width) { minimumWidth_ = width; }
    // The item rows that show (hidden items left out), each with its rectangle.
    std::vector<std::pair<std::shared_ptr<NSMenuItem>, CGRect>> itemRows(double width) const;
    CGSize size() const;
    // The item at a point of the open menu (top-left origin); null on a separator or outside.
    std::shared_ptr<NSMenuItem> itemAtPoint(CGPoint point) const;

private:
    Concurrency::Task<std::shared_ptr<NSMenuItem>> track(CGPoint location, std::shared_ptr<NSMenuItem> highlighted);

    bool tracking_ = false;
    std::optional<Concurrency::CheckedContinuation<std::shared_ptr<NSMenuItem>>> choice_;
    std::optional<std::shared_ptr<NSMenuItem>> earlyChoice_;
    std::weak_ptr<NSMenuItem> highlighted_;
    std::shared_ptr<class NSPanel> trackingWindow_;
    double minimumWidth_ = 0;

public:
    // MARK: Delegate
    // Held weakly.
    std::shared_ptr<NSMenuDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<NSMenuDelegate>& delegate) { delegate_ = delegate; }

private:
    std::weak_ptr<NSMenuDelegate> delegate_;
};
