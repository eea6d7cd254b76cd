/*
 * Drives two modifier pickers with simulated clicks and key presses in a real key window, then
 * compares their toggles with what was stored. The recorder edits a name's shortcut through the
 * registry: its toggles give the modifiers and its key button records the key. The selector edits
 * a set of flags through a binding. Test bodies are coroutines handed to run(), and each waits for
 * a click or key press to be handled before looking at the result.
 */
#include "KeyboardShortcuts/Views/ShortcutsModifierFlagsSelector.hpp"
#include "KeyboardShortcuts/Views/ShortcutsModifierRecorder.hpp"
#include "KeyboardShortcuts/tests/ShortcutViewTestSupport.hpp"

namespace ShortcutsModifierRecorderTests {

using namespace KeyboardShortcuts;
using namespace ShortcutViewTestSupport;
using Concurrency::Task;

constexpr std::uint16_t keyK = 40, keyB = 11, keyEscape = 53;
using Options = std::vector<ModifierOption>;

class ShortcutsModifierRecorderTest : public ShortcutViewTest {
protected:
    // The raw pointer is not deleted by the tests: show() puts the recorder in a layout, and its
    // parent widget then owns it by Qt's rules.
    ShortcutsModifierRecorder* makeRecorder(const Name& name, int limit) {
        return new ShortcutsModifierRecorder(name, limit,
                                             [this](const std::optional<Shortcut>& shortcut) { changes.push_back(shortcut); });
    }
    // Shortcuts passed to the recorder's callback, oldest first; an empty entry would report a
    // cleared shortcut.
    std::vector<std::optional<Shortcut>> changes;
};

TEST_F(ShortcutsModifierRecorderTest, TheLimitKeepsTheLatestModifiers) {
    struct Case {
        int limit;
        Options toggled;
        Options expected;
    };
    // With a limit of 2, switching on control as the third modifier drops command, the oldest. A
    // limit of 0 still leaves one modifier, so option replaces command. In the last case the
    // second click on shift turns it off again, which leaves fn without the limit of 3 being
    // reached.
    const Case cases[] = {
        {2, {ModifierOption::command, ModifierOption::option, ModifierOption::control},
         {ModifierOption::option, ModifierOption::control}},
        {0, {ModifierOption::command, ModifierOption::option}, {ModifierOption::option}},
        {3, {ModifierOption::shift, ModifierOption::fn, ModifierOption::shift}, {ModifierOption::fn}},
    };
    run([&]() -> Task<void> {
        for (const auto& test : cases) {
            SCOPED_TRACE(test.limit);
            Name name("modifiers", "Modifiers");
            auto* recorder = makeRecorder(name, test.limit);
            co_await show(recorder);
            for (auto option : test.toggled) {
                co_await click(*recorder->toggleButton(option));
            }
            EXPECT_EQ(recorder->selectedModifiers(), test.expected);
            EXPECT_FALSE(isDisabled(name));
            // show() makes a new window each round, so the old one is closed first. Resetting the
            // pointer keeps the fixture's destructor from closing the last one a second time.
            window->close();
            window.reset();
        }
    });
}

TEST_F(ShortcutsModifierRecorderTest, TurningTheLastModifierOffDisablesTheNameAndKeepsTheShortcut) {
    run([&]() -> Task<void> {
        Name name("modifiers", "Modifiers");
        auto commandK = Shortcut::make(Key{keyK}, NSEventModifierFlagCommand);
        // Stored before the recorder is made, which takes its initial toggles from the stored
        // shortcut.
        storeShortcut(commandK, name);
        auto* recorder = makeRecorder(name, 2);
        co_await show(recorder);
        EXPECT_EQ(recorder->selectedModifiers(), Options{ModifierOption::command});

        co_await click(*recorder->toggleButton(ModifierOption::command));
        EXPECT_TRUE(recorder->selectedModifiers().empty());
        EXPECT_TRUE(isDisabled(name));
        // The name is disabled and not cleared, so key K remains available for when a modifier is
        // chosen again.
        EXPECT_EQ(storedShortcut(name), commandK);
        // While disabled, the stored Command-K does not block other names from taking it.
        EXPECT_EQ(conflictingName(keyK, carbonCommand, std::nullopt), std::nullopt);

        // On again, the shortcut comes back with the new modifiers.
        co_await click(*recorder->toggleButton(ModifierOption::option));
        EXPECT_FALSE(isDisabled(name));
        // Just the key is taken from the stored shortcut: Command-K went in, and option, the
        // toggle now on, makes it Option-K.
        EXPECT_EQ(storedShortcut(name), Shortcut::make(Key{keyK}, NSEventModifierFlagOption));
        EXPECT_EQ(changes.back(), Shortcut::make(Key{keyK}, NSEventModifierFlagOption));
    });
}

TEST_F(ShortcutsModifierRecorderTest, AConflictRevertsTheToggles) {
    run([&]() -> Task<void> {
        Name other("other", "Other", Shortcut::make(Key{keyK}, NSEventModifierFlagOption));
        Name name("modifiers", "Modifiers", Shortcut::make(Key{keyK}, NSEventModifierFlagCommand));
        // The limit of 1 makes the click on option replace command. The result would be Option-K,
        // exactly the shortcut of "Other"; with a larger limit it would be Option-Command-K and no
        // conflict.
        auto* recorder = makeRecorder(name, 1);
        co_await show(recorder);
        co_await click(*recorder->toggleButton(ModifierOption::option));
        EXPECT_EQ(alertTexts(), std::vector<std::string>{"Warning: This keyboard shortcut is already used by \"Other\"."});
        // Both the selection and the buttons must go back, or the view would show modifiers that
        // were never stored.
        EXPECT_EQ(recorder->selectedModifiers(), Options{ModifierOption::command});
        EXPECT_TRUE(recorder->toggleButton(ModifierOption::command)->isChecked());
        EXPECT_FALSE(recorder->toggleButton(ModifierOption::option)->isChecked());
        // The default was seeded when name was constructed, so finding it here shows that the
        // refused change left the entry alone.
        EXPECT_EQ(storedShortcut(name), *name.defaultShortcut);
    });
}

TEST_F(ShortcutsModifierRecorderTest, RecordingTheKey) {
    run([&]() -> Task<void> {
        Name name("modifiers", "Modifiers");
        auto* recorder = makeRecorder(name, 2);
        co_await show(recorder);
        // No modifier and no shortcut: the key button cannot be used.
        EXPECT_FALSE(recorder->keyButton()->isEnabled());
        EXPECT_DOUBLE_EQ(recorder->keyButtonOpacity(), 0.65);
        EXPECT_TRUE(NSWindowWritePNG(*window, 2, pngPath("ShortcutsModifierRecorder-empty")));
        auto beeps = machine->beepCount();
        // Called directly because the disabled button cannot start it. The recorder refuses by
        // itself and beeps once, which is counted from the value read just before.
        recorder->beginRecording();
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(machine->beepCount(), beeps + 1);

        // A held Shift is ignored: the toggles give the modifiers.
        co_await click(*recorder->toggleButton(ModifierOption::command));
        EXPECT_TRUE(recorder->keyButton()->isEnabled());
        co_await click(*recorder->keyButton());
        EXPECT_TRUE(recorder->isRecording());
        // The toggles are dimmed and locked while a key is awaited, so the modifiers cannot change
        // halfway through a recording.
        EXPECT_DOUBLE_EQ(recorder->toggleRowOpacity(), 0.75);
        EXPECT_FALSE(recorder->toggleButton(ModifierOption::option)->isEnabled());
        co_await type(keyK, heldShift);
        EXPECT_FALSE(recorder->isRecording());
        // The process-wide flag has to be off again too, not just the recorder's own state.
        EXPECT_FALSE(isRecordingShortcut());
        auto commandK = Shortcut::make(Key{keyK}, NSEventModifierFlagCommand);
        EXPECT_EQ(storedShortcut(name), commandK);
        // A single change, although Command was switched on earlier: with no key yet there was no
        // shortcut to report.
        EXPECT_EQ(changes, std::vector<std::optional<Shortcut>>{commandK});
        EXPECT_EQ(recorder->keyButton()->text(), QStringLiteral("K"));
        EXPECT_TRUE(NSWindowWritePNG(*window, 2, pngPath("ShortcutsModifierRecorder-set")));

        // Command-Escape cancels rather than recording.
        co_await click(*recorder->keyButton());
        co_await type(keyEscape, heldCommand);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(storedShortcut(name), commandK);
        EXPECT_EQ(changes.size(), 1u);

        // With every toggle off, recording keeps the stored modifiers and the name stays disabled.
        co_await click(*recorder->toggleButton(ModifierOption::command));
        EXPECT_TRUE(isDisabled(name));
        // The key button works without any toggle on because a shortcut is already stored; at the
        // start of the test there was neither.
        co_await click(*recorder->keyButton());
        co_await type(keyB, 0);
        // The new key B is joined with Command from the stored Command-K, as the toggles have
        // nothing to offer.
        EXPECT_EQ(storedShortcut(name), Shortcut::make(Key{keyB}, NSEventModifierFlagCommand));
        EXPECT_TRUE(isDisabled(name));
    });
}

class ShortcutsModifierFlagsSelectorTest : public ShortcutViewTest {};

TEST_F(ShortcutsModifierFlagsSelectorTest, LimitsAndWritesBack) {
    run([&]() -> Task<void> {
        // The binding and the test share this value, so clicks can be read from it and outside
        // changes written to it.
        auto unlimited = std::make_shared<ShortcutsModifierFlags>();
        // Here 0 means no limit, unlike the recorder, where a limit of 0 still keeps one modifier.
        auto* all = new ShortcutsModifierFlagsSelector(SwiftUI::Binding<ShortcutsModifierFlags>::stored(unlimited), 0);
        auto limitedValue = std::make_shared<ShortcutsModifierFlags>();
        auto* limited =
            new ShortcutsModifierFlagsSelector(SwiftUI::Binding<ShortcutsModifierFlags>::stored(limitedValue), 2);
        co_await show(all, limited);
        for (const auto& flag : ShortcutsModifierFlags::displayOrder()) {
            co_await click(*all->toggleButton(flag));
        }
        // Five single bits, 1 + 2 + 4 + 8 + 16, so all the flags are on.
        EXPECT_EQ(unlimited->rawValue, 31u);
        EXPECT_EQ(all->selectedModifiers().size(), 5u);

        // Four flags written from outside with a limit of 2: the last two in display order stay.
        *limitedValue = ShortcutsModifierFlags::control | ShortcutsModifierFlags::option |
                        ShortcutsModifierFlags::shift | ShortcutsModifierFlags::command;
        // The value was changed without going through the view, so the view is told here. It cuts
        // the set to its limit and writes the shorter set back through the binding.
        limited->flagsDidChange();
        EXPECT_EQ(*limitedValue, ShortcutsModifierFlags::shift | ShortcutsModifierFlags::command);
        EXPECT_EQ(limited->selectedModifiers(),
                  (std::vector<ShortcutsModifierFlags>{ShortcutsModifierFlags::shift, ShortcutsModifierFlags::command}));
        EXPECT_TRUE(limited->toggleButton(ShortcutsModifierFlags::command)->isChecked());
        EXPECT_FALSE(limited->toggleButton(ShortcutsModifierFlags::control)->isChecked());
        // Shift and command already fill the limit of 2, so adding function pushes out shift, the
        // earlier of the two.
        co_await click(*limited->toggleButton(ShortcutsModifierFlags::function));
        EXPECT_EQ(*limitedValue, ShortcutsModifierFlags::command | ShortcutsModifierFlags::function);
    });
}

} // namespace ShortcutsModifierRecorderTests
