#include "Platform/AppKit/NSMenu.hpp"

#include <algorithm>

std::shared_ptr<NSMenu> NSMenu::initWithTitle(std::string title) {
    auto menu = std::make_shared<NSMenu>();
    menu->title_ = std::move(title);
    return menu;
}

std::string NSMenu::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

void NSMenu::setTitle(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
}

std::vector<std::shared_ptr<NSMenuItem>> NSMenu::itemArray() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::int64_t NSMenu::numberOfItems() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(items_.size());
}

std::shared_ptr<NSMenuItem> NSMenu::itemAtIndex(std::int64_t index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<std::int64_t>(items_.size())) {
        return nullptr;
    }
    return items_[static_cast<std::size_t>(index)];
}

void NSMenu::addItem(const std::shared_ptr<NSMenuItem>& item) {
    if (!item) {
        return;
    }
    std::lock_guard lock(mutex_);
    items_.push_back(item);
}

void NSMenu::insertItem(const std::shared_ptr<NSMenuItem>& item, std::int64_t index) {
    if (!item) {
        return;
    }
    std::lock_guard lock(mutex_);
    auto position = std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(items_.size()));
    items_.insert(items_.begin() + position, item);
}

void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item) {
    std::lock_guard lock(mutex_);
    std::erase(items_, item);
}

void NSMenu::removeAllItems() {
    std::vector<std::shared_ptr<NSMenuItem>> removed; // released after the lock
    std::lock_guard lock(mutex_);
    removed.swap(items_);
}

NSFont NSMenu::font() const {
    std::lock_guard lock(mutex_);
    return font_;
}

void NSMenu::setFont(NSFont font) {
    std::lock_guard lock(mutex_);
    font_ = font;
}

bool NSMenu::autoenablesItems() const {
    std::lock_guard lock(mutex_);
    return autoenablesItems_;
}

void NSMenu::setAutoenablesItems(bool autoenables) {
    std::lock_guard lock(mutex_);
    autoenablesItems_ = autoenables;
}

void NSMenu::setSubmenu(const std::shared_ptr<NSMenu>& menu, const std::shared_ptr<NSMenuItem>& item) {
    if (!item) {
        return;
    }
    if (menu) {
        std::lock_guard lock(menu->mutex_);
        menu->supermenu_ = weak_from_this();
    }
    item->setSubmenu(menu);
}

std::shared_ptr<NSMenu> NSMenu::supermenu() const {
    std::lock_guard lock(mutex_);
    return supermenu_.lock();
}
