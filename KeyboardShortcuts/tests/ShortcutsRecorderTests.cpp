#include "KeyboardShortcuts/EventTaps/CGEventShortcutHandler.hpp"
#include "KeyboardShortcuts/Views/ShortcutsNameRecorder.hpp"
#include "KeyboardShortcuts/Views/ShortcutsRecorder.hpp"
#include "KeyboardShortcuts/tests/ShortcutViewTestSupport.hpp"
#include "Platform/Carbon/HIToolbox.hpp"

#include <QLineEdit>

namespace ShortcutsRecorderTests {

using namespace KeyboardShortcuts;
using namespace ShortcutViewTestSupport;
using Concurrency::Task;

// Keys by virtual key code.
constexpr std::uint16_t keyA = 0, keyK = 40, keyO = 31, keyR = 15, keyS = 1, keyX = 7, keyP = 35, keyTab = 48,
                        keySpace = 49, keyDelete = 51, keyEscape = 53, keyForwardDelete = 117, keyLeft = 123,
                        keyF5 = 96, keyF12 = 111, keySection = 10;

Shortcut shortcutOf(std::uint16_t keyCode, NSEventModifierFlags flags) {
    return Shortcut::make(Key{keyCode}, flags);
}

// A recorder over a value of the test's, counting what it hears.
struct RecorderUnderTest {
    std::shared_ptr<std::optional<Shortcut>> value = std::make_shared<std::optional<Shortcut>>();
    std::vector<std::optional<Shortcut>> changes;
    std::vector<Shortcut> ruleCalls;
    std::optional<std::string> ruleMessage;
    ShortcutsRecorder* view = nullptr;

    ShortcutsRecorder* make(std::optional<Name> name = std::nullopt, bool storedCheck = true) {
        view = new ShortcutsRecorder(
            SwiftUI::Binding<std::optional<Shortcut>>::stored(value), std::move(name), true, true, storedCheck,
            [this](const Shortcut& candidate) {
                ruleCalls.push_back(candidate);
                return ruleMessage;
            },
            [this](const std::optional<Shortcut>& shortcut) { changes.push_back(shortcut); });
        return view;
    }
};

class ShortcutsRecorderTest : public ShortcutViewTest {
protected:
    ~ShortcutsRecorderTest() override { machine->keyboard().setExtraSymbolicHotKeyEntries({}); }

    // Makes a shortcut one of the system's.
    void reserveForSystem(const Shortcut& shortcut) {
        auto entries = machine->keyboard().extraSymbolicHotKeyEntries();
        entries.push_back(CFValue(CFValue::Dictionary{{kHISymbolicHotKeyCode, CFValue(shortcut.carbonKeyCode)},
                                                      {kHISymbolicHotKeyModifiers, CFValue(shortcut.carbonModifiers)},
                                                      {kHISymbolicHotKeyEnabled, CFValue(true)}}));
        machine->keyboard().setExtraSymbolicHotKeyEntries(entries);
    }
    // Records one key typed with a click on the recorder first.
    Task<void> record(RecorderUnderTest& recorder, std::uint16_t keyCode, std::uint64_t flags = 0) {
        // A warning still shown is dismissed first: its sheet keeps clicks off the window.
        for (const auto& request : presenter->alerts()) {
            if (request.alert->isShown()) {
                for (const auto& button : request.alert->buttons()) {
                    if (button->title() == "Cancel") {
                        button->performClick();
                    }
                }
            }
        }
        co_await settle();
        co_await click(*recorder.view->recordButton());
        EXPECT_TRUE(recorder.view->isRecording());
        co_await type(keyCode, flags);
    }
};

TEST_F(ShortcutsRecorderTest, KeysTypedWhileRecording) {
    const auto start = shortcutOf(keyK, NSEventModifierFlagCommand | NSEventModifierFlagOption);
    struct Case {
        const char* name;
        std::uint16_t keyCode;
        std::uint64_t flags;
        bool stillRecording;
        int beeps;
        std::optional<std::optional<Shortcut>> change; // the one `onChange` heard, if any
    };
    const std::optional<Shortcut> cleared;
    const Case cases[] = {
        {"Tab ends", keyTab, 0, false, 0, std::nullopt},
        {"Shift-Tab beeps", keyTab, heldShift, true, 1, std::nullopt},
        {"Delete clears", keyDelete, 0, false, 0, cleared},
        {"Forward Delete clears", keyForwardDelete, 0, false, 0, cleared},
        {"Backspace clears", keySection, 0, false, 0, cleared},
        {"Command-Delete records", keyDelete, heldCommand, false, 0, shortcutOf(keyDelete, NSEventModifierFlagCommand)},
        {"Escape cancels", keyEscape, 0, false, 0, std::nullopt},
        {"Command-Escape records", keyEscape, heldCommand, false, 0, shortcutOf(keyEscape, NSEventModifierFlagCommand)},
        {"a letter beeps", keyA, 0, true, 1, std::nullopt},
        {"a shifted letter beeps", keyA, heldShift, true, 1, std::nullopt},
        {"Space beeps", keySpace, 0, true, 1, std::nullopt},
        {"an arrow beeps", keyLeft, 0, true, 1, std::nullopt},
        {"F5 is accepted", keyF5, 0, false, 0, shortcutOf(keyF5, 0)},
        {"Shift-F5 is accepted", keyF5, heldShift, false, 0, shortcutOf(keyF5, NSEventModifierFlagShift)},
        {"the current shortcut ends without a change", keyK, heldCommand | heldOption, false, 0, std::nullopt},
    };
    run([&]() -> Task<void> {
        // A key that gives a backspace character.
        machine->keyboard().setKeyText(keySection, u"\b");
        RecorderUnderTest recorder;
        recorder.make();
        auto* field = new QLineEdit();
        co_await show(recorder.view, field);
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            *recorder.value = start;
            recorder.view->reload();
            recorder.changes.clear();
            auto beeps = machine->beepCount();
            co_await record(recorder, test.keyCode, test.flags);

            EXPECT_EQ(recorder.view->isRecording(), test.stillRecording);
            EXPECT_EQ(isRecordingShortcut(), test.stillRecording);
            EXPECT_EQ(machine->beepCount() - beeps, test.beeps);
            if (test.change) {
                EXPECT_EQ(recorder.changes, std::vector<std::optional<Shortcut>>{*test.change});
                EXPECT_EQ(*recorder.value, *test.change);
            } else {
                EXPECT_TRUE(recorder.changes.empty());
                EXPECT_EQ(*recorder.value, start);
            }
            if (test.keyCode == keyTab && test.flags == 0) {
                EXPECT_TRUE(field->hasFocus()) << "Tab moves the focus on";
            }
            recorder.view->endRecording();
        }
        EXPECT_TRUE(presenter->alerts().empty());
    });
}

TEST_F(ShortcutsRecorderTest, TheChecksRunInOrderMenuSystemStoredNamesThenTheCallersRule) {
    run([&]() -> Task<void> {
        auto menu = NSMenu::initWithTitle("Main");
        auto open = NSMenuItem::initWithTitle("Open", nullptr, "o");
        open->setKeyEquivalentModifierMask(NSEventModifierFlagCommand);
        menu->addItem(open);
        NSApplication::shared().setMainMenu(menu);
        auto systemKey = shortcutOf(keyK, NSEventModifierFlagCommand | NSEventModifierFlagShift);
        reserveForSystem(systemKey);
        reserveForSystem(shortcutOf(keyF12, 0));
        Name own("stash", "Stash", shortcutOf(keyS, NSEventModifierFlagCommand | NSEventModifierFlagOption));
        Name resume("resume", "Resume", shortcutOf(keyR, NSEventModifierFlagCommand | NSEventModifierFlagOption));
        setDisabled(true, resume);
        Name profile("profile", "Profile", shortcutOf(keyP, NSEventModifierFlagCommand | NSEventModifierFlagOption));

        RecorderUnderTest recorder;
        recorder.make(own);
        co_await show(recorder.view);

        // The menu names its item; the caller's rule is never asked.
        co_await record(recorder, keyO, heldCommand);
        EXPECT_EQ(alertTexts().back(), "Warning: This keyboard shortcut cannot be used as it's already used by the "
                                       "\"Open\" menu item.");
        EXPECT_EQ(presenter->alerts().back().sheetParent, window);
        EXPECT_TRUE(recorder.ruleCalls.empty());
        EXPECT_FALSE(recorder.view->isRecording());

        // The system's: "Cancel" stores nothing, "Use Anyway" stores it.
        presenter->answerNextAlertWithButton("Cancel");
        co_await record(recorder, keyK, heldCommand | heldShift);
        EXPECT_EQ(presenter->alerts().back().alert->messageText(), "Keyboard Shortcut Conflict");
        EXPECT_EQ(*recorder.value, std::nullopt);
        EXPECT_EQ(recorder.view->pendingShortcut(), std::nullopt);
        presenter->answerNextAlertWithButton("Use Anyway");
        co_await record(recorder, keyK, heldCommand | heldShift);
        EXPECT_EQ(*recorder.value, systemKey);
        EXPECT_EQ(recorder.changes, std::vector<std::optional<Shortcut>>{systemKey});
        // F12 alone is never the system's.
        auto alerts = presenter->alerts().size();
        co_await record(recorder, keyF12);
        EXPECT_EQ(*recorder.value, shortcutOf(keyF12, 0));
        EXPECT_EQ(presenter->alerts().size(), alerts);

        // The own name and a disabled name are no conflict; an enabled one is.
        co_await record(recorder, keyS, heldCommand | heldOption);
        EXPECT_EQ(*recorder.value, *own.defaultShortcut);
        co_await record(recorder, keyR, heldCommand | heldOption);
        EXPECT_EQ(*recorder.value, *resume.defaultShortcut);
        co_await record(recorder, keyP, heldCommand | heldOption);
        EXPECT_EQ(alertTexts().back(), "Warning: This keyboard shortcut is already used by \"Profile\".");
        EXPECT_EQ(*recorder.value, *resume.defaultShortcut);

        // The rule runs last, and its text is shown as given.
        recorder.ruleMessage = "Pick another key, please.";
        recorder.ruleCalls.clear();
        co_await record(recorder, keyX, heldCommand | heldOption);
        EXPECT_EQ(recorder.ruleCalls, std::vector<Shortcut>{shortcutOf(keyX, NSEventModifierFlagCommand | NSEventModifierFlagOption)});
        EXPECT_EQ(alertTexts().back(), "Warning: Pick another key, please.");
        EXPECT_EQ(*recorder.value, *resume.defaultShortcut);
        EXPECT_EQ(presenter->alerts().back().alert->buttons().size(), 1u);
    });
}

TEST_F(ShortcutsRecorderTest, UseAnywayStillRunsTheStoredNamesAndTheRule) {
    run([&]() -> Task<void> {
        auto systemKey = shortcutOf(keyK, NSEventModifierFlagCommand | NSEventModifierFlagShift);
        reserveForSystem(systemKey);
        Name stash("stash", "Stash", systemKey);
        RecorderUnderTest recorder;
        recorder.make();
        co_await show(recorder.view);

        presenter->answerNextAlertWithButton("Use Anyway");
        co_await record(recorder, keyK, heldCommand | heldShift);
        co_await settle();
        EXPECT_EQ(alertTexts(), (std::vector<std::string>{
                                    "Keyboard Shortcut Conflict: This keyboard shortcut is already used by the system. "
                                    "You can customize shortcuts in System Settings > Keyboard > Keyboard Shortcuts.",
                                    "Warning: This keyboard shortcut is already used by \"Stash\"."}));
        EXPECT_EQ(*recorder.value, std::nullopt);
        EXPECT_TRUE(recorder.changes.empty());

        // The caller's rule too.
        setDisabled(true, stash);
        recorder.ruleMessage = "Used by a profile.";
        presenter->answerNextAlertWithButton("Use Anyway");
        co_await record(recorder, keyK, heldCommand | heldShift);
        co_await settle();
        EXPECT_EQ(alertTexts().back(), "Warning: Used by a profile.");
        EXPECT_EQ(*recorder.value, std::nullopt);
    });
}

TEST_F(ShortcutsRecorderTest, OnlyOneRecorderRecordsAndOnlyItClearsTheFlag) {
    run([&]() -> Task<void> {
        RecorderUnderTest first;
        RecorderUnderTest second;
        first.make();
        second.make();
        co_await show(first.view, second.view);

        co_await click(*first.view->recordButton());
        co_await click(*second.view->recordButton());
        EXPECT_FALSE(first.view->isRecording()) << "starting the second ends the first";
        EXPECT_TRUE(second.view->isRecording());
        first.view->endRecording();
        EXPECT_TRUE(isRecordingShortcut()) << "the first no longer owns the flag";
        co_await type(keyF5);
        EXPECT_EQ(*second.value, shortcutOf(keyF5, 0));
        EXPECT_EQ(*first.value, std::nullopt) << "the first one's monitor is gone";
        EXPECT_FALSE(isRecordingShortcut());

        // Another window of ours taking key status ends the recording.
        co_await click(*first.view->recordButton());
        auto other = NSWindow::make(CGRectMake(200, 200, 200, 100), NSWindowStyleMaskTitled);
        other->makeKeyAndOrderFront();
        co_await settle();
        EXPECT_FALSE(first.view->isRecording());
        EXPECT_FALSE(isRecordingShortcut());
        other->close();

        // So does this program resigning active.
        window->makeKeyAndOrderFront();
        co_await settle();
        co_await click(*first.view->recordButton());
        EXPECT_TRUE(isRecordingShortcut());
        machine->activateApplication(editorPID());
        co_await settle();
        EXPECT_FALSE(first.view->isRecording());
        EXPECT_FALSE(isRecordingShortcut());

        // And so does leaving the view.
        NSApplication::shared().activate();
        window->makeKeyAndOrderFront();
        co_await settle();
        co_await click(*first.view->recordButton());
        EXPECT_TRUE(first.view->isRecording());
        first.view->hide();
        EXPECT_FALSE(isRecordingShortcut());
    });
}

TEST_F(ShortcutsRecorderTest, AGlobalShortcutTypedWhileRecordingIsRecordedNotRun) {
    run([&]() -> Task<void> {
        auto global = shortcutOf(keyS, NSEventModifierFlagCommand | NSEventModifierFlagOption);
        Name stash("stash", "Stash", global);
        int runs = 0;
        auto handler = CGEventShortcutHandler::make(stash, false, [&runs] { ++runs; });
        RecorderUnderTest recorder;
        recorder.make(std::nullopt, false);
        co_await show(recorder.view);
        co_await Concurrency::sleep(Concurrency::seconds(1));

        co_await record(recorder, keyS, heldCommand | heldOption);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_await settle();
        EXPECT_EQ(*recorder.value, global);
        EXPECT_EQ(runs, 0);

        co_await type(keyS, heldCommand | heldOption);
        co_await Concurrency::sleep(Concurrency::seconds(1));
        co_await settle();
        EXPECT_EQ(runs, 1);
        handler.reset();
        co_await Concurrency::sleep(Concurrency::seconds(1));
    });
}

TEST_F(ShortcutsRecorderTest, TheClearButtonClearsAndPNGsOfIdleRecordingAndSet) {
    run([&]() -> Task<void> {
        RecorderUnderTest recorder;
        recorder.make();
        co_await show(recorder.view);
        EXPECT_EQ(recorder.view->recordButton()->text(), QStringLiteral("Record Shortcut"));
        EXPECT_TRUE(NSWindowWritePNG(*window, 2, pngPath("ShortcutsRecorder-idle")));
        co_await click(*recorder.view->recordButton());
        EXPECT_EQ(recorder.view->recordButton()->text(), QStringLiteral("Press Shortcut"));
        EXPECT_TRUE(recorder.view->recordButton()->isTintedForRecording());
        EXPECT_TRUE(NSWindowWritePNG(*window, 2, pngPath("ShortcutsRecorder-recording")));
        co_await type(keyK, heldCommand | heldOption);
        EXPECT_EQ(recorder.view->recordButton()->text(), QString::fromStdString(recorder.value->value().description()));
        EXPECT_TRUE(recorder.view->recordButton()->isPrimary());
        auto* clear = recorder.view->recordButton()->clearButton();
        EXPECT_TRUE(clear->isVisible());
        EXPECT_TRUE(NSWindowWritePNG(*window, 2, pngPath("ShortcutsRecorder-set")));

        co_await click(*clear);
        EXPECT_EQ(*recorder.value, std::nullopt);
        EXPECT_EQ(recorder.changes.back(), std::nullopt);
        EXPECT_FALSE(recorder.view->isRecording());
        EXPECT_FALSE(clear->isVisible());
    });
}

class ShortcutsNameRecorderTest : public ShortcutViewTest {};

TEST_F(ShortcutsNameRecorderTest, LoadsFollowsAndPersistsItsName) {
    run([&]() -> Task<void> {
        Name name("stash", "Stash");
        auto stored = shortcutOf(keyS, NSEventModifierFlagCommand | NSEventModifierFlagOption);
        storeShortcut(stored, name);
        std::vector<std::optional<Shortcut>> heard;
        auto* view = new ShortcutsNameRecorder("Stash shortcut", name,
                                               [&heard](const std::optional<Shortcut>& shortcut) { heard.push_back(shortcut); });
        EXPECT_EQ(view->shortcut(), std::nullopt) << "nothing until shown";
        co_await show(view);
        EXPECT_EQ(view->shortcut(), stored);
        EXPECT_EQ(view->recorder()->recordButton()->text(), QString::fromStdString(stored.description()));

        // Changes elsewhere to the same name are followed; a name differing only in display name is not.
        auto changed = shortcutOf(keyX, NSEventModifierFlagCommand | NSEventModifierFlagOption);
        storeShortcut(changed, name);
        EXPECT_EQ(view->shortcut(), changed);
        storeShortcut(shortcutOf(keyA, NSEventModifierFlagCommand), Name::listed("stash", "Another Stash"));
        EXPECT_EQ(view->shortcut(), changed);

        // What the user picks goes to the registry, then to the caller.
        co_await click(*view->recorder()->recordButton());
        co_await type(keyF5);
        EXPECT_EQ(storedShortcut(name), shortcutOf(keyF5, 0));
        EXPECT_EQ(heard, std::vector<std::optional<Shortcut>>{shortcutOf(keyF5, 0)});

        EXPECT_DOUBLE_EQ(view->opacity(), 1.0);
        view->setEnabled(false);
        EXPECT_DOUBLE_EQ(view->opacity(), 0.8);
        view->setEnabled(true);
        EXPECT_DOUBLE_EQ(view->opacity(), 1.0);
    });
}

} // namespace ShortcutsRecorderTests
