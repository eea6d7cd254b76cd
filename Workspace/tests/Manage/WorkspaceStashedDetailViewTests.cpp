/*
 * Tests the stashed workspace's page through a store, a view model and simulated input. The
 * fixture selects a stash, counts its changes and records the toolbars the page hands out; a test
 * picks the system version first and then calls openPage. Tests that depend on time run inside
 * onTheClock and move it with pause, the others call settle to let queued work finish. They cover
 * the layout before and from version 26, when a typed note reaches the disk, what the three
 * buttons do, and the drawn colours.
 */
#include "Workspace/Manage/Views/WorkspaceDetailFormView.hpp"
#include "Workspace/Manage/Views/WorkspaceStashedDetailView.hpp"
#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Stash/StashTimeFormatter.hpp"
#include "Workspace/tests/ControllerTesting.hpp"
#include "Workspace/StashViews/StashToolbarButton.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorViewTesting.hpp"
#include "Workspace/tests/StashPictureTesting.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include "Platform/AppKit/NSApplicationDelegate.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>
#include <filesystem>

namespace WorkspaceStashedDetailViewTests {

using namespace ControllerTesting;
using Concurrency::TestRuntime;

// The page over a store with a stash ("Stash", note "Hello") selected in its window's model, on the macOS
// version the test asks for (restored afterwards).
class WorkspaceStashedDetailViewTest : public ControllerMac {
protected:
    WorkspaceStashedDetailViewTest() {
        (void)TestSupport::qtApplication();
        // One saved profile gives the selection somewhere to go when the stash is left or cleared.
        store->setProfiles({WorkspaceTesting::emptyProfile("Saved")}, false);
        store->setStashedWorkspace(stash("Hello"));
        model = WorkspaceProfilesViewModel::make(store);
        model->selectStash();
        // Subscribed after the first stash is set, so that write is not counted.
        subscription = store->stashedWorkspaceDidChange().sink([this] { ++stashWrites; });
        // The factory is static and captures this fixture, so the destructor has to clear it.
        WorkspaceStore::setControllerFactory(
            [this](const std::shared_ptr<WorkspaceStore>&) { return controller; });
    }
    ~WorkspaceStashedDetailViewTest() override {
        // The page goes first, by hand. On its way out it stores a pending note and calls the
        // placement callback with null, which appends to `placed`; left to the member order,
        // `placed` would already be destroyed by then, as it is declared after `page`.
        page.reset();
        settle();
        WorkspaceStore::setControllerFactory({});
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion(savedVersion, savedBuild);
    }

    // The fixed date keeps the time text the same from run to run.
    StashedWorkspace stash(std::string note) const {
        return StashedWorkspace{boundProfile("Stash", std::nullopt, {"DISPLAY-A"}), std::move(note),
                                Foundation::Date{1'000'000}};
    }
    // The version is set for the whole process. Call this before openPage, so that the page is
    // built under it.
    void onSystem(int major) {
        Foundation::ProcessInfo::processInfo().setOperatingSystemVersion({major, 0, 0}, "T1");
    }
    // A second call builds the new page before the assignment destroys the old one, so for a
    // moment two pages share the model.
    void openPage() {
        page = std::make_unique<WorkspaceStashedDetailView>(model);
        // Keeps each toolbar handed over in order, null included, so `placed.back()` is what the
        // window would show now.
        page->setToolbarPlacement([this](WorkspaceStashedToolbar* toolbar) { placed.push_back(toolbar); });
        page->resize(720, 700);
    }
    // Main actor work can post Qt events and Qt events can queue more main actor work, so one pass
    // of each may not be enough.
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            Concurrency::MainActor::shared().drain();
            QCoreApplication::processEvents();
        }
    }
    // Runs `body` on the virtual clock, where the page's timers run; `pause` inside lets time pass.
    template <class Body> static void onTheClock(Body body) {
        // The coroutine refers to `body` by reference; as a parameter of onTheClock it outlives
        // both the run and the settle after it.
        TestRuntime::run([&body]() -> Task<void> { co_await body(); });
        settle();
    }
    // Qt events are handled after the clock has moved, so the effects of a timer that fired are in
    // place when the caller checks.
    static Task<void> pause(double seconds) {
        co_await advance(seconds);
        QCoreApplication::processEvents();
    }
    // Sends one key press per character to the editor, so the text takes the path of real typing.
    // It goes after what is there: " wor" on "Hello" gives "Hello wor".
    void type(const QString& text) {
        auto* editor = page->noteEditor();
        editor->moveCursor(QTextCursor::End);
        for (const auto& character : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
            QApplication::sendEvent(editor, &press);
        }
    }
    // The event is sent straight to the editor, so the page needs neither a shown window nor real
    // focus.
    void endEditing() {
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(page->noteEditor(), &out);
    }
    // The note as the store holds it in memory. "(none)" tells a missing stash from an empty note.
    std::string storedNote() const {
        auto stashed = store->stashedWorkspace();
        return stashed ? stashed->note : "(none)";
    }
    // Reads the stash file again, so this shows what was really saved, not just what the store
    // holds.
    std::string noteOnDisk() const {
        auto stashed = store->loadStashedWorkspaceFromDisk();
        return stashed ? stashed->note : "(none)";
    }

    // Read while the fixture is built, before a test can call onSystem.
    Foundation::OperatingSystemVersion savedVersion =
        Foundation::ProcessInfo::processInfo().operatingSystemVersion();
    std::string savedBuild = "24A335";
    std::shared_ptr<WorkspaceProfilesViewModel> model;
    std::unique_ptr<WorkspaceStashedDetailView> page;
    std::vector<WorkspaceStashedToolbar*> placed;
    // Counts every announced stash change, those a test makes itself included, so tests zero it
    // before the part they measure.
    int stashWrites = 0;
    // Declared last and so destroyed first, before the counter its callback writes to.
    Combine::AnyCancellable subscription;
};

TEST_F(WorkspaceStashedDetailViewTest, WithoutAStashThePageAndTheToolbarAreEmpty) {
    onSystem(26);
    store->setStashedWorkspace(std::nullopt);
    openPage();
    EXPECT_FALSE(page->showsStash());
    EXPECT_EQ(page->header(), nullptr);
    EXPECT_EQ(page->noteEditor(), nullptr);
    EXPECT_EQ(page->toolbar(), nullptr);
    // Even with nothing to show, the page reports its toolbar once, as null.
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed.back(), nullptr);

    // A stash arriving fills the page and the toolbar; its going empties both, though the row stays selected.
    store->setStashedWorkspace(stash("Back"));
    model->selectStash();
    settle();
    ASSERT_TRUE(page->showsStash());
    EXPECT_EQ(page->noteEditor()->toPlainText(), "Back");
    ASSERT_NE(page->toolbar(), nullptr);
    EXPECT_EQ(placed.back(), page->toolbar());
    store->setStashedWorkspace(std::nullopt);
    settle();
    EXPECT_FALSE(page->showsStash());
    EXPECT_EQ(placed.back(), nullptr);
    EXPECT_EQ(page->toolbar(), nullptr);
}

TEST_F(WorkspaceStashedDetailViewTest, TheHeaderBeforeTwentySixAndTheToolbarFromIt) {
    // The two versions lie on either side of the switch at 26.
    for (int major : {15, 26}) {
        SCOPED_TRACE(major);
        // Drops the previous round's entries, so `placed.back()` below can come only from this
        // page.
        placed.clear();
        onSystem(major);
        openPage();
        ASSERT_TRUE(page->showsStash());
        ASSERT_NE(page->header(), nullptr);
        const bool toolbar = major >= 26;
        EXPECT_EQ(page->usesToolbar(), toolbar);
        EXPECT_EQ(page->toolbar() != nullptr, toolbar);
        EXPECT_EQ(placed.back() != nullptr, toolbar);
        // From 26 the page starts with the 1-point line; the title block lives in the toolbar.
        EXPECT_EQ(page->header()->objectName(), toolbar ? "accentLine" : "header");
        EXPECT_EQ(page->headerSummary() != nullptr, !toolbar);
        // Both places use the same label type, so the text checks below serve either layout.
        StashSummaryLabel* summary = toolbar ? page->toolbar()->summary() : page->headerSummary();
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->fullText(summary->titleLabel()), "Stashed Workspace");
        // Checks the shape of the time, not its digits, which keeps the test independent of the
        // time zone.
        EXPECT_TRUE(QRegularExpression(R"(^Stashed at \d{4}-\d\d-\d\d \d\d:\d\d$)")
                        .match(summary->fullText(summary->stashedAtLabel()))
                        .hasMatch())
            << summary->fullText(summary->stashedAtLabel()).toStdString();
        EXPECT_EQ(summary->fullText(summary->summaryLabel()).toStdString(), store->stashedWorkspace()->summaryText());
        for (auto* button : {page->resumeButton(), page->saveAsWorkspaceButton(), page->clearButton()}) {
            ASSERT_NE(button, nullptr);
            // Nothing here puts the toolbar into a window, so it is its own top-level widget and
            // window() on a button inside it returns it. Before 26 toolbar() is null while
            // window() is not, so the comparison is false as expected.
            EXPECT_EQ(button->window() == page->toolbar(), toolbar);
        }
        EXPECT_EQ(page->resumeButton()->text(), "Resume");
        EXPECT_EQ(page->saveAsWorkspaceButton()->text(), "Save as Workspace");
        EXPECT_EQ(page->clearButton()->text(), "Clear");
        // The form shows the stash read-only, with the note section first.
        ASSERT_NE(page->form(), nullptr);
        EXPECT_FALSE(page->form()->isEditable());
        EXPECT_EQ(page->form()->deleteSection(), nullptr);
        page.reset();
        // A page that goes takes its toolbar back by handing over null.
        EXPECT_EQ(placed.back(), nullptr);

        // Pictures: the page shown in a window, and from 26 the toolbar it hands the window.
        const auto name = std::string("WorkspaceStashedDetailView-") + (toolbar ? "26" : "15");
        auto* shown = new WorkspaceStashedDetailView(model);
        // A QPointer turns null by itself if the toolbar is destroyed, so the check further down
        // cannot touch a dead widget.
        QPointer<WorkspaceStashedToolbar> shownToolbar;
        shown->setToolbarPlacement([&shownToolbar](WorkspaceStashedToolbar* handed) { shownToolbar = handed; });
        // Never smaller than the page's own minimum, which the width check below relies on.
        const QSize size = shown->minimumSizeHint().expandedTo(QSize(720, 560));
        auto panel = NSPanel::make(CGRectMake(20, 40, size.width(), size.height()), NSWindowStyleMaskNonactivatingPanel);
        panel->setContent(std::make_shared<WidgetWindowContent>(shown));
        panel->orderFrontRegardless();
        settle();
        EXPECT_TRUE(shown->isVisible());
        EXPECT_GE(shown->width(), shown->minimumSizeHint().width()) << "nothing of the page is cut off";
        EXPECT_TRUE(
            std::filesystem::exists(ProfilesEditorViewTesting::writeViewPNG(*shown, name + "-page", false)));
        if (toolbar) {
            ASSERT_TRUE(shownToolbar);
            // No window lays this toolbar out, so it gets its size by hand before it is drawn.
            shownToolbar->resize(shownToolbar->minimumSizeHint().expandedTo(QSize(720, 52)));
            EXPECT_TRUE(std::filesystem::exists(
                ProfilesEditorViewTesting::writeViewPNG(*shownToolbar, name + "-toolbar", false)));
        }
        // The panel closes and its work drains while `shownToolbar`, which the page's callback
        // holds by reference, still exists.
        panel->orderOut();
        panel.reset();
        settle();
    }
}

// Narrower than its texts, the label cuts each to one line at its end: first the time, then the title and the
// summary. Its texts never make it, or the band it sits in, wider than it is given.
TEST_F(WorkspaceStashedDetailViewTest, TheSummaryCutsItsTextsAndTheTimeGivesWayFirst) {
    StashSummaryLabel label(stash(""));
    // With this attribute show() lays the label out and makes its parts count as visible without
    // putting a window on the screen.
    label.setAttribute(Qt::WA_DontShowOnScreen);
    label.show();
    // Measured from the full texts, since text() may already be cut to the label's current width.
    const QString title = label.fullText(label.titleLabel());
    const QString time = label.fullText(label.stashedAtLabel());
    const QString summary = label.fullText(label.summaryLabel());
    const double titleWidth = QFontMetricsF(label.titleLabel()->font()).horizontalAdvance(title);
    const double timeWidth = QFontMetricsF(label.stashedAtLabel()->font()).horizontalAdvance(time);
    const double summaryWidth = QFontMetricsF(label.summaryLabel()->font()).horizontalAdvance(summary);
    EXPECT_GE(label.sizeHint().width(), static_cast<int>(titleWidth + 8 + timeWidth));
    EXPECT_LT(label.minimumSizeHint().width(), 10);
    // Rounded up to whole pixels; the title's line height serves as the limit for all three parts.
    const int lineHeight = static_cast<int>(std::ceil(QFontMetricsF(label.titleLabel()->font()).height()));

    // `titleCut` and `timeCut` say whether the shown text must differ from the full one at that
    // width.
    struct Case {
        const char* name;
        double width;
        bool titleCut, timeCut;
    };
    // With a title 120 wide and a time 140 wide, the widths are 288, 198, 122 and 60. At 198 the
    // time has 70 left after the gap of 8, half of what it needs. At 122 only 2 remain beside the
    // title, less than the gap, so the time loses its text while the title stays whole. The third
    // width is rounded up because the conversion to int below would otherwise shave the title.
    const std::vector<Case> cases{
        {"room for everything", titleWidth + 8 + timeWidth + 20, false, false},
        {"the time cut", titleWidth + 8 + timeWidth / 2, false, true},
        {"no room beside the title", std::ceil(titleWidth) + 2, false, true},
        {"the title cut too", titleWidth / 2, true, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const int width = static_cast<int>(test.width);
        label.resize(width, label.sizeHint().height());
        QCoreApplication::processEvents();
        EXPECT_EQ(label.titleLabel()->text() != title, test.titleCut) << label.titleLabel()->text().toStdString();
        EXPECT_EQ(label.stashedAtLabel()->text() != time, test.timeCut) << label.stashedAtLabel()->text().toStdString();
        // The summary has a line of its own, so its cut depends on the whole width and not on the
        // title or the time.
        EXPECT_EQ(label.summaryLabel()->text() != summary, summaryWidth > width);
        for (auto* part : {label.titleLabel(), label.stashedAtLabel(), label.summaryLabel()}) {
            if (part->text() != label.fullText(part)) {
                // A cut text ends in an ellipsis, or is empty when not even that fits.
                EXPECT_TRUE(part->text().endsWith(QChar(0x2026)) || part->text().isEmpty()) << part->text().toStdString();
            }
            // A part left without room may be hidden, and its geometry then says nothing.
            if (part->isVisibleTo(&label)) {
                // QRect::right() is the last column inside, so a part that fills the label ends at
                // width - 1.
                EXPECT_LE(part->geometry().right(), width - 1);
                // The half pixel allows for fractional text widths against whole-pixel widgets.
                EXPECT_LE(QFontMetricsF(part->font()).horizontalAdvance(part->text()), part->width() + 0.5);
                EXPECT_LE(part->height(), lineHeight) << "one line";
            }
        }
        // The title and the time share the first line, the summary lies below it.
        EXPECT_GE(label.summaryLabel()->geometry().top(), label.titleLabel()->geometry().bottom() - 2);
    }

    // In the header band a narrow page keeps its buttons and cuts the summary instead of growing.
    onSystem(15);
    openPage();
    auto* band = page->header();
    ASSERT_NE(band, nullptr);
    auto* shownSummary = page->headerSummary();
    ASSERT_NE(shownSummary, nullptr);
    // The sum is what the band would need if the summary kept its full width: 56 in fixed parts,
    // the summary, a gap of 8 and the three buttons. A minimum below it shows that the summary can
    // give way.
    EXPECT_LT(band->minimumSizeHint().width(),
              18 + 28 + 10 + shownSummary->sizeHint().width() + 8 + page->resumeButton()->sizeHint().width() +
                  page->saveAsWorkspaceButton()->sizeHint().width() + page->clearButton()->sizeHint().width())
        << "the summary's texts set no minimum width";
}

TEST_F(WorkspaceStashedDetailViewTest, TheStashTimeReadsWithAFourDigitYearAndNoSeconds) {
    // Ties the label to the shared formatter and fixes the words in front; the pattern in the
    // header and toolbar test checks the shape of the digits.
    EXPECT_EQ(StashSummaryLabel::stashedAtText(Foundation::Date{1'000'000}),
              "Stashed at " + StashTimeFormatter::absoluteDescription(Foundation::Date{1'000'000}));
}

TEST_F(WorkspaceStashedDetailViewTest, TypingStoresTheNoteOncePerPause) {
    onTheClock([&]() -> Task<void> {
        openPage();
        // Asked relative to the editor, because the page is never shown here and isVisible() would
        // be false regardless.
        EXPECT_FALSE(page->notePlaceholder()->isVisibleTo(page->noteEditor()));
        // Keys arrive at 0 and 0.3 seconds. At 0.6 nothing is written, 0.3 after the last key; at
        // 0.9, 0.6 after it, there is one write. The wait therefore restarts with each key:
        // counted from the first key, a wait short enough to end by 0.9 after the second would
        // already have ended by 0.6.
        type(" wor");
        co_await pause(0.3);
        type("ld");
        co_await pause(0.3);
        EXPECT_EQ(stashWrites, 0);
        EXPECT_EQ(storedNote(), "Hello");
        EXPECT_TRUE(page->hasPendingNote());
        co_await pause(0.3);
        EXPECT_EQ(stashWrites, 1);
        EXPECT_EQ(noteOnDisk(), "Hello world");
        EXPECT_FALSE(page->hasPendingNote());
        // A long quiet stretch shows that the timer does not fire again.
        co_await pause(5);
        EXPECT_EQ(stashWrites, 1);

        // Emptied, the placeholder comes back; a single space is text.
        page->noteEditor()->selectAll();
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(page->noteEditor(), &erase);
        EXPECT_TRUE(page->notePlaceholder()->isVisibleTo(page->noteEditor()));
        type(" ");
        EXPECT_FALSE(page->notePlaceholder()->isVisibleTo(page->noteEditor()));
        co_await pause(1);
        // The space must reach the disk untrimmed.
        EXPECT_EQ(noteOnDisk(), " ");
    });
}

TEST_F(WorkspaceStashedDetailViewTest, WhatWasTypedIsStoredAtOnceWhenEditingOrThePageEnds) {
    onTheClock([&]() -> Task<void> {
        struct Case {
            const char* name;
            std::function<void()> leave;
        };
        // Each entry ends the editing in a different way. One destroys the page, so the loop has
        // to test `page` before using it.
        const std::vector<Case> cases{
            {"editing ends", [this] { endEditing(); }},
            {"a click on the page",
             [this] {
                 // On the header band's margin, where no control is.
                 QMouseEvent click(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                                   Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(page->header(), &click);
             }},
            {"the selection leaves the stash",
             [this] { model->selectProfile(store->profiles().front().id); }},
            {"the page goes (the window closes)", [this] { page.reset(); }},
            {"the application terminates",
             [this] {
                 // Posting the notification stands for quitting, without ending the test process.
                 Foundation::Notification terminating;
                 terminating.name = NSApplicationWillTerminateNotification;
                 Foundation::NotificationCenter::defaultCenter().post(terminating);
             }},
        };
        int round = 0;
        for (const auto& each : cases) {
            SCOPED_TRACE(each.name);
            // An earlier round may have moved the selection to a profile, and without the stash
            // selected the page would have no editor.
            model->selectStash();
            openPage();
            // A new text per round, "note 1", "note 2" and so on, so a note left on disk by the
            // round before cannot pass for this one.
            const auto text = "note " + std::to_string(++round);
            page->noteEditor()->setPlainText("");
            // Zeroed after the editor is emptied, so the count covers the typed text and what
            // follows.
            stashWrites = 0;
            type(QString::fromStdString(text));
            each.leave();
            // Far shorter than the typing pause, which is over 0.3 seconds, so a write seen now
            // came from leaving and not from the timer.
            co_await pause(0.01);
            EXPECT_EQ(noteOnDisk(), text);
            EXPECT_EQ(stashWrites, 1);
            if (page) {
                EXPECT_FALSE(page->hasPendingNote());
            }
            // Long enough for the typing timer to run out; had leaving not cancelled it, a second
            // write could show up here.
            co_await pause(1);
            EXPECT_EQ(stashWrites, 1);
            page.reset();
        }
    });
}

TEST_F(WorkspaceStashedDetailViewTest, TheEditorKeepsItsTextWhileAWriteIsPending) {
    onTheClock([&]() -> Task<void> {
        openPage();
        type(" there");
        // The note changes elsewhere (another window) before the pause ends: what is being typed stays.
        auto other = *store->stashedWorkspace();
        other.note = "Changed elsewhere";
        store->setStashedWorkspace(other);
        co_await pause(0.01);
        EXPECT_EQ(page->noteEditor()->toPlainText(), "Hello there");
        co_await pause(1);
        // The pending text wins: it is stored after the other change and replaces that note.
        EXPECT_EQ(noteOnDisk(), "Hello there");
        // With nothing pending, a change elsewhere shows.
        other.note = "Later";
        store->setStashedWorkspace(other);
        co_await pause(0.01);
        EXPECT_EQ(page->noteEditor()->toPlainText(), "Later");
    });
}

TEST_F(WorkspaceStashedDetailViewTest, AFailedWriteKeepsTheTextIsShownOnceAndIsRetried) {
    onTheClock([&]() -> Task<void> {
        openPage();
        // The stash file cannot be written while a folder stands in its place.
        const std::filesystem::path file = store->stashFileURL().path();
        std::filesystem::remove(file);
        // The child keeps the folder from being empty, so a plain remove cannot clear it out of
        // the way either.
        std::filesystem::create_directories(file / "blocked");
        type("!");
        co_await pause(1);
        EXPECT_EQ(page->noteEditor()->toPlainText(), "Hello!");
        // The note stays pending after the failure, and that is what makes a retry possible.
        EXPECT_TRUE(page->hasPendingNote());
        EXPECT_TRUE(model->errorMessage());
        // Cleared by hand, so a repeated report would be noticed below.
        model->setErrorMessage(std::nullopt);
        type("?");
        co_await pause(1);
        // The end of the pause and the end of editing both try to write while the folder is there,
        // and neither may bring the message back.
        endEditing();
        EXPECT_FALSE(model->errorMessage()) << "shown once";
        EXPECT_EQ(page->noteEditor()->toPlainText(), "Hello!?");

        std::filesystem::remove_all(file);
        // Nothing new was typed, so this write can come only from the note kept since the
        // failures.
        endEditing();
        EXPECT_FALSE(page->hasPendingNote());
        EXPECT_EQ(noteOnDisk(), "Hello!?");
        // A later failure is reported again.
        std::filesystem::remove(file);
        std::filesystem::create_directories(file / "blocked");
        type("#");
        endEditing();
        EXPECT_TRUE(model->errorMessage());
        // The "#" is still pending, and the page tries to store it when the fixture destroys it,
        // so the folder has to be gone by then.
        std::filesystem::remove_all(file);
        model->setErrorMessage(std::nullopt);
    });
}

TEST_F(WorkspaceStashedDetailViewTest, ResumeIsDisabledWhileRestoring) {
    for (int major : {15, 26}) {
        SCOPED_TRACE(major);
        onSystem(major);
        openPage();
        EXPECT_TRUE(page->resumeButton()->isEnabled());
        // Starts as true, so the test fails if the button is never read during the hold.
        bool duringHold = true;
        TestRuntime::run([&]() -> Task<void> {
            auto holding = holdRestorer(store->restorer(), 2);
            // One second in, the restorer is still held; the hold is awaited to its end only after
            // the buttons have been read.
            co_await advance(1);
            duringHold = page->resumeButton()->isEnabled();
            EXPECT_TRUE(page->saveAsWorkspaceButton()->isEnabled());
            EXPECT_TRUE(page->clearButton()->isEnabled());
            co_await holding.value();
        });
        settle();
        EXPECT_FALSE(duringHold);
        EXPECT_TRUE(page->resumeButton()->isEnabled());
        page.reset();
    }
}

TEST_F(WorkspaceStashedDetailViewTest, SaveAsWorkspaceSelectsTheNewProfileAndADeclineChangesNothing) {
    onTheClock([&]() -> Task<void> {
        openPage();
        // The answer is queued before the click, because the alert that needs it comes up as a
        // result of the click.
        presenter->answerNextAlertWithButton("Cancel");
        page->saveAsWorkspaceButton()->click();
        co_await pause(1);
        EXPECT_TRUE(model->isStashSelected());
        EXPECT_TRUE(store->stashedWorkspace());
        EXPECT_EQ(store->profiles().size(), 1u);

        // Leaves a note still pending at the moment the button is clicked.
        type(" kept");
        presenter->answerNextAlertWithButton("Save as Workspace");
        page->saveAsWorkspaceButton()->click();
        co_await pause(1);
        EXPECT_FALSE(store->stashedWorkspace());
        EXPECT_EQ(store->profiles().size(), 2u);
        EXPECT_FALSE(model->isStashSelected());
        // The new profile is added at the end of the list.
        EXPECT_EQ(model->selectedProfileID(), store->profiles().back().id);
        EXPECT_FALSE(page->showsStash());
    });
}

TEST_F(WorkspaceStashedDetailViewTest, ClearLeavesTheStashRowAndADeclineChangesNothing) {
    onTheClock([&]() -> Task<void> {
        openPage();
        presenter->answerNextAlertWithButton("Cancel");
        page->clearButton()->click();
        co_await pause(1);
        EXPECT_TRUE(model->isStashSelected());
        EXPECT_TRUE(store->stashedWorkspace());

        presenter->answerNextAlertWithButton("Clear Stash");
        page->clearButton()->click();
        co_await pause(1);
        EXPECT_FALSE(store->stashedWorkspace());
        EXPECT_FALSE(model->isStashSelected());
        // With the stash gone the selection falls to the first profile.
        EXPECT_EQ(model->selectedProfileID(), store->profiles().front().id);
        EXPECT_FALSE(page->showsStash());
    });
}

TEST_F(WorkspaceStashedDetailViewTest, ResumeAsksTheController) {
    onTheClock([&]() -> Task<void> {
        openPage();
        presenter->answerNextAlertWithButton("Cancel");
        page->resumeButton()->click();
        co_await pause(1);
        bool asked = false;
        // Searches every recorded alert for the question, so its position among them does not
        // matter.
        for (const auto& text : alertTexts()) {
            asked = asked || text.starts_with("Resume Stashed Workspace?");
        }
        EXPECT_TRUE(asked);
        // Cancelling must leave the stash in place.
        EXPECT_TRUE(store->stashedWorkspace());
    });
}

TEST_F(WorkspaceStashedDetailViewTest, FromTwentySixTheWindowIsTintedFromItsTopDownToTheLine) {
    using namespace StashPictureTesting;
    onSystem(26);
    // The whole window is built here, since the toolbar's place above the line is decided outside
    // the page.
    WorkspaceProfilesManageView window(model, std::nullopt);
    window.resize(1400, 760);
    settle();
    auto* shown = dynamic_cast<WorkspaceStashedDetailView*>(window.detailView());
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->toolbar(), nullptr);
    // Drawn over white, so translucent colours blend to values that can be worked out.
    const auto image = renderedOver(window, Qt::white);
    const QRect bar = rectIn(*shown->toolbar(), window);
    const QRect line = rectIn(*shown->header(), window);
    EXPECT_EQ(bar.top(), 0) << "the toolbar area is the window's top";
    // QRect::bottom() is the last row inside, so one more means the line follows with no gap.
    EXPECT_EQ(line.top(), bar.bottom() + 1);
    // Between the title block and the buttons, from the top edge to the line: amber at 0.12 over white.
    const QColor tint(254, 243, 226);
    // Samples the top row, the middle and the last row of the toolbar. Blending at 0.12 leaves
    // each channel at 255 less 0.12 of the amber's distance from 255: the blue of 226 is 29 below
    // white, which puts the amber's own blue near 13.
    for (int y : {0, bar.center().y(), bar.bottom()}) {
        EXPECT_TRUE(near(image.pixelColor(bar.center().x(), y), tint, 3))
            << y << ": " << image.pixelColor(bar.center().x(), y).name().toStdString();
    }
    // The line: the accent stroke, deep amber at 0.45 over white.
    EXPECT_TRUE(near(image.pixelColor(bar.center().x(), line.top()), QColor(238, 194, 143), 4))
        << image.pixelColor(bar.center().x(), line.top()).name().toStdString();
}

TEST_F(WorkspaceStashedDetailViewTest, ResumeIsAmberAndProminentInTheHeaderAndShowsItsSymbolInTheToolbar) {
    using namespace StashPictureTesting;
    // Before 26: the header's Resume is filled amber under a white title.
    onSystem(15);
    openPage();
    {
        const auto image = renderedOver(*page, Qt::white);
        const QRect resume = rectIn(*page->resumeButton(), *page);
        // Three pixels in from the left edge at mid height, where the fill shows and the label
        // does not reach.
        EXPECT_TRUE(near(image.pixelColor(resume.left() + 3, resume.center().y()), amber, 4))
            << image.pixelColor(resume.left() + 3, resume.center().y()).name().toStdString();
        // Amber has little blue and white has full blue, so a high value inside the button can
        // only come from the label. The inset keeps the surroundings at the edges out.
        EXPECT_GE(brightestBlue(image, resume.adjusted(4, 2, -4, -2)), 235) << "a white label";
    }

    // From 26 the toolbar's Resume is the symbol and the text: wider by the symbol and 4 points, and the symbol is
    // drawn white 9 points in.
    onSystem(26);
    openPage();
    auto* resume = dynamic_cast<StashToolbarButton*>(page->toolbar()->resumeButton());
    ASSERT_NE(resume, nullptr);
    // The same symbol drawn separately, used below as the pattern to look for in the button.
    const QPixmap symbol = SFSymbols::symbolPixmap("arrow.uturn.backward", SwiftUI::ColorScheme::light, 11,
                                                   SwiftUI::Color::white(), SwiftUI::FontWeight::semibold);
    ASSERT_FALSE(symbol.isNull());
    QFont font = resume->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(QStringLiteral("Resume"));
    const QSizeF symbolSize = symbol.deviceIndependentSize();
    // The 18 is 9 points on either side. A symbol 11 wide and a text 43.2 wide give 11 + 4 + 43.2
    // + 18 = 76.2, rounded up to 77.
    EXPECT_EQ(resume->sizeHint(), QSize(static_cast<int>(std::ceil(symbolSize.width() + 4 + textWidth + 18)), 22));
    resume->resize(resume->sizeHint());
    // Two pixels per point, the scale at which the loop below compares the symbol's pixels one to
    // one.
    QImage drawn(resume->size() * 2, QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(2);
    drawn.fill(Qt::transparent);
    // Without the DrawWindowBackground flag the window background is left out, so the image stays
    // transparent where the button paints nothing.
    resume->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    drawn = drawn.convertToFormat(QImage::Format_ARGB32);
    const QImage glyph = symbol.toImage().convertToFormat(QImage::Format_ARGB32);
    // The symbol's top left corner in pixels: 9 points in is 18, and it is centred on the middle
    // of the 22-point height. A symbol 10 points high starts at (11 - 5) * 2 = 12.
    const QPoint origin(18, static_cast<int>(std::lround((11 - symbolSize.height() / 2) * 2)));
    int opaque = 0;
    int white = 0;
    for (int y = 0; y < glyph.height(); ++y) {
        for (int x = 0; x < glyph.width(); ++x) {
            // Skips the soft edges, whose colour mixes with what lies behind them.
            if (glyph.pixelColor(x, y).alpha() < 250) {
                continue;
            }
            ++opaque;
            bool found = false;
            // A neighbour one pixel away also counts, since rounding may shift the drawn symbol
            // slightly.
            for (int dy = -1; dy <= 1 && !found; ++dy) {
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    const QPoint at = origin + QPoint(x + dx, y + dy);
                    // The bounds check comes first, so no pixel outside the image is read.
                    found = drawn.rect().contains(at) && near(drawn.pixelColor(at), Qt::white, 40);
                }
            }
            white += found ? 1 : 0;
        }
    }
    // Without this an empty symbol would pass, as 0 of 0 meets the next check.
    ASSERT_GT(opaque, 10);
    // Nine in ten, in whole numbers: of 25 opaque pixels at least 22 must be found white.
    EXPECT_GE(white, opaque * 9 / 10) << white << " of " << opaque << " symbol pixels are white";
}

} // namespace WorkspaceStashedDetailViewTests
