/*
 * Exercises the panel that edits the note of a stored stash, from keys and buttons down to the
 * store. A typical test puts a stash into a store, shows the controller on it, settles, types into
 * the card or clicks a button, and then compares the store's note with the card's own text. Saving
 * and Escape both close the panel, but a save that fails must leave it open with the typed text.
 * The last test renders the card and checks its colours against blends worked out by hand.
 */
#include "Workspace/StashViews/StashEditNoteWindowController.hpp"
#include "Workspace/StashViews/StashNoteTextView.hpp"
#include "Workspace/tests/StashPanelsTesting.hpp"
#include "Workspace/tests/StashPictureTesting.hpp"

#include <QPushButton>

#include <cmath>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace StashEditNoteWindowControllerTests {

using namespace StashPanelsTesting;
using Workspace::StashEditNoteView;

// Adds to the stash Mac one controller and shortcuts to its card and to the store's note. The
// controller is handed a store at each `show`, which lets one test use a store that cannot write
// its file.
class StashEditNoteWindowController : public StashPanelMac {
protected:
    // Null when no panel is open or its content is not a hosted note card. Fetch it anew after
    // each `show`, because showing again replaces the card inside the same panel.
    StashEditNoteView* card() const {
        auto panel = controller->panel();
        auto* content = panel ? NSWindowContentView(*panel) : nullptr;
        auto* hosting = dynamic_cast<NSHostingView*>(content);
        return hosting ? dynamic_cast<StashEditNoteView*>(hosting->rootView()) : nullptr;
    }
    void putStash(const std::shared_ptr<WorkspaceStore>& on, std::string note) {
        on->setStashedWorkspace(StashedWorkspace{WorkspaceTesting::emptyProfile("Stash"), std::move(note),
                                                 Foundation::Date{7000}});
    }
    // The marker keeps a missing stash apart from a stash whose note is empty.
    std::string storedNote() const { return store->stashedWorkspace() ? store->stashedWorkspace()->note : "<none>"; }
    // Types into the card's note field and presses a key there.
    Task<void> typeInField(const std::string& text, std::uint16_t keyCode) {
        auto* field = card()->noteInput()->textView();
        field->setFocus();
        field->setPlainText(QString::fromStdString(text));
        // Replacing the text puts the caret back at the start, so without this step a typed
        // character would land in front of the text.
        field->moveCursor(QTextCursor::End);
        co_await type(keyCode);
    }

    std::shared_ptr<Workspace::StashEditNoteWindowController> controller =
        std::make_shared<Workspace::StashEditNoteWindowController>();
};

TEST_F(StashEditNoteWindowController, ReturnSavesTheTrimmedNoteAndEscapeClosesWithoutSaving) {
    run([&]() -> Task<void> {
        putStash(store, "old note");
        controller->show(store);
        auto panel = controller->panel();
        CO_ASSERT_TRUE(panel != nullptr);
        EXPECT_EQ(panel->identifier(), "Vantrel Workspace Stash Edit Note");
        EXPECT_EQ(panel->styleMask(), 128U);
        EXPECT_EQ(panel->level(), 3);
        EXPECT_EQ(panel->collectionBehavior(), 346U);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(card()->note(), "old note");
        co_await settle();
        EXPECT_TRUE(NSWindowWritePNG(*panel, 2, outputPath("stash-edit-note-light.png")));
        card()->setColorScheme(SwiftUI::ColorScheme::dark);
        EXPECT_TRUE(NSWindowWritePNG(*panel, 2, outputPath("stash-edit-note-dark.png")));

        // Escape in the field: closed, nothing saved.
        co_await typeInField("changed", 53);
        EXPECT_EQ(controller->panel(), nullptr);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(storedNote(), "old note");

        // Escape outside the field is the panel's cancel.
        controller->show(store);
        co_await settle();
        // Takes the focus out of the note field, so that the text view's own Escape handling can't
        // be what closes the panel.
        card()->cancelButton()->setFocus();
        co_await type(53);
        EXPECT_EQ(controller->panel(), nullptr);

        // Shift-Return breaks the line; Return saves trimmed, inner line breaks kept.
        controller->show(store);
        co_await settle();
        co_await typeInField("  first", 0); // then an "a"
        auto* field = card()->noteInput()->textView();
        // The caret must be at the end for the line break to follow "  firsta".
        field->moveCursor(QTextCursor::End);
        co_await type(36, NSEventModifierFlagShift);
        // A panel that is still open shows that Shift-Return did not submit.
        EXPECT_NE(controller->panel(), nullptr);
        field->insertPlainText(QStringLiteral("second \n\n"));
        co_await type(36);
        EXPECT_EQ(controller->panel(), nullptr);
        // The field held "  firsta\nsecond \n\n" when Return came. Trimming takes the two leading
        // blanks and the trailing blank with its line breaks, and leaves the break in the middle.
        EXPECT_EQ(storedNote(), "firsta\nsecond");
    });
}

TEST_F(StashEditNoteWindowController, TwoShowsLeaveOnePanelWithTheStoredNote) {
    run([&]() -> Task<void> {
        putStash(store, "kept");
        controller->show(store);
        auto panel = controller->panel();
        auto* first = card();
        // Never saved, so the second `show` must drop it and read the note from the store again.
        first->noteInput()->textView()->setPlainText(QStringLiteral("unsaved"));
        controller->show(store);
        co_await settle();
        EXPECT_EQ(controller->panel(), panel);
        EXPECT_NE(card(), first);
        EXPECT_EQ(card()->note(), "kept");
        controller->close();
        // Closing twice is allowed: the second call finds no panel and must do nothing.
        controller->close();
        EXPECT_EQ(controller->panel(), nullptr);
        co_await settle();

        // Without a stash there is nothing to edit.
        store->clearStash();
        controller->show(store);
        EXPECT_EQ(controller->panel(), nullptr);
    });
}

TEST_F(StashEditNoteWindowController, SavingAfterTheStashWentChangesNothingAndCloses) {
    run([&]() -> Task<void> {
        putStash(store, "note");
        controller->show(store);
        co_await settle();
        // The stash goes while its card is open, so the save below has nothing left to write to.
        // It must not bring a stash back, and the panel still closes.
        store->clearStash();
        card()->noteInput()->textView()->setPlainText(QStringLiteral("too late"));
        card()->saveButton()->click();
        co_await settle();
        EXPECT_EQ(controller->panel(), nullptr);
        EXPECT_FALSE(store->stashedWorkspace());
    });
}

TEST_F(StashEditNoteWindowController, AFailedSaveKeepsTheEditorOpenWithItsTextAndShowsTheError) {
    run([&]() -> Task<void> {
        // A stash file that cannot be written: the stash is only in memory.
        auto unwritable = makeStore(Foundation::URL::fileURLWithPath("/proc/self/no-such-folder/stash.json"));
        unwritable->applyStashedWorkspace(
            StashedWorkspace{WorkspaceTesting::emptyProfile("Stash"), "before", Foundation::Date{7000}});
        controller->show(unwritable);
        co_await settle();
        auto panel = controller->panel();
        // Return starts the save, which fails because the store's file lies in a folder that does
        // not exist.
        co_await typeInField("typed with care", 36);
        EXPECT_EQ(controller->panel(), panel);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(card()->note(), "typed with care");
        // The card's value and the text on screen are checked separately, as either could be reset
        // without the other.
        EXPECT_EQ(card()->noteInput()->textView()->string(), "typed with care");
        EXPECT_FALSE(card()->errorText().isEmpty());
        // The failed write must not leave the new note in memory either, or the store would show a
        // note that was never saved.
        EXPECT_EQ(unwritable->stashedWorkspace()->note, "before");
        // The failure left the panel open, so the test has to close it itself.
        controller->close();
        co_await settle();
    });
}

TEST_F(StashEditNoteWindowController, TheFieldTakesTheTextBackgroundOfTheAppearanceAndSaveIsProminentAmber) {
    using namespace StashPictureTesting;
    run([&]() -> Task<void> {
        putStash(store, "note");
        const QColor backdrop(128, 128, 128);
        // The text background (white, or the dark grey 30) at 0.85 light and 0.55 dark over the card.
        struct Case {
            const char* appearance;
            int textBackground;
            double opacity;
        };
        for (auto test : {Case{NSAppearanceNameAqua.c_str(), 255, 0.85}, Case{NSAppearanceNameDarkAqua.c_str(), 30, 0.55}}) {
            SCOPED_TRACE(test.appearance);
            // Set before `show`, so the card is built and drawn under the appearance being tested.
            NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(test.appearance));
            controller->show(store);
            co_await settle();
            auto* view = card();
            CO_ASSERT_TRUE(view != nullptr);
            const auto image = renderedOver(*view, backdrop);
            // Measures the note input's parent, whose area includes the painted background around
            // the text.
            const QRect field = rectIn(*view->noteInput()->parentWidget(), *view);
            // Sampled beside the field at the same height. The field is translucent, so what lies
            // under it must be known before its colour can be predicted.
            const QColor cardColour = image.pixelColor(8, field.center().y());
            // Blends one channel of the text background over the card. In the dark, a card channel
            // of 50 gives 30 * 0.55 + 50 * 0.45 = 39; in the light, 200 gives 255 * 0.85 + 200 *
            // 0.15 = 246.75, rounded to 247.
            auto over = [&](int channel) {
                return static_cast<int>(std::lround(test.textBackground * test.opacity + channel * (1 - test.opacity)));
            };
            const QColor expected(over(cardColour.red()), over(cardColour.green()), over(cardColour.blue()));
            const QColor inField = image.pixelColor(field.left() + 3, field.center().y());
            EXPECT_TRUE(near(inField, expected, 3))
                << inField.name().toStdString() << " on the card's " << cardColour.name().toStdString();

            const QRect save = rectIn(*view->saveButton(), *view);
            // Close to the left edge, so the sample falls on the button's fill and not on its
            // title.
            EXPECT_TRUE(near(image.pixelColor(save.left() + 4, save.center().y()), amber, 4))
                << image.pixelColor(save.left() + 4, save.center().y()).name().toStdString();
            // Amber has a blue channel of only 11, so a value of 235 or more inside the button
            // must come from the title's pixels.
            EXPECT_GE(brightestBlue(image, save.adjusted(6, 2, -6, -2)), 235) << "a white title";
            controller->close();
            co_await settle();
        }
        // The appearance belongs to the application and not to this fixture, so the light one is
        // put back for the tests that follow.
        NSApplication::setSystemAppearance(NSAppearance::appearanceNamed(NSAppearanceNameAqua));
    });
}

} // namespace StashEditNoteWindowControllerTests
