#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Utils/Views/HoverViewModifier.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <filesystem>

namespace HoverViewModifierTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using SwiftUI::ColorScheme;

class HoverViewModifier : public ViewTest {
protected:
    Task<void> pointerTo(double x, double y) {
        machine->input().movePointer(pointIn(*window, x, y));
        co_await settle();
    }
    std::shared_ptr<NSWindow> window;
};

TEST_F(HoverViewModifier, TheFillFollowsTheSurroundingSchemeAndTheContentTurnsDarkWhileHovered) {
    struct Case {
        ColorScheme scheme;
        bool enable;
        std::optional<QColor> fill;
    };
    const std::vector<Case> cases{
        {ColorScheme::light, true, Utils::HoverViewModifier::accentColor()},
        {ColorScheme::dark, true, Utils::HoverViewModifier::quaternaryFill()},
        {ColorScheme::light, false, std::nullopt},
        {ColorScheme::dark, false, std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(test.scheme)) + (test.enable ? " enabled" : " disabled"));
        run([&]() -> Task<void> {
            window = NSWindow::make(CGRectMake(200, 200, 300, 100), NSWindowStyleMaskBorderless);
            auto* root = new QWidget();
            auto* row = new QLabel(QStringLiteral("Restore"), root);
            row->setGeometry(20, 20, 200, 30);
            auto* modifier = Utils::hoverViewModifier(row, test.enable, Utils::roundedRectangleShape(8));
            modifier->setColorScheme(test.scheme);
            NSWindowSetContentView(*window, root);
            window->orderFront();
            co_await pointerTo(260, 80);
            EXPECT_FALSE(modifier->isHovered());
            EXPECT_EQ(modifier->currentFill(), std::nullopt);
            EXPECT_EQ(modifier->contentColorScheme(), test.scheme);

            co_await pointerTo(60, 30);
            EXPECT_TRUE(modifier->isHovered());
            EXPECT_EQ(modifier->currentFill(), test.fill);
            EXPECT_EQ(modifier->contentColorScheme(), ColorScheme::dark);
            EXPECT_GT(row->palette().color(QPalette::WindowText).lightness(), 240) << "light text";

            co_await pointerTo(260, 80);
            EXPECT_EQ(modifier->currentFill(), std::nullopt);
            EXPECT_EQ(modifier->contentColorScheme(), test.scheme);
            window.reset();
        });
    }
}

TEST_F(HoverViewModifier, AHoverButtonLooksTheSamePressedAndOnlyHoverChangesItAndPNGs) {
    run([&]() -> Task<void> {
        for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
            window = NSWindow::make(CGRectMake(200, 200, 240, 60), NSWindowStyleMaskBorderless);
            window->setBackgroundColor(scheme == ColorScheme::dark ? NSColor::colorWithWhite(0.15, 1)
                                                                   : NSColor::colorWithWhite(0.95, 1));
            auto* root = new QWidget();
            auto* button = new QPushButton(QStringLiteral("Stash All Desktops"), root);
            button->setGeometry(10, 10, 220, 40);
            auto* modifier = Utils::applyHoverButtonStyle(button, true, Utils::roundedRectangleShape(8));
            modifier->setColorScheme(scheme);
            int clicks = 0;
            QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
            NSWindowSetContentView(*window, root);
            window->orderFront();
            co_await pointerTo(200, 55);
            auto away = NSWindowImage(*window, 1);
            machine->input().movePointer(pointIn(*window, 30, 30));
            co_await settle();
            auto hovered = NSWindowImage(*window, 1);
            machine->input().pressMouseButton(0);
            co_await settle();
            auto pressed = NSWindowImage(*window, 1);
            machine->input().releaseMouseButton(0);
            co_await settle();
            EXPECT_EQ(clicks, 1);
            EXPECT_NE(away, hovered);
            EXPECT_EQ(hovered, pressed);
            auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) /
                        (std::string("hover-") + (scheme == ColorScheme::dark ? "dark" : "light") + ".png");
            EXPECT_TRUE(hovered.save(QString::fromStdString(path.string())));
            window.reset();
        }
    });
}

} // namespace HoverViewModifierTests
