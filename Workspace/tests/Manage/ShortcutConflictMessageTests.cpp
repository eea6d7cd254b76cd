#include "Workspace/Manage/ShortcutConflictMessage.hpp"
#include "Workspace/tests/WorkspaceTestSupport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ShortcutConflictMessageTests {

using namespace WorkspaceTesting;
using KeyboardShortcuts::Shortcut;

constexpr std::int64_t command = 0x100;
constexpr std::int64_t option = 0x800;
// Caps Lock: stored shortcuts may carry it, key presses are never matched on it.
constexpr std::int64_t alphaLock = 0x400;

WorkspaceProfile withShortcut(const std::string& name, std::optional<Shortcut> shortcut) {
    auto profile = emptyProfile(name);
    profile.shortcut = shortcut;
    return profile;
}

TEST(ShortcutConflictMessage, TheFirstConflictInOrderIsTold) {
    const Shortcut key{1, command | option};
    const auto edited = withShortcut("Edited", key);
    const std::vector<WorkspaceProfile> stored = {edited, withShortcut("First", key), withShortcut("Second", key)};
    Workspace::WorkspaceStashConfiguration stash;
    stash.stashShortcut = key;
    stash.resumeShortcut = key;

    // The edited profile's own stored shortcut is never a conflict; the first other profile is named.
    EXPECT_EQ(Workspace::ShortcutConflictMessage::message(key, edited.id, stored, stash),
              "This shortcut is already used by First.");
    EXPECT_EQ(Workspace::ShortcutConflictMessage::message(key, edited.id, {edited}, stash),
              "This shortcut is already used by Stash All Desktops.");
    stash.stashShortcut.reset();
    EXPECT_EQ(Workspace::ShortcutConflictMessage::message(key, edited.id, {edited}, stash),
              "This shortcut is already used by Resume Stashed Workspace.");
    // With no stash shortcuts only profiles can conflict.
    EXPECT_EQ(Workspace::ShortcutConflictMessage::message(key, edited.id, {edited}, {}), std::nullopt);
    EXPECT_EQ(Workspace::ShortcutConflictMessage::message(Shortcut{2, command}, edited.id, stored, {}), std::nullopt);
}

TEST(ShortcutConflictMessage, ShortcutsAreComparedAsTheyAreMatched) {
    // Stored with Caps Lock, the other profile's shortcut fires on the same key press as the recorded one.
    const auto other = withShortcut("Locked", Shortcut{1, command | alphaLock});
    const auto edited = emptyProfile("Edited");
    EXPECT_EQ(Workspace::ShortcutConflictMessage::message(Shortcut{1, command}, edited.id, {other}, {}),
              "This shortcut is already used by Locked.");
    Workspace::WorkspaceStashConfiguration stash;
    stash.resumeShortcut = Shortcut{1, command};
    EXPECT_EQ(Workspace::ShortcutConflictMessage::message(Shortcut{1, command | alphaLock}, edited.id, {}, stash),
              "This shortcut is already used by Resume Stashed Workspace.");
    // A different matched modifier is a different key.
    EXPECT_EQ(Workspace::ShortcutConflictMessage::message(Shortcut{1, command | option}, edited.id, {other}, {}),
              std::nullopt);
}

} // namespace ShortcutConflictMessageTests
