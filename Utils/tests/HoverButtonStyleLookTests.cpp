#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "Utils/Views/HoverViewModifier.hpp"

#include <QPushButton>

#include <filesystem>

namespace HoverButtonStyleLookTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Appearance = Simulator::Machine::Appearance;

class HoverButtonStyle : public ViewTest {
protected:
    // A 220 × 40 button at (10, 10) of a window in the window background colour, in the hover button style.
    QPushButton* makeButton(const QString& title) {
        window = NSWindow::make(CGRectMake(200, 200, 240, 60), NSWindowStyleMaskBorderless);
        window->setBackgroundColor(NSColor::windowBackgroundColor());
        auto* root = new QWidget();
        auto* button = new QPushButton(title, root);
        button->setGeometry(10, 10, 220, 40);
        SwiftUI::setSymbol(*button, SwiftUI::Image::systemName("star.fill"), 16);
        Utils::applyHoverButtonStyle(button, true, Utils::roundedRectangleShape(8));
        NSWindowSetContentView(*window, root);
        window->orderFront();
        return button;
    }
    Task<void> pointerTo(double x, double y) {
        machine->input().movePointer(pointIn(*window, x, y));
        co_await settle();
    }
    std::shared_ptr<NSWindow> window;
};

// The whole label is drawn, its symbol too: in the scheme's content colour at rest (dark in the light appearance,
// light in the dark one) and light on the highlight while hovered, beside the title.
TEST_F(HoverButtonStyle, TheLabelsSymbolIsDrawnAndTurnsLightOnTheHighlight) {
    run([&]() -> Task<void> {
        for (auto appearance : {Appearance::light, Appearance::dark}) {
            const bool dark = appearance == Appearance::dark;
            machine->setAppearance(appearance);
            co_await settle();
            for (const QString& title : {QString(), QStringLiteral("Stash All Desktops")}) {
                for (bool hovered : {false, true}) {
                    SCOPED_TRACE(std::string(dark ? "dark" : "light") + (title.isEmpty() ? ", symbol only" : ", titled") +
                                 (hovered ? ", hovered" : ", away"));
                    auto* button = makeButton(title);
                    co_await pointerTo(hovered ? 100 : 235, hovered ? 30 : 55);
                    WindowPicture picture(*window);
                    // The symbol leads the centred label, the title 4 points after it.
                    const double labelWidth = 16 + (title.isEmpty() ? 0 : 4 + button->fontMetrics().horizontalAdvance(title));
                    const QRectF symbol((button->width() - labelWidth) / 2, (button->height() - 16) / 2.0, 16, 16);
                    const QColor ground = picture.at(*button, QPointF(3, button->height() / 2.0));
                    const QColor ink = picture.inkIn(*button, symbol, ground);
                    EXPECT_GT(picture.unlike(*button, symbol, ground), 20) << "the symbol is there";
                    if (hovered || dark) {
                        EXPECT_GT(ink.lightness(), 200) << ink.name().toStdString();
                    } else {
                        EXPECT_LT(ink.lightness(), 80) << ink.name().toStdString();
                    }
                    if (!title.isEmpty()) {
                        const QRectF text(symbol.right() + 4, 8, labelWidth - 20, button->height() - 16);
                        EXPECT_GT(picture.unlike(*button, text, ground), 20) << "the title after it";
                    }
                    if (hovered && !dark && !title.isEmpty()) {
                        auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) / "hover-button-symbol-light.png";
                        EXPECT_TRUE(picture.write(path.string()));
                    }
                    window.reset();
                }
            }
        }
    });
}

} // namespace HoverButtonStyleLookTests
