#pragma once

#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
    std::weak_ptr<NSMenu> supermenu_;
};
