#pragma once

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class NSMenu;

// One item of a menu, as a model: its title, key equivalent, action and target. Menus draw items later; choosing
// an item is `performAction`, which sends the item's action to its target with the item as the sender.
class NSMenuItem : public NSObject, public std::enable_shared_from_this<NSMenuItem> {
public:
    // `initWithTitle:action:keyEquivalent:`; an empty key equivalent is none.
    static std::shared_ptr<NSMenuItem> initWithTitle(std::string title, SEL action, std::string keyEquivalent);

    std::string title() const;
    void setTitle(std::string title);
    std::string keyEquivalent() const;
    void setKeyEquivalent(std::string keyEquivalent);
    SEL action() const;
    void setAction(SEL action);
    // Held weakly, as the platform holds targets.
    std::shared_ptr<NSObject> target() const;
    void setTarget(const std::shared_ptr<NSObject>& target);
    bool isEnabled() const;
    void setEnabled(bool enabled);
    std::int64_t tag() const;
    void setTag(std::int64_t tag);

    // Choosing the item: false when it is disabled, has no action or target, or the target does not answer.
    bool performAction();

    NSMenuItem() = default;

private:
    mutable std::mutex mutex_;
    std::string title_;
    std::string keyEquivalent_;
    SEL action_ = nullptr;
    std::weak_ptr<NSObject> target_;
    bool enabled_ = true;
    std::int64_t tag_ = 0;

public:
    // The modifiers of the key equivalent; Command until set.
    NSEventModifierFlags keyEquivalentModifierMask() const;
    void setKeyEquivalentModifierMask(NSEventModifierFlags mask);
    // Whether the system may remap the key equivalent for the keyboard layout; on until set.
    bool allowsAutomaticKeyEquivalentLocalization() const;
    void setAllowsAutomaticKeyEquivalentLocalization(bool allows);
    std::shared_ptr<NSMenu> submenu() const;
    void setSubmenu(std::shared_ptr<NSMenu> submenu);
    bool hasSubmenu() const;

private:
    NSEventModifierFlags keyEquivalentModifierMask_ = NSEventModifierFlagCommand;
    bool allowsAutomaticKeyEquivalentLocalization_ = true;
    std::shared_ptr<NSMenu> submenu_;

public:
    // A line between groups of items; it has no action and cannot be chosen.
    static std::shared_ptr<NSMenuItem> separatorItem();
    bool isSeparatorItem() const;
    // The check mark: NSControlStateValueOff 0, On 1, Mixed -1.
    std::int64_t state() const;
    void setState(std::int64_t state);
    bool isHidden() const;
    void setHidden(bool hidden);
    // A system symbol or image name drawn before the title (the views look it up); empty for none.
    std::string imageName() const;
    void setImageName(std::string name);

private:
    bool separator_ = false;
    std::int64_t state_ = 0;
    bool hidden_ = false;
    std::string imageName_;
public:
    // MARK: Section headers and images

    // `sectionHeaderWithTitle:`: a title over the items after it; it has no action and cannot be chosen.
    static std::shared_ptr<NSMenuItem> sectionHeaderWithTitle(std::string title);
    bool isSectionHeader() const;
    // The image drawn before the title; null for none.
    std::shared_ptr<class NSImage> image() const;
    void setImage(std::shared_ptr<class NSImage> image);

private:
    bool sectionHeader_ = false;
    std::shared_ptr<class NSImage> image_;
};
