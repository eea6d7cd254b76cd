/*
 * Checks the shortcut registry against the standard user defaults: entries are written by
 * constructing names and by the assign, store, restore and disable calls, then read back through
 * the registry or as raw keys. The defaults and the main actor's queue outlive a single test, so
 * the fixture clears the first and drains the second on both sides of each test. Change
 * notifications are collected from the default center as they are posted. A bound menu item is
 * examined before and after a drain, because its update is queued rather than made during the
 * assignment.
 */
#include "KeyboardShortcuts/Model/NSEventModifierFlags+Carbon.hpp"
#include "KeyboardShortcuts/Registry/NSMenuItem+Shortcut.hpp"
#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"
#include "KeyboardShortcuts/tests/ShortcutTestSupport.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

namespace ShortcutRegistryTests {

using namespace KeyboardShortcuts;
using ShortcutTestSupport::clearShortcutDefaults;

namespace {

// Carbon bits, not event flags: cmd is the 256 that appears in the stored JSON below.
constexpr std::int64_t cmd = carbonCommand;
constexpr std::int64_t shift = carbonShift;

// The registry's notifications as they are posted.
class Notifications {
public:
    // The callback captures this, so the object has to stay where it was built for as long as the
    // observer is registered.
    Notifications()
        : token_(Foundation::NotificationCenter::defaultCenter().addObserver(
              shortcutByNameDidChange, nullptr, [this](const Foundation::Notification& notification) {
                  // A notification without a name is recorded as "?", so the list comparison fails
                  // instead of a null pointer being followed.
                  const auto* name = notification.objectForKey<Name>("name");
                  names.push_back(name ? name->rawValue + "/" + name->displayName : "?");
                  objects.push_back(notification.object);
              })) {}
    // The destructor body runs before the vectors are destroyed, so the observer is gone before
    // the storage it writes to.
    ~Notifications() { Foundation::NotificationCenter::defaultCenter().removeObserver(token_); }

    std::vector<std::string> names;
    std::vector<const void*> objects;

private:
    // Declared last so that both vectors already exist when the initializer list registers the
    // observer that fills them.
    Foundation::NotificationCenter::ObserverToken token_;
};

class ShortcutRegistry : public ::testing::Test {
protected:
    // The drain comes first: work left over from an earlier test may still write defaults, and
    // clearing afterwards removes that too. The machine is already installed here, since members
    // are initialized before the body runs.
    ShortcutRegistry() {
        Concurrency::MainActor::shared().drain();
        clearShortcutDefaults();
    }
    // Clearing comes first here, so whatever it or the test queued on the main actor runs while
    // the machine is still installed.
    ~ShortcutRegistry() override {
        clearShortcutDefaults();
        Concurrency::MainActor::shared().drain();
    }

    Foundation::UserDefaults& defaults = Foundation::UserDefaults::standard();
    std::shared_ptr<Simulator::Machine> machine = Simulator::Machine::make();
    // Has to follow machine, which it is built from, and is therefore undone before this reference
    // to the machine goes.
    Simulator::Machine::Installation installation{machine};
};

} // namespace

TEST_F(ShortcutRegistry, AnEntryIsNothingAShortcutOrExplicitlyNone) {
    Name withDefault("stash", "Stash", Shortcut{1, cmd});
    // Constructing a name with a default writes that default at once, as a JSON string under the
    // prefixed key.
    EXPECT_EQ(defaults.stringForKey("KeyboardShortcuts_stash"),
              R"({"carbonKeyCode":1,"carbonModifiers":256})");
    // For a name with a default, clearing stores false instead of removing the key. The entry then
    // reads as no shortcut but still counts as stored, which keeps it apart from a slot never set.
    // restoreDefaults replaces the false with key 1 and modifiers 256 again.
    assignShortcut(std::nullopt, withDefault);
    EXPECT_EQ(defaults.objectForKey("KeyboardShortcuts_stash"), Foundation::PropertyListValue(false));
    EXPECT_EQ(storedShortcut(withDefault), std::nullopt);
    EXPECT_TRUE(hasStoredValue(withDefault));
    restoreDefaults({withDefault});
    EXPECT_EQ(storedShortcut(withDefault), (Shortcut{1, cmd}));

    Name plain("resume", "Resume");
    assignShortcut(Shortcut{2, shift}, plain);
    EXPECT_EQ(storedShortcut(plain), (Shortcut{2, shift}));
    // Without a default there is nothing to hold back, so clearing removes the entry altogether,
    // and so does restoring.
    assignShortcut(std::nullopt, plain);
    EXPECT_FALSE(hasStoredValue(plain));
    assignShortcut(Shortcut{2, shift}, plain);
    restoreDefaults({plain});
    EXPECT_FALSE(hasStoredValue(plain));

    // The disable flag is a thing of its own.
    setDisabled(true, plain);
    // Assigning a shortcut does not lift the flag, so a caller that wants the name active again
    // has to clear it separately.
    assignShortcut(Shortcut{3, cmd}, plain);
    EXPECT_TRUE(isDisabled(plain));
    EXPECT_EQ(storedShortcut(plain), (Shortcut{3, cmd}));
}

TEST_F(ShortcutRegistry, WhatCannotBeReadIsNoShortcutAndNeverConflicts) {
    Name name("broken", "Broken");
    // In turn: text that is not JSON, a number where a string is expected, an object without
    // modifiers, and modifiers given as a string.
    for (auto value :
         {Foundation::PropertyListValue("not json"), Foundation::PropertyListValue(std::int64_t{12}),
          Foundation::PropertyListValue(R"({"carbonKeyCode":12})"),
          Foundation::PropertyListValue(R"({"carbonKeyCode":12,"carbonModifiers":"256"})")}) {
        defaults.set(value, "KeyboardShortcuts_broken");
        EXPECT_EQ(storedShortcut(name), std::nullopt);
        // The last two values name key 12, the key asked about here, yet a partly readable entry
        // must not count as a match.
        EXPECT_EQ(conflictingName(12, cmd, std::nullopt), std::nullopt);
    }
}

TEST_F(ShortcutRegistry, StoredNamesAndConflicts) {
    Name profile("profile-1", "Office", Shortcut{18, cmd | shift});
    Name other("profile-2", "Home", Shortcut{19, cmd});
    Name disabled("profile-3", "Gym", Shortcut{20, cmd});
    setDisabled(true, disabled);
    // A shortcut without a display name is not a stored name.
    defaults.set(R"({"carbonKeyCode":21,"carbonModifiers":256})", "KeyboardShortcuts_orphan");

    auto names = storedNames();
    // Names compare by their default too, so the expected values are built with Name::listed,
    // which carries none. Comparing with profile itself would fail.
    EXPECT_EQ(names, (std::unordered_set<Name>{Name::listed("profile-1", "Office"),
                                               Name::listed("profile-2", "Home"),
                                               Name::listed("profile-3", "Gym")}));
    EXPECT_EQ(conflictingName(18, cmd | shift, std::nullopt), Name::listed("profile-1", "Office"));
    // The third argument leaves one name out of the search, so that a name does not conflict with
    // its own shortcut.
    EXPECT_EQ(conflictingName(18, cmd | shift, "profile-1"), std::nullopt);
    EXPECT_EQ(conflictingName(18, cmd, std::nullopt), std::nullopt); // modifiers compare exactly
    EXPECT_EQ(conflictingName(20, cmd, std::nullopt), std::nullopt); // disabled
    EXPECT_EQ(conflictingName(21, cmd, std::nullopt), std::nullopt); // not a stored name
}

TEST_F(ShortcutRegistry, EveryChangePostsOneNotificationWithTheName) {
    Name name("note", "Note", Shortcut{5, cmd});
    // Created after name, so nothing posted while its default was seeded can enter the counts.
    Notifications notifications;
    storeShortcut(Shortcut{6, cmd}, name);
    assignShortcut(Shortcut{7, cmd}, name);
    assignShortcut(std::nullopt, name);
    Name plain("plain", "Plain");
    assignShortcut(std::nullopt, plain); // nothing was stored: still announced
    setDisabled(true, name);             // not a change of the shortcut
    EXPECT_EQ(notifications.names,
              (std::vector<std::string>{"note/Note", "note/Note", "note/Note", "plain/Plain"}));
    EXPECT_EQ(notifications.objects, std::vector<const void*>(4, nullptr));

    // Restoring everything: every stored name loses its entry, one notification each.
    notifications.names.clear();
    // Gives plain an entry to lose. The name note needs none, because clearing it above left its
    // explicit false in place.
    assignShortcut(Shortcut{8, cmd}, plain);
    notifications.names.clear();
    restoreAllDefaults();
    // Stored names come as an unordered set, so the order of the notifications is not fixed.
    std::sort(notifications.names.begin(), notifications.names.end());
    EXPECT_EQ(notifications.names, (std::vector<std::string>{"note/Note", "plain/Plain"}));
    // The entry is gone even though this Name has a default: names listed from the defaults do not
    // know it, so nothing is written back.
    EXPECT_FALSE(hasStoredValue(name));
    EXPECT_FALSE(hasStoredValue(plain));
}

TEST_F(ShortcutRegistry, ABoundMenuItemFollowsItsNameOneMainQueueTurnLater) {
    Name name("menu", "Menu", Shortcut{12, cmd});
    auto item = NSMenuItem::initWithTitle("Restore", nullptr, "");
    bindShortcut(item, name);
    // Binding sets the item at once, without a drain. Key code 12 gives "q" on the simulated
    // keyboard, in lower case and with the modifiers kept in the mask.
    EXPECT_EQ(item->keyEquivalent(), "q");
    EXPECT_EQ(item->keyEquivalentModifierMask(), NSEventModifierFlagCommand);
    EXPECT_FALSE(item->allowsAutomaticKeyEquivalentLocalization());

    assignShortcut(Shortcut{36, cmd | shift}, name);
    // The assignment has already been stored, but the item keeps its old key until the main actor
    // runs.
    EXPECT_EQ(item->keyEquivalent(), "q");
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(item->keyEquivalent(), "\u21A9");
    EXPECT_EQ(item->keyEquivalentModifierMask(), NSEventModifierFlagCommand | NSEventModifierFlagShift);

    // Another name's change, or one with another display name, is not this item's.
    assignShortcut(Shortcut{0, cmd}, Name("menu", "Other name"));
    assignShortcut(Shortcut{0, cmd}, Name("other", "Other"));
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(item->keyEquivalent(), "\u21A9");

    bindShortcut(item, std::nullopt);
    EXPECT_EQ(item->keyEquivalent(), "");
    EXPECT_EQ(item->keyEquivalentModifierMask(), 0u);
    EXPECT_TRUE(item->allowsAutomaticKeyEquivalentLocalization());
    // Built with the same three fields as the name bound earlier. A differing name would be
    // ignored even by a bound item and would prove nothing about unbinding.
    assignShortcut(Shortcut{1, cmd}, Name("menu", "Menu", Shortcut{12, cmd}));
    Concurrency::MainActor::shared().drain();
    EXPECT_EQ(item->keyEquivalent(), "");

    // An item that goes while bound leaves nothing behind.
    auto shortLived = NSMenuItem::initWithTitle("Gone", nullptr, "");
    bindShortcut(shortLived, name);
    // No expectation follows: the assignment and the drain just have to run through after the
    // item's reference is dropped.
    shortLived.reset();
    assignShortcut(Shortcut{2, cmd}, name);
    Concurrency::MainActor::shared().drain();
}

TEST_F(ShortcutRegistry, RecordingIsOneFlagForTheProcess) {
    EXPECT_FALSE(isRecordingShortcut());
    setRecordingShortcut(true);
    EXPECT_TRUE(isRecordingShortcut());
    setRecordingShortcut(false);
    EXPECT_FALSE(isRecordingShortcut());
}

} // namespace ShortcutRegistryTests
