/*
 * Drives the stash confirmation panel through its window controller on a simulated Mac, and checks
 * what it shows, where it sits and what each way of leaving it does. The fixture swaps the
 * controller's stash runner for a recorder, so confirming in the panel or calling `executeStash`
 * ends in `ran` and not in a real stash. Tests steer that recorder through `failure` and
 * `stillRunning`, then read the toasts the provider collected. Between an action and its checks
 * they settle, which lets queued jobs and Qt events run. The last test needs no controller: it
 * renders the form's view and compares icon pixels.
 */
#include "Platform/Concurrency/CancellationError.hpp"
#include "Workspace/Restore/WorkspaceRestorer+StashGuard.hpp"
#include "Workspace/StashViews/StashConfirmationView.hpp"
#include "Workspace/StashViews/StashConfirmationWindowController.hpp"
#include "Workspace/StashViews/StashNoteTextView.hpp"
#include "Workspace/tests/StashPanelsTesting.hpp"
#include "Workspace/tests/StashPictureTesting.hpp"

#include "Platform/AppKit/NSWorkspace+DesktopPictures.hpp"
#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include <QLabel>

#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace StashConfirmationWindowControllerTests {

using namespace StashPanelsTesting;
using Workspace::StashConfirmationView;

class StashConfirmationWindowController : public StashPanelMac {
protected:
    StashConfirmationWindowController() {
        // The closure captures `this` and the coroutine body reads the fixture through it, so the
        // fixture has to outlive every run that the controller starts.
        controller->setStashRunner([this](std::shared_ptr<Workspace::WorkspaceStasher>,
                                          StashExecutionOptions options) -> Task<WorkspaceStashResult> {
            ran.push_back(options);
            // Taken at the moment of the call, since the panel's state after the run would not
            // show whether it was closed before or after the stash began.
            panelShownWhenRun = controller->panel() && controller->panel()->isVisible();
            // The options are recorded above this point, so a run that is made to fail still
            // counts in `ran`.
            if (failure) {
                std::rethrow_exception(failure);
            }
            co_return WorkspaceStashResult{StashedWorkspace{}, stillRunning};
        });
    }

    // Unwraps panel, hosting view and root view in turn, and gives null when there is no panel or
    // a layer has another type. Call it again after each `show`: a second `show` keeps the panel
    // but puts a new form in it, so a kept pointer refers to the old one.
    StashConfirmationView* form() const {
        auto panel = controller->panel();
        auto* content = panel ? NSWindowContentView(*panel) : nullptr;
        auto* hosting = dynamic_cast<NSHostingView*>(content);
        return hosting ? dynamic_cast<StashConfirmationView*>(hosting->rootView()) : nullptr;
    }

    std::shared_ptr<Workspace::StashConfirmationWindowController> controller =
        std::make_shared<Workspace::StashConfirmationWindowController>();
    std::vector<StashExecutionOptions> ran;
    // Starts as true so that a later false can only come from the runner having been called while
    // no panel was visible.
    bool panelShownWhenRun = true;
    // Null lets the runner succeed; otherwise each run throws this same exception.
    std::exception_ptr failure;
    // Bundle identifiers handed back in the result as the apps that did not quit; empty unless a
    // test fills it.
    std::vector<std::string> stillRunning;
};

TEST_F(StashConfirmationWindowController, OnlyTheToastWhileARestoreOrStashRuns) {
    run([&]() -> Task<void> {
        auto restorer = store->restorer();
        // Holds the restorer's guard in a task of its own, so the test can go on and call `show`
        // while the operation is still under way.
        auto busy = Concurrency::spawn(Concurrency::MainActor::shared(), [restorer]() -> Task<int> {
            auto guarded = restorer->runStashOperation([]() -> Task<int> {
                co_await Concurrency::sleep(Concurrency::seconds(5));
                co_return 1;
            });
            co_return co_await std::move(guarded);
        });
        // The spawned task needs a turn to enter the guard. The assertion below stops the test if
        // it has not, because the refusal checks would then mean nothing.
        co_await settle();
        CO_ASSERT_TRUE(restorer->isRestoring());
        controller->show(store);
        EXPECT_EQ(controller->panel(), nullptr);
        EXPECT_EQ(provider->toasts,
                  std::vector<std::string>{"Another workspace operation is already in progress. Wait for it to finish."});
        // Once the task has its value the guard is free again. The next `show` must open a panel
        // and leave the toast count at the one refusal from before.
        co_await busy.value();
        controller->show(store);
        EXPECT_NE(controller->panel(), nullptr);
        EXPECT_EQ(provider->toasts.size(), 1U);
        controller->panel()->close();
        co_await settle();
    });
}

TEST_F(StashConfirmationWindowController, TwoShowsLeaveOnePanelWithTheSecondContentCentredOnWholePoints) {
    run([&]() -> Task<void> {
        controller->show(store);
        auto panel = controller->panel();
        CO_ASSERT_TRUE(panel != nullptr);
        auto* first = form();
        // Moves the first form off its default. Reading true from the second form then proves that
        // the content was rebuilt and not carried over.
        first->setReduceDesktopsToSingle(false);
        controller->show(store);
        co_await settle();
        EXPECT_EQ(controller->panel(), panel);
        CO_ASSERT_TRUE(form() != nullptr);
        EXPECT_NE(form(), first);
        EXPECT_TRUE(form()->reduceDesktopsToSingle());
        // The candidates are the running applications, the Finder's windows and the default selection included.
        EXPECT_FALSE(form()->candidateCells().empty());
        // Equal sizes mean that each candidate starts out selected.
        EXPECT_EQ(form()->selectedBundleIDs().size(), form()->candidateCells().size());

        EXPECT_EQ(panel->identifier(), "Vantrel Workspace Stash Confirmation");
        EXPECT_EQ(panel->title(), "Stash All Desktops");
        EXPECT_EQ(panel->styleMask(), 131U);
        EXPECT_EQ(panel->level(), 3);
        EXPECT_EQ(panel->collectionBehavior(), 346U);
        EXPECT_TRUE(panel->isFloatingPanel());
        EXPECT_FALSE(panel->hidesOnDeactivate());
        EXPECT_TRUE(panel->titlebarAppearsTransparent());
        for (auto kind : {NSWindowButton::zoomButton, NSWindowButton::miniaturizeButton}) {
            auto button = panel->standardWindowButton(kind);
            // A missing button passes as well as a hidden one. The close button below is
            // dereferenced directly, so that one must exist.
            EXPECT_TRUE(!button || button->isHidden());
        }
        EXPECT_FALSE(panel->standardWindowButton(NSWindowButton::closeButton)->isHidden());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_TRUE(panel->isKeyWindow());
        EXPECT_TRUE(panel->hasActiveAppearance());
        EXPECT_FALSE(panel->canBecomeMainWindow());

        const CGRect frame = panel->frame();
        const CGRect area = visibleFrameOf(0);
        // Rounding matters when the panel's width is odd: with a middle of 720 and a width of 401,
        // 720 - 200.5 = 519.5 becomes 520, which keeps the panel off half points.
        EXPECT_EQ(frame.origin.x, std::round(CGRectGetMidX(area) - frame.size.width / 2));
        EXPECT_EQ(frame.origin.y, std::round(CGRectGetMidY(area) - frame.size.height / 2));

        EXPECT_TRUE(NSWindowWritePNG(*panel, 2, outputPath("stash-confirmation-light.png")));
        // The form's colour scheme and the panel's appearance are set separately, so both have to
        // change before the dark picture is written.
        form()->setColorScheme(SwiftUI::ColorScheme::dark);
        panel->setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua));
        EXPECT_TRUE(NSWindowWritePNG(*panel, 2, outputPath("stash-confirmation-dark.png")));
        panel->close();
        co_await settle();
    });
}

TEST_F(StashConfirmationWindowController, CancelEscapeAndCloseStashNothing) {
    run([&]() -> Task<void> {
        enum class Way { cancelButton, escapeInField, escapeOutside, closeButton };
        // Keeps the last closed panel alive. Its address therefore can't be given to a new panel,
        // and the inequality check below compares two objects that really are distinct.
        std::shared_ptr<NSWindow> previous;
        for (auto way : {Way::cancelButton, Way::escapeInField, Way::escapeOutside, Way::closeButton}) {
            controller->show(store);
            auto panel = controller->panel();
            CO_ASSERT_TRUE(panel != nullptr);
            EXPECT_NE(panel, previous) << "a closed panel is never reused";
            co_await settle();
            switch (way) {
            case Way::cancelButton: form()->cancelButton()->click(); break;
            // With the note field focused, Escape reaches the text view first; in the next case
            // the focus is on a button, so the key has to be handled outside the field. Both
            // routes must end in the same close.
            case Way::escapeInField:
                form()->noteInput()->textView()->setFocus();
                co_await type(53);
                break;
            case Way::escapeOutside:
                form()->cancelButton()->setFocus();
                co_await type(53);
                break;
            case Way::closeButton: panel->standardWindowButton(NSWindowButton::closeButton)->performClick(); break;
            }
            co_await settle();
            // The number printed on failure is the position in `Way`, for example 2 for
            // `escapeOutside`.
            EXPECT_EQ(controller->panel(), nullptr) << static_cast<int>(way);
            EXPECT_FALSE(panel->isVisible()) << static_cast<int>(way);
            previous = panel;
        }
        // Checked once after all four rounds, so a stash started by any of them would show up
        // here.
        EXPECT_TRUE(ran.empty());
        EXPECT_FALSE(controller->stashTask());
    });
}

TEST_F(StashConfirmationWindowController, ConfirmingClosesThePanelThenStashesWithTheChoices) {
    run([&]() -> Task<void> {
        controller->show(store);
        auto panel = controller->panel();
        co_await settle();
        auto* field = form()->noteInput()->textView();
        field->setFocus();
        // Blanks at both ends and a trailing line break make the trimming visible: the options
        // must carry "back at four".
        field->setPlainText(QStringLiteral("  back at four \n"));
        form()->setReduceDesktopsToSingle(false);
        // Read before Return is typed, because the form is out of reach through `form()` once the
        // panel has closed.
        const auto selected = form()->selectedBundleIDs();
        co_await type(36); // Return in the note field
        co_await settle();
        // Stops here unless there was exactly one run, since `ran[0]` is read below.
        CO_ASSERT_EQ(ran.size(), 1U);
        EXPECT_FALSE(panelShownWhenRun);
        EXPECT_EQ(ran[0], (StashExecutionOptions{selected, false, "back at four"}));
        EXPECT_EQ(controller->panel(), nullptr);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_TRUE(provider->toasts.empty());
    });
}

TEST_F(StashConfirmationWindowController, FailuresAreToastedAndCancellationsAreSilent) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::vector<std::string> toasts;
        // Whether the count of "Stash execution failed" log entries must grow during the case.
        bool logged;
    };
    // The two kinds of cancellation differ: the stash's own `cancelled` gives neither toast nor
    // log entry, while a `CancellationError` is toasted and logged like an unknown error. Refusals
    // and the lack of windows are toasted but not logged.
    const Case cases[] = {
        {"stash cancelled", std::make_exception_ptr(WorkspaceStashError(WorkspaceStashError::Case::cancelled)), {}, false},
        {"task cancelled before it began", std::make_exception_ptr(Concurrency::CancellationError()),
         {"The operation couldn’t be completed. (Swift.CancellationError error 1.)"}, true},
        {"refused", std::make_exception_ptr(WorkspaceStashError(WorkspaceStashError::Case::operationInProgress)),
         {"Another workspace operation is already in progress. Wait for it to finish."}, false},
        {"no windows", std::make_exception_ptr(WorkspaceStashError(WorkspaceStashError::Case::noRecordableWindows)),
         {"No windows to stash."}, false},
        {"other error", std::make_exception_ptr(std::runtime_error("The disk is full.")), {"The disk is full."}, true},
    };
    for (const auto& test : cases) {
        // All cases share one fixture. The toasts are emptied for each, while the log keeps its
        // entries and is therefore compared with a count taken beforehand.
        provider->toasts.clear();
        failure = test.error;
        const long before = logged("Stash execution failed");
        run([&]() -> Task<void> {
            // Goes straight to the execution step with no panel, so only the handling of the
            // runner's error is under test.
            auto running = controller->executeStash(store, StashExecutionOptions{});
            co_await std::move(running);
        });
        EXPECT_EQ(provider->toasts, test.toasts) << test.name;
        EXPECT_EQ(logged("Stash execution failed") > before, test.logged) << test.name;
    }
}

TEST_F(StashConfirmationWindowController, AppsThatDidNotQuitAreNamedInOneToast) {
    // Only the first of these is in the options passed below, yet both must be named: the toast is
    // built from the result's list, not from what was asked to quit. It also shows "Stubborn" and
    // not the bundle identifier.
    stillRunning = {"com.example.stubborn", "com.example.viewer"};
    run([&]() -> Task<void> {
        auto running = controller->executeStash(store, StashExecutionOptions{{"com.example.stubborn"}, true, ""});
        co_await std::move(running);
    });
    EXPECT_EQ(provider->toasts, std::vector<std::string>{"These apps did not quit: Stubborn, Viewer"});
}

TEST_F(StashConfirmationWindowController, ThePanelIsCentredOnTheDisplayUnderThePointer) {
    run([&]() -> Task<void> {
        // Display B's middle, in window-server coordinates.
        machine->input().movePointer(CGPointMake(1440 + 960, 540));
        // The pointer's move has to be taken in before `show`, as the panel's display follows from
        // where the pointer is. Here x is 1440 + 960 = 2400.
        co_await settle();
        controller->show(store);
        auto panel = controller->panel();
        CO_ASSERT_TRUE(panel != nullptr);
        const CGRect frame = panel->frame();
        const CGRect area = visibleFrameOf(1);
        EXPECT_EQ(frame.origin.x, std::round(CGRectGetMidX(area) - frame.size.width / 2));
        EXPECT_EQ(frame.origin.y, std::round(CGRectGetMidY(area) - frame.size.height / 2));
        EXPECT_EQ(frame.origin.x, std::floor(frame.origin.x));
        panel->close();
        co_await settle();
    });
}

// The middle of an icon the system gives.
QColor iconColour(const std::shared_ptr<NSImage>& icon) {
    NSRect rect = CGRectMake(0, 0, 30, 30);
    auto image = icon ? icon->CGImageForProposedRect(&rect, nullptr, {}) : CGImageRef{};
    // Without an icon or an image the result is an invalid colour.
    if (!image) {
        return {};
    }
    const QImage picture = CoreGraphicsBridge::qImage(*image);
    return picture.pixelColor(picture.width() / 2, picture.height() / 2);
}

TEST_F(StashConfirmationWindowController, ARowWithoutABundleShowsTheInstalledApplicationsIconElseTheGenericOne) {
    auto editor = NSWorkspace::sharedWorkspace().URLForApplicationWithBundleIdentifier("com.example.editor");
    // The first row's expectation depends on this application being installed on the simulated
    // Mac, so the test ends here if it is not.
    ASSERT_TRUE(editor);
    auto& workspace = NSWorkspace::sharedWorkspace();
    const QColor installed = iconColour(workspace.iconForFile(editor->path()));
    // The icon the system draws for the application-bundle type, as the stash settings show it too.
    const QColor generic = iconColour(NSWorkspaceIconForContentType(workspace, "com.apple.application-bundle"));
    // If both icons had the same middle colour, the rows could not be told apart and a wrong
    // fallback would pass.
    ASSERT_NE(installed, generic);
    StashConfirmationView view(store,
                               {StashQuitCandidate{"com.example.editor", "Editor", std::nullopt},
                                StashQuitCandidate{"com.example.nowhere", "Nowhere", std::nullopt}},
                               {}, [] {}, [](StashExecutionOptions) {});
    const auto cells = view.candidateCells();
    ASSERT_EQ(cells.size(), 2U);
    const auto image = StashPictureTesting::renderedOver(view, Qt::white);
    for (auto [cell, expected] : {std::pair{cells[0], installed}, std::pair{cells[1], generic}}) {
        SCOPED_TRACE(cell->candidate().localizedName);
        QLabel* icon = nullptr;
        for (auto* label : cell->findChildren<QLabel*>()) {
            // The icon label is recognised by its size alone, 15 by 15. If the row's icon size
            // changes, this search finds nothing and the assertion below fails.
            if (label->size() == QSize(15, 15)) {
                icon = label;
            }
        }
        ASSERT_NE(icon, nullptr);
        const QPoint middle = StashPictureTesting::rectIn(*icon, view).center();
        // Channels may differ by up to 3, as the row draws the icon at another size than the one
        // requested for the reference colour.
        EXPECT_TRUE(StashPictureTesting::near(image.pixelColor(middle), expected, 3))
            << image.pixelColor(middle).name().toStdString() << " for " << expected.name().toStdString();
    }
}

} // namespace StashConfirmationWindowControllerTests
