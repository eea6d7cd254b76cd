#include "MacToastKit/Views/ToastWindowController.hpp"

#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <QLabel>

#include <filesystem>
#include <optional>

namespace ToastViewLookTests {

using namespace ViewTestSupport;
using Concurrency::Task;
using Controller = MacToastKit::ToastWindowController;
using Appearance = Simulator::Machine::Appearance;

// A 16-point square of one colour (32 pixels a side).
std::shared_ptr<NSImage> square(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    std::vector<std::uint8_t> bytes;
    for (int index = 0; index < 32 * 32; ++index) {
        bytes.insert(bytes.end(), {red, green, blue, 255});
    }
    return NSImage::initWithCGImage(std::make_shared<const CGImage>(32, 32, std::move(bytes)), NSSize{16, 16});
}

// A white square marked as a template, as a menu-bar style icon is.
std::shared_ptr<NSImage> templateSquare() {
    auto image = square(255, 255, 255);
    image->setTemplate(true);
    return image;
}

// An orange square: an icon with colours of its own.
std::shared_ptr<NSImage> orangeSquare() { return square(255, 140, 0); }

class ToastView : public ViewTest {
protected:
    ~ToastView() override { Controller::panelsByDisplay().clear(); }

    std::shared_ptr<NSPanel> show(std::shared_ptr<NSImage> icon) {
        auto screen = NSScreen::screens().at(0);
        Controller().show("Desktops returned to their display", std::move(icon), 30.0,
                          Controller::ToastPosition::topCenter(80), screen);
        return Controller::panelsByDisplay().at(Controller::displayNumber(*screen));
    }
};

// The icon is tinted with the primary foreground of the appearance: dark on the light toast, light on the dark one, also
// when the person switches while it shows. An icon with colours of its own keeps them.
TEST_F(ToastView, TheIconIsInThePrimaryForegroundOfTheAppearance) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<NSImage>()> icon;
        bool tinted;
    };
    const std::vector<Case> cases{
        {"symbol", [] { return NSImage::imageWithSystemSymbolName("checkmark.circle.fill", std::nullopt); }, true},
        {"template", templateSquare, true},
        {"own colours", orangeSquare, false},
    };
    run([&]() -> Task<void> {
        for (const auto& test : cases) {
            for (bool switchedWhileShown : {false, true}) {
                for (auto appearance : {Appearance::light, Appearance::dark}) {
                    const bool dark = appearance == Appearance::dark;
                    SCOPED_TRACE(std::string(test.name) + (dark ? " dark" : " light") +
                                 (switchedWhileShown ? ", switched while shown" : ""));
                    machine->setAppearance(switchedWhileShown ? (dark ? Appearance::light : Appearance::dark)
                                                              : appearance);
                    co_await settle();
                    auto panel = show(test.icon());
                    co_await Concurrency::sleep(Concurrency::milliseconds(400));
                    if (switchedWhileShown) {
                        machine->setAppearance(appearance);
                        co_await settle();
                    }
                    auto* icon = NSWindowContentView(*panel)->findChild<QLabel*>(QStringLiteral("toastIcon"));
                    CO_ASSERT_TRUE(icon != nullptr);
                    EXPECT_EQ(icon->size(), QSize(16, 16));
                    WindowPicture picture(*panel);
                    if (!switchedWhileShown && test.tinted) {
                        auto path = std::filesystem::path(DESKLOOM_TEST_OUTPUT_DIR) /
                                    ("toast-" + std::string(test.name) + (dark ? "-dark" : "-light") + ".png");
                        EXPECT_TRUE(picture.write(path.string()));
                    }
                    const QColor body = picture.at(*icon, QPointF(-5, 8));
                    const QColor ink = picture.inkIn(*icon, QRectF(icon->rect()), body);
                    if (!test.tinted) {
                        EXPECT_TRUE(nearColor(ink, QColor(255, 140, 0), 12)) << ink.name().toStdString();
                    } else if (dark) {
                        EXPECT_GT(ink.lightness(), 200) << ink.name().toStdString();
                        EXPECT_GT(ink.lightness(), body.lightness() + 100);
                    } else {
                        EXPECT_LT(ink.lightness(), 60) << ink.name().toStdString();
                        EXPECT_LT(ink.lightness(), body.lightness() - 100);
                    }
                    EXPECT_LT(ink.saturation() * (test.tinted ? 1 : 0), 30) << "neutral ink";
                }
            }
        }
        co_await Concurrency::sleep(Concurrency::seconds(40));
    });
}

} // namespace ToastViewLookTests
