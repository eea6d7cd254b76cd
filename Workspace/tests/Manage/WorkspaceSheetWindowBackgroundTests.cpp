/*
 * Exercises a content view that turns the sheet window holding it clear, hides the frame's
 * material view, and later puts both back. The view configures its window in queued work, so a
 * test attaches it with NSWindowSetContentView and calls settle before checking. The two tests
 * cover a sheet's full round trip and the cases where the window must stay as it was.
 */
#include "Workspace/Manage/Views/WorkspaceSheetWindowBackground.hpp"
#include "Workspace/tests/ProfilesEditor/ProfilesEditorTesting.hpp"

#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/AppKit/Views/NSWindow+FrameView.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/TestSupport/QtTestApplication.hpp"

#include <gtest/gtest.h>

namespace WorkspaceSheetWindowBackgroundTests {

using namespace ProfilesEditorTesting;
using BackgroundView = Workspace::WorkspaceSheetWindowBackground::BackgroundView;

class WorkspaceSheetWindowBackground : public ProfilesEditorTest {
protected:
    // Qt needs its application object before a widget is created.
    WorkspaceSheetWindowBackground() { TestSupport::qtApplication(); }
    std::shared_ptr<NSWindow> makeSheet() {
        // The sheet starts opaque and in an unusual colour, so a true restore cannot be mistaken
        // for a default.
        auto sheet = NSWindow::make(CGRectMake(0, 0, 300, 200), NSWindowStyleMaskTitled);
        sheet->setBackgroundColor(NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 1));
        sheet->setOpaque(true);
        return sheet;
    }
    // Runs the queued configuration.
    static void settle() {
        onTheVirtualClock([]() -> Concurrency::Task<void> { co_await Concurrency::sleep(Concurrency::milliseconds(1)); });
    }
    // Null when the frame holds no such view, hence the ASSERT_NE before it is dereferenced.
    static NSVisualEffectView* material(const NSWindow& window) {
        return NSWindowFrameView(window)->findChild<NSVisualEffectView*>();
    }
};

TEST_F(WorkspaceSheetWindowBackground, ASheetBecomesClearAndComesBackAsItWas) {
    auto sheet = makeSheet();
    ASSERT_TRUE(sheetWindow->beginSheet(sheet, nullptr));
    auto* view = new BackgroundView();
    NSWindowSetContentView(*sheet, view);
    settle();
    EXPECT_EQ(view->configuredWindow(), sheet);
    EXPECT_FALSE(sheet->isOpaque());
    EXPECT_EQ(sheet->backgroundColor(), NSColor::clearColor());
    ASSERT_NE(material(*sheet), nullptr);
    EXPECT_TRUE(material(*sheet)->isHidden());

    // An appearance change keeps the values recorded before the first change.
    view->viewDidChangeEffectiveAppearance();
    settle();
    // Had the second pass recorded again, these would read clear and not opaque, and a restore
    // would leave the sheet clear.
    EXPECT_EQ(*view->originalBackgroundColor(), NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 1));
    EXPECT_TRUE(view->originalIsOpaque());
    EXPECT_EQ(view->hiddenBackgroundViewCount(), 1u);

    // Restoring takes effect at once, so no settle follows.
    view->restoreWindowAppearance();
    EXPECT_TRUE(sheet->isOpaque());
    EXPECT_EQ(sheet->backgroundColor(), NSColor::colorWithSRGBRed(0.2, 0.4, 0.6, 1));
    EXPECT_FALSE(material(*sheet)->isHidden());
    sheetWindow->endSheet(sheet);
}

TEST_F(WorkspaceSheetWindowBackground, AnOrdinaryWindowOrALateConfigurationChangesNothing) {
    auto plain = makeSheet();
    auto* view = new BackgroundView();
    NSWindowSetContentView(*plain, view);
    settle();
    // The window was never begun as a sheet, so the view did not take it on.
    EXPECT_EQ(view->configuredWindow(), nullptr);
    EXPECT_TRUE(plain->isOpaque());

    // Removed before the queued work runs.
    auto sheet = makeSheet();
    ASSERT_TRUE(sheetWindow->beginSheet(sheet, nullptr));
    auto* leaving = new BackgroundView();
    NSWindowSetContentView(*sheet, leaving);
    NSWindowSetContentView(*sheet, new QWidget());
    settle();
    EXPECT_TRUE(sheet->isOpaque());
    sheetWindow->endSheet(sheet);
}

} // namespace WorkspaceSheetWindowBackgroundTests
