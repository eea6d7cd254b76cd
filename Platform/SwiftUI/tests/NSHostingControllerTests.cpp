#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/SwiftUI/Views/NSHostingView.hpp"

#include <QLabel>
#include <QVBoxLayout>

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

} // namespace NSHostingControllerTests
