#include "Platform/AppKit/NSMenuItem.hpp"

#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"

#include <utility>

std::shared_ptr<NSMenuItem> NSMenuItem::initWithTitle(std::string title, SEL action, std::string keyEquivalent) {
    auto item = std::make_shared<NSMenuItem>();
    item->title_ = std::move(title);
    item->action_ = action;
    item->keyEquivalent_ = std::move(keyEquivalent);
    return item;
}

std::string NSMenuItem::title() const {
    std::lock_guard lock(mutex_);
    return title_;
}

void NSMenuItem::setTitle(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
}

std::string NSMenuItem::keyEquivalent() const {
    std::lock_guard lock(mutex_);
    return keyEquivalent_;
}

void NSMenuItem::setKeyEquivalent(std::string keyEquivalent) {
    std::lock_guard lock(mutex_);
    keyEquivalent_ = std::move(keyEquivalent);
}

SEL NSMenuItem::action() const {
    std::lock_guard lock(mutex_);
    return action_;
}

void NSMenuItem::setAction(SEL action) {
    std::lock_guard lock(mutex_);
    action_ = action;
}

std::shared_ptr<NSObject> NSMenuItem::target() const {
    std::lock_guard lock(mutex_);
    return target_.lock();
}

void NSMenuItem::setTarget(const std::shared_ptr<NSObject>& target) {
    std::lock_guard lock(mutex_);
    target_ = target;
}

bool NSMenuItem::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

void NSMenuItem::setEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    enabled_ = enabled;
}

std::int64_t NSMenuItem::tag() const {
    std::lock_guard lock(mutex_);
    return tag_;
}

void NSMenuItem::setTag(std::int64_t tag) {
    std::lock_guard lock(mutex_);
    tag_ = tag;
}

bool NSMenuItem::performAction() {
    SEL action;
    std::shared_ptr<NSObject> target;
    {
        std::lock_guard lock(mutex_);
        if (!enabled_) {
            return false;
        }
        action = action_;
        target = target_.lock();
    }
    return NSTargetAction::send(action, target, shared_from_this());
}

NSEventModifierFlags NSMenuItem::keyEquivalentModifierMask() const {
    std::lock_guard lock(mutex_);
    return keyEquivalentModifierMask_;
}

void NSMenuItem::setKeyEquivalentModifierMask(NSEventModifierFlags mask) {
    std::lock_guard lock(mutex_);
    keyEquivalentModifierMask_ = mask;
}

bool NSMenuItem::allowsAutomaticKeyEquivalentLocalization() const {
    std::lock_guard lock(mutex_);
    return allowsAutomaticKeyEquivalentLocalization_;
}

void NSMenuItem::setAllowsAutomaticKeyEquivalentLocalization(bool allows) {
    std::lock_guard lock(mutex_);
    allowsAutomaticKeyEquivalentLocalization_ = allows;
}

std::shared_ptr<NSMenu> NSMenuItem::submenu() const {
    std::lock_guard lock(mutex_);
    return submenu_;
}

void NSMenuItem::setSubmenu(std::shared_ptr<NSMenu> submenu) {
    std::shared_ptr<NSMenu> previous; // released after the lock
    std::lock_guard lock(mutex_);
    previous = std::exchange(submenu_, std::move(submenu));
}

bool NSMenuItem::hasSubmenu() const {
    std::lock_guard lock(mutex_);
    return submenu_ != nullptr;
}

std::shared_ptr<NSMenuItem> NSMenuItem::separatorItem() {
    auto item = std::make_shared<NSMenuItem>();
    item->separator_ = true;
    item->enabled_ = false;
    return item;
}

bool NSMenuItem::isSeparatorItem() const {
    std::lock_guard lock(mutex_);
    return separator_;
}

std::int64_t NSMenuItem::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void NSMenuItem::setState(std::int64_t state) {
    std::lock_guard lock(mutex_);
    state_ = state;
}

bool NSMenuItem::isHidden() const {
    std::lock_guard lock(mutex_);
    return hidden_;
}

void NSMenuItem::setHidden(bool hidden) {
    std::lock_guard lock(mutex_);
    hidden_ = hidden;
}

std::string NSMenuItem::imageName() const {
    std::lock_guard lock(mutex_);
    return imageName_;
}

void NSMenuItem::setImageName(std::string name) {
    std::lock_guard lock(mutex_);
    imageName_ = std::move(name);
}
