#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QPushButton>

#include <optional>

#include <filesystem>
#include <fstream>

namespace NSAlertTests {

using namespace ViewTestSupport;
using Concurrency::Task;

class NSAlertTest : public ViewTest {
protected:
    static std::shared_ptr<NSAlert> makeClearAlert() {
        auto alert = NSAlert::make();
        alert->setMessageText("Clear Stash?");
        alert->setInformativeText("The stashed workspace snapshot and note will be permanently removed.");
        alert->setAlertStyle(NSAlertStyle::warning);
        alert->addButtonWithTitle("Clear Stash")->setHasDestructiveAction(true);
        alert->addButtonWithTitle("Cancel");
        return alert;
    }
    static Concurrency::TaskHandle<NSModalResponse> runLater(std::shared_ptr<NSAlert> alert,
                                                             std::shared_ptr<NSWindow> sheetParent = nullptr) {
        return Concurrency::spawn(Concurrency::MainActor::shared(),
                                  [alert, sheetParent]() -> Task<NSModalResponse> {
                                      if (sheetParent) {
                                          co_return co_await alert->beginSheetModalForWindow(sheetParent);
                                      }
                                      co_return co_await alert->runModal();
                                  });
    }
};

TEST_F(NSAlertTest, AScriptedPresenterRecordsEachAlertAndAnswersByButton) {
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation scripted;
        scripted->answerNextAlertWithButton("Cancel");
        scripted->answerNextAlert(NSAlertFirstButtonReturn);
        auto first = makeClearAlert();
        EXPECT_EQ(co_await first->runModal(), NSAlertSecondButtonReturn);
        auto second = makeClearAlert();
        EXPECT_EQ(co_await second->runModal(), NSAlertFirstButtonReturn);
        CO_ASSERT_EQ(scripted->alerts().size(), 2u);
        const auto& recorded = *scripted->alerts()[0].alert;
        EXPECT_EQ(recorded.messageText(), "Clear Stash?");
        CO_ASSERT_EQ(recorded.buttons().size(), 2u);
        EXPECT_EQ(recorded.buttons()[0]->keyEquivalent(), "\r");
        EXPECT_TRUE(recorded.buttons()[0]->hasDestructiveAction());
        EXPECT_EQ(recorded.buttons()[1]->keyEquivalent(), "\x1b");
        EXPECT_EQ(scripted->alerts()[0].response, NSAlertSecondButtonReturn);
        // Shown on the machine while it waited, gone after.
        EXPECT_FALSE(first->window()->isVisible());
    });
}

TEST_F(NSAlertTest, TheUserAnswersWithAClickOrAKeyInTheAlertsPanel) {
    run([&]() -> Task<void> {
        AppKitViews::install();
        NSApplication::shared().activate();
        auto alert = makeClearAlert();
        auto answer = runLater(alert);
        co_await settle();
        auto panel = alert->window();
        CO_ASSERT_TRUE(panel->isVisible());
        EXPECT_TRUE(panel->isKeyWindow());
        EXPECT_EQ(panel->level(), NSModalPanelWindowLevel);
        // Its view has the texts and the buttons, the first at the right.
        auto* view = NSWindowContentView(*panel);
        CO_ASSERT_TRUE(view);
        auto* cancel = view->findChild<QPushButton*>(QStringLiteral("button1001"));
        auto* clear = view->findChild<QPushButton*>(QStringLiteral("button1000"));
        CO_ASSERT_TRUE(cancel && clear);
        EXPECT_LT(cancel->x(), clear->x());
        auto centre = cancel->mapTo(view, cancel->rect().center());
        auto content = machine->windowServerRect(panel->contentRectForFrameRect(panel->frame()));
        co_await clickAt(CGPointMake(content.origin.x + centre.x(), content.origin.y + centre.y()));
        EXPECT_TRUE(answer.isFinished());
        EXPECT_EQ(answer.result(), NSAlertSecondButtonReturn);

        // Return presses the default button, Escape the cancel button.
        auto again = makeClearAlert();
        auto byReturn = runLater(again);
        co_await settle();
        co_await type(36);
        EXPECT_EQ(co_await byReturn.value(), NSAlertFirstButtonReturn);
        auto third = makeClearAlert();
        auto byEscape = runLater(third);
        co_await settle();
        co_await type(53);
        EXPECT_EQ(co_await byEscape.value(), NSAlertSecondButtonReturn);

        // A disabled button does not answer.
        auto fourth = makeClearAlert();
        fourth->buttons()[0]->setEnabled(false);
        auto disabled = runLater(fourth);
        co_await settle();
        co_await type(36);
        EXPECT_FALSE(disabled.isFinished());
        fourth->buttons()[1]->performClick();
        EXPECT_EQ(co_await disabled.value(), NSAlertSecondButtonReturn);
    });
}

TEST_F(NSAlertTest, AWindowShowsOneSheetAtATimeAndASecondIsRefused) {
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation scripted;
        auto window = NSWindow::make(CGRectMake(200, 200, 500, 400), NSWindowStyleMaskTitled);
        window->makeKeyAndOrderFront();
        auto first = makeClearAlert();
        auto sheet = runLater(first, window);
        co_await settle();
        EXPECT_EQ(window->attachedSheet(), first->window());
        EXPECT_EQ(first->window()->sheetParent(), window);
        EXPECT_TRUE(first->isShown());

        auto second = makeClearAlert();
        EXPECT_EQ(co_await second->beginSheetModalForWindow(window), NSModalResponseAbort);
        EXPECT_EQ(scripted->alerts().size(), 1u);

        // The sheet hangs from the top of the window's content and moves with the window.
        auto content = window->contentRectForFrameRect(window->frame());
        EXPECT_EQ(CGRectGetMaxY(first->window()->frame()), CGRectGetMaxY(content));
        window->setFrameOrigin(CGPointMake(220, 200));
        EXPECT_EQ(CGRectGetMaxY(first->window()->frame()), CGRectGetMaxY(content));

        EXPECT_TRUE(first->respond(NSAlertThirdButtonReturn));
        EXPECT_EQ(co_await sheet.value(), NSAlertThirdButtonReturn);
        EXPECT_EQ(window->attachedSheet(), nullptr);
        EXPECT_FALSE(first->respond(NSAlertFirstButtonReturn));

        // With the completion-handler form too.
        std::optional<NSModalResponse> handled;
        scripted->answerNextAlertWithButton("Clear Stash");
        auto third = makeClearAlert();
        third->beginSheetModalForWindow(window, [&](NSModalResponse response) { handled = response; });
        co_await settle();
        EXPECT_EQ(handled, NSAlertFirstButtonReturn);
    });
}

// A sheet hangs, centred, from below the title bar and a shown toolbar, whether or not the content extends under
// them, and hangs there again when the window changes size. The alert in it keeps the system's margins: the first
// two buttons at the right 12 points apart, a third apart at the left of the text, 20 points under the text and
// from the sheet's edges.
TEST_F(NSAlertTest, ASheetHangsBelowTheTitleBarAndToolbarAndItsAlertKeepsItsMargins) {
    struct Case {
        const char* name;
        NSWindowStyleMask mask;
        std::optional<bool> toolbarShown;
        double band;
    };
    const std::vector<Case> cases = {
        {"titled", NSWindowStyleMaskTitled, std::nullopt, NSWindowTitleBarHeight},
        {"full-size content", NSWindowStyleMaskTitled | NSWindowStyleMaskFullSizeContentView, std::nullopt,
         NSWindowTitleBarHeight},
        {"a toolbar", NSWindowStyleMaskTitled | NSWindowStyleMaskFullSizeContentView, true,
         NSWindowTitleBarAndToolbarHeight},
        {"a hidden toolbar", NSWindowStyleMaskTitled | NSWindowStyleMaskFullSizeContentView, false,
         NSWindowTitleBarHeight},
    };
    run([&]() -> Task<void> {
        AppKitViews::install();
        NSApplication::shared().activate();
        for (const auto& test : cases) {
            SCOPED_TRACE(test.name);
            auto window = NSWindow::make(CGRectMake(200, 200, 600, 400), test.mask);
            if (test.toolbarShown) {
                window->setToolbar(NSToolbar::make("Sheets"));
                window->toolbar()->setVisible(*test.toolbarShown);
            }
            window->makeKeyAndOrderFront();
            auto alert = NSAlert::make();
            alert->setMessageText("Save changes to \"Office\"?");
            alert->setInformativeText("Your changes will be lost if you don't save them.");
            for (const char* title : {"Save", "Cancel", "Don't Save"}) {
                alert->addButtonWithTitle(title);
            }
            auto answer = runLater(alert, window);
            co_await settle();
            auto sheet = window->attachedSheet();
            CO_ASSERT_TRUE(sheet && sheet->isVisible());
            const auto hangs = [&] {
                EXPECT_EQ(CGRectGetMaxY(sheet->frame()), CGRectGetMaxY(window->frame()) - test.band);
                EXPECT_NEAR(CGRectGetMidX(sheet->frame()), CGRectGetMidX(window->frame()), 1);
            };
            hangs();
            window->setContentSize(CGSizeMake(800, 500));
            hangs();

            auto* view = NSWindowContentView(*sheet);
            CO_ASSERT_TRUE(view);
            const auto area = [&](const char* name) {
                auto* widget = view->findChild<QWidget*>(QString::fromUtf8(name));
                return widget ? QRect(widget->mapTo(view, QPoint(0, 0)), widget->size()) : QRect();
            };
            const QRect save = area("button1000"), cancel = area("button1001"), dontSave = area("button1002"),
                        message = area("messageText"), informative = area("informativeText");
            CO_ASSERT_TRUE(!save.isNull() && !cancel.isNull() && !dontSave.isNull() && !informative.isNull());
            EXPECT_EQ(view->width() - 1 - save.right(), 20);
            EXPECT_EQ(view->height() - 1 - save.bottom(), 20);
            EXPECT_EQ(save.left() - 1 - cancel.right(), 12);
            EXPECT_EQ(save.top() - 1 - informative.bottom(), 20);
            EXPECT_EQ(dontSave.left(), message.left()) << "the third button stands at the left of the text";
            EXPECT_EQ(dontSave.top(), save.top());
            EXPECT_GE(message.top(), 20);
            EXPECT_TRUE(alert->respond(NSAlertSecondButtonReturn));
            EXPECT_EQ(co_await answer.value(), NSAlertSecondButtonReturn);
            window->close();
            co_await settle();
        }
    });
}

// A titled window shown as a sheet has no title bar: no buttons are drawn, and a press where the zoom button of a
// resizable one would be leaves the sheet where it hangs.
TEST_F(NSAlertTest, ASheetShowsNoTitleBarButtons) {
    run([&]() -> Task<void> {
        NSApplication::shared().activate();
        auto window = NSWindow::make(CGRectMake(200, 200, 600, 400), NSWindowStyleMaskTitled);
        window->makeKeyAndOrderFront();
        auto sheet = NSWindow::make(CGRectMake(0, 0, 300, 160), NSWindowStyleMaskTitled | NSWindowStyleMaskResizable);
        CO_ASSERT_TRUE(window->beginSheet(sheet, nullptr));
        co_await settle();
        const CGRect hung = sheet->frame();
        const QImage picture = NSWindowImage(*sheet, 1);
        const QColor paper = picture.pixelColor(120, 14);
        for (auto kind : {NSWindowButton::closeButton, NSWindowButton::miniaturizeButton, NSWindowButton::zoomButton}) {
            const CGRect frame = sheet->standardWindowButton(kind)->frame();
            EXPECT_TRUE(nearColor(picture.pixelColor(static_cast<int>(CGRectGetMidX(frame)),
                                                     static_cast<int>(hung.size.height - CGRectGetMidY(frame))),
                                  paper, 4))
                << "button " << static_cast<int>(kind) << " drawn";
        }
        const CGRect zoom = machine->windowServerRect(
            sheet->convertRectToScreen(sheet->standardWindowButton(NSWindowButton::zoomButton)->frame()));
        co_await clickAt(CGPointMake(CGRectGetMidX(zoom), CGRectGetMidY(zoom)));
        EXPECT_EQ(sheet->frame(), hung);
        window->endSheet(sheet);
    });
}

TEST_F(NSAlertTest, OpenAndSavePanelsAnswerByScriptWithWhatTheyAllow) {
    run([&]() -> Task<void> {
        NSScriptedPresenter::Installation scripted;
        std::filesystem::path folder = std::filesystem::path(std::getenv("DESKLOOM_TEST_ROOT")) / "panels";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "a.json") << "{}";
        std::ofstream(folder / "b.txt") << "b";
        auto file = [&](const char* name) { return Foundation::URL::fileURLWithPath((folder / name).string()); };

        auto save = NSSavePanel::savePanel();
        save->setNameFieldStringValue("Diagnostics.zip");
        save->setAllowedContentTypes({"public.zip-archive"});
        scripted->answerNextSavePanel(NSModalResponseOK, {file("Diagnostics.zip")});
        EXPECT_EQ(co_await save->runModal(), NSModalResponseOK);
        EXPECT_EQ(save->URL(), file("Diagnostics.zip"));
        // A location of a kind it does not allow is not taken: the panel is cancelled.
        scripted->answerNextSavePanel(NSModalResponseOK, {file("b.txt")});
        EXPECT_EQ(co_await save->runModal(), NSModalResponseCancel);
        EXPECT_FALSE(save->URL());

        auto open = NSOpenPanel::openPanel();
        open->setAllowedContentTypes({"json"});
        scripted->answerNextSavePanel(NSModalResponseOK, {file("a.json"), file("b.txt")});
        EXPECT_EQ(co_await open->runModal(), NSModalResponseCancel);
        open->setAllowsMultipleSelection(true);
        open->setAllowedContentTypes({});
        scripted->answerNextSavePanel(NSModalResponseOK, {file("a.json"), file("b.txt")});
        EXPECT_EQ(co_await open->runModal(), NSModalResponseOK);
        EXPECT_EQ(open->URLs().size(), 2u);
        // Folders only when it may choose them.
        scripted->answerNextSavePanel(NSModalResponseOK, {Foundation::URL::fileURLWithPath(folder.string(), true)});
        EXPECT_EQ(co_await open->runModal(), NSModalResponseCancel);
        open->setCanChooseDirectories(true);
        scripted->answerNextSavePanel(NSModalResponseOK, {Foundation::URL::fileURLWithPath(folder.string(), true)});
        EXPECT_EQ(co_await open->runModal(), NSModalResponseOK);
        EXPECT_EQ(scripted->savePanels().size(), 6u);
        EXPECT_TRUE(scripted->savePanels()[2].panel->isOpenPanel());
    });
}

} // namespace NSAlertTests
