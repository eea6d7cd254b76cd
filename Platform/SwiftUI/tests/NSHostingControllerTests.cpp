#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include <optional>

namespace NSHostingControllerTests {

using namespace ViewTestSupport;

// A root view whose natural size is that of its fixed-size child.
QWidget* makeRoot(int width, int height) {
    auto* root = new QWidget();
    auto* column = new QVBoxLayout(root);
    column->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(QStringLiteral("Hosted"));
    label->setFixedSize(width, height);
    column->addWidget(label);
    return root;
}

class NSHostingControllerTest : public ViewTest {};

TEST_F(NSHostingControllerTest, WithTheIntrinsicSizeOptionTheWindowTakesTheContentsNaturalSize) {
    auto window = NSWindow::make(CGRectMake(100, 100, 500, 400), NSWindowStyleMaskBorderless);
    auto controller = std::make_shared<NSHostingController>(makeRoot(240, 120));
    controller->setSizingOptions(NSHostingSizingOptionsIntrinsicContentSize);
    EXPECT_EQ(controller->preferredContentSize(), QSizeF(240, 120));
    NSWindowSetContentViewController(*window, controller);
    EXPECT_EQ(window->contentRectForFrameRect(window->frame()).size, CGSizeMake(240, 120));
    // The root fills the hosting view.
    EXPECT_EQ(controller->rootView()->size(), QSize(240, 120));
    EXPECT_EQ(controller->view()->intrinsicContentSize(), QSizeF(240, 120));
    // The window took the view: the controller no longer deletes it.
    controller.reset();
    window->close();
}

TEST_F(NSHostingControllerTest, WithoutOptionsTheWindowKeepsItsSizeAndTheRootFillsIt) {
    auto window = NSWindow::make(CGRectMake(100, 100, 500, 400), NSWindowStyleMaskBorderless);
    auto controller = std::make_shared<NSHostingController>(makeRoot(240, 120));
    NSWindowSetContentViewController(*window, controller);
    EXPECT_EQ(window->contentRectForFrameRect(window->frame()).size, CGSizeMake(500, 400));
    EXPECT_EQ(controller->rootView()->size(), QSize(500, 400));
    EXPECT_EQ(controller->view()->intrinsicContentSize(), QSizeF(NSViewNoIntrinsicMetric, NSViewNoIntrinsicMetric));
}

// A root fixed wider than its size hint says, as a declared fixed width is.
QWidget* makeFixedWidthRoot(int width) {
    auto* root = makeRoot(120, 60);
    root->setFixedWidth(width);
    return root;
}

TEST_F(NSHostingControllerTest, TheFittingSizeKeepsTheRootsDeclaredWidth) {
    auto window = NSWindow::make(CGRectMake(100, 100, 50, 50), NSWindowStyleMaskBorderless);
    auto controller = std::make_shared<NSHostingController>(makeFixedWidthRoot(400));
    controller->setSizingOptions(NSHostingSizingOptionsMinSize | NSHostingSizingOptionsIntrinsicContentSize);
    EXPECT_EQ(controller->preferredContentSize(), QSizeF(400, 60));
    NSWindowSetContentViewController(*window, controller);
    EXPECT_EQ(window->contentRectForFrameRect(window->frame()).size, CGSizeMake(400, 60));
    EXPECT_EQ(controller->rootView()->size(), QSize(400, 60));
    window->close();
}

TEST_F(NSHostingControllerTest, TheRootsMinimumLimitsTheWindowUnlessTheOptionsLeaveItOut) {
    struct Case {
        const char* name;
        std::optional<NSHostingSizingOptions> options;
        CGSize expected;
    };
    const Case cases[] = {
        {"default options", std::nullopt, CGSizeMake(400, 60)},
        {"minimum size", NSHostingSizingOptionsMinSize, CGSizeMake(400, 60)},
        {"no options", NSHostingSizingOptions{0}, CGSizeMake(100, 30)},
    };
    for (const auto& entry : cases) {
        auto window = NSWindow::make(CGRectMake(100, 100, 200, 50), NSWindowStyleMaskBorderless);
        auto controller = std::make_shared<NSHostingController>(makeFixedWidthRoot(400));
        if (entry.options) {
            controller->setSizingOptions(*entry.options);
        }
        NSWindowSetContentViewController(*window, controller);
        window->setContentSize(CGSizeMake(100, 30));
        EXPECT_EQ(window->contentRectForFrameRect(window->frame()).size, entry.expected) << entry.name;
        window->close();
    }
}

} // namespace NSHostingControllerTests
