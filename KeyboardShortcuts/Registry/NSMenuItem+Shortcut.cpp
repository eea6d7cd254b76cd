/*
 * Shows shortcuts on menu items and keeps a bound item up to date with its name's stored shortcut.
 * Binding shows the stored value at once, subscribes to the change notification and attaches the
 * subscription to the item. Replacing or removing that attachment releases the observer, which
 * ends the subscription.
 */
#include "KeyboardShortcuts/Registry/NSMenuItem+Shortcut.hpp"

#include "KeyboardShortcuts/Model/NSEventModifierFlags+Carbon.hpp"
#include "KeyboardShortcuts/Model/ObjectAssociation.hpp"
#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

namespace KeyboardShortcuts {

namespace {

// A bound item's observer of shortcut changes; it leaves the notification center when released.
class ShortcutObserver {
public:
    explicit ShortcutObserver(Foundation::NotificationCenter::ObserverToken token) : token_(token) {}
    ~ShortcutObserver() { Foundation::NotificationCenter::defaultCenter().removeObserver(token_); }
    // A copy would remove the same token a second time, so the observer is only shared by pointer.
    ShortcutObserver(const ShortcutObserver&) = delete;
    ShortcutObserver& operator=(const ShortcutObserver&) = delete;

private:
    Foundation::NotificationCenter::ObserverToken token_;
};

// Associations are keyed by their own identity, so binding and unbinding must use this one
// instance to find the earlier observer.
const ObjectAssociation<std::shared_ptr<ShortcutObserver>>& observerAssociation() {
    static const auto* association =
        new ObjectAssociation<std::shared_ptr<ShortcutObserver>>(AssociationPolicy::retainNonatomic);
    return *association;
}

} // namespace

void showShortcut(NSMenuItem& item, const std::optional<Shortcut>& shortcut) {
    if (!shortcut) {
        item.setKeyEquivalent("");
        item.setKeyEquivalentModifierMask(0);
        item.setAllowsAutomaticKeyEquivalentLocalization(true);
        return;
    }
    // A keypad key has no equivalent, so the item gets an empty one while its modifier mask is
    // still set.
    item.setKeyEquivalent(shortcut->keyEquivalent().value_or(""));
    item.setKeyEquivalentModifierMask(eventModifierFlags(shortcut->carbonModifiers));
    // With localization on, AppKit may swap the key to suit the keyboard layout. It is off while a
    // recorded shortcut shows and on again once cleared.
    item.setAllowsAutomaticKeyEquivalentLocalization(false);
}

void showStoredShortcut(NSMenuItem& item, const Name& name) {
    showShortcut(item, storedShortcut(name));
}

void bindShortcut(const std::shared_ptr<NSMenuItem>& item, const std::optional<Name>& name) {
    if (!item) {
        return;
    }
    if (!name) {
        showShortcut(*item, std::nullopt);
        observerAssociation().set(*item, std::nullopt);
        return;
    }
    showStoredShortcut(*item, *name);
    // The subscription lasts as long as the item holds it, so a strong capture in the callback
    // would keep the item alive.
    std::weak_ptr<NSMenuItem> weakItem = item;
    auto token = Foundation::NotificationCenter::defaultCenter().addObserver(
        shortcutByNameDidChange, nullptr,
        [weakItem, bound = *name](const Foundation::Notification& notification) {
            const auto* changed = notification.objectForKey<Name>("name");
            if (!changed || *changed != bound) {
                return;
            }
            // Menu items are changed on the main thread. The item may be gone when the block runs,
            // hence the second lock, and the shortcut is read only then, so the latest stored
            // value shows.
            Foundation::DispatchQueue::main().async([weakItem, bound] {
                if (auto item = weakItem.lock()) {
                    showStoredShortcut(*item, bound);
                }
            });
        });
    // Takes the place of an earlier binding's observer, so the item stops following its former
    // name.
    observerAssociation().set(*item, std::make_shared<ShortcutObserver>(token));
}

} // namespace KeyboardShortcuts
