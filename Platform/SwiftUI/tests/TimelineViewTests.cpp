#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/OffscreenLayerImage.hpp"
#include "Platform/SwiftUI/Views/TimelineView.hpp"

#include <QLabel>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace TimelineViewTests {

using namespace ViewTestSupport;
using Concurrency::Task;

// Named after what they test: the timeline view, and the environment its subclasses read.
class TimelineView : public ViewTest {};
class Environment : public ViewTest {};

TEST_F(TimelineView, FramesComeOnlyWhileTheViewIsShownInAWindowOnScreen) {
    run([&]() -> Task<void> {
        auto* root = new QWidget();
        auto* timeline = new SwiftUI::TimelineView(root);
        EXPECT_FALSE(timeline->isRunning());
        auto window = NSWindow::make(CGRectMake(100, 100, 200, 100), NSWindowStyleMaskBorderless);
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();
        // The first frame comes at once, then one a refresh, dated by the runtime's clock.
        CO_ASSERT_TRUE(timeline->isRunning());
        auto start = timeline->frameCount();
        co_await Concurrency::sleep(Concurrency::milliseconds(500));
        EXPECT_NEAR(static_cast<double>(timeline->frameCount() - start), 30, 2);
        EXPECT_NEAR(timeline->context().date - Foundation::Date::now(), 0, CAAnimationDriver::frameInterval);

        timeline->hide();
        EXPECT_FALSE(timeline->isRunning());
        auto hidden = timeline->frameCount();
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_EQ(timeline->frameCount(), hidden);
        // The tick already asked for was the driver's last.
        EXPECT_FALSE(CAAnimationDriver::shared().isTicking());
        timeline->show();
        EXPECT_TRUE(timeline->isRunning());
        EXPECT_EQ(timeline->frameCount(), hidden + 1);

        window->miniaturize();
        co_await settle();
        EXPECT_FALSE(timeline->isRunning());
        window->close();
    });
}

TEST_F(Environment, TheEnvironmentIsTheNearestValueElseTheWindowsAndTheMachines) {
    run([&]() -> Task<void> {
        auto* root = new QWidget();
        auto* middle = new QWidget(root);
        auto* leaf = new QWidget(middle);
        auto window = NSWindow::make(CGRectMake(100, 100, 200, 100), NSWindowStyleMaskBorderless);
        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();

        EXPECT_FALSE(SwiftUI::environmentValue(*leaf, "beamFrozenTime").isValid());
        SwiftUI::setEnvironmentValue(*root, "beamFrozenTime", 5.0);
        SwiftUI::setEnvironmentValue(*middle, "beamFrozenTime", 7.0);
        EXPECT_EQ(SwiftUI::environmentValue(*leaf, "beamFrozenTime").toDouble(), 7.0);
        SwiftUI::setEnvironmentValue(*middle, "beamFrozenTime", QVariant());
        EXPECT_EQ(SwiftUI::environmentValue(*leaf, "beamFrozenTime").toDouble(), 5.0);

        window->setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameVibrantDark));
        EXPECT_EQ(SwiftUI::environment(*leaf).colorScheme, SwiftUI::ColorScheme::dark);
        SwiftUI::setEnvironmentValue(*middle, SwiftUI::colorSchemeEnvironmentKey,
                                     static_cast<int>(SwiftUI::ColorScheme::light));
        EXPECT_EQ(SwiftUI::environment(*leaf).colorScheme, SwiftUI::ColorScheme::light);
        EXPECT_EQ(SwiftUI::environment(*root).colorScheme, SwiftUI::ColorScheme::dark);

        EXPECT_FALSE(SwiftUI::environment(*leaf).accessibilityReduceMotion);
        machine->setReduceMotion(true);
        EXPECT_TRUE(SwiftUI::environment(*leaf).accessibilityReduceMotion);
        SwiftUI::setEnvironmentValue(*root, SwiftUI::reduceMotionEnvironmentKey, false);
        EXPECT_FALSE(SwiftUI::environment(*leaf).accessibilityReduceMotion);
        window->close();
    });
}

// A view keeping colours of its own hears its scheme at once, then only when it changes: shown in a window of
// another appearance, when the system's appearance or the window's changes, when a scheme is set around it and
// taken away again. Nothing else tells it again.
TEST_F(Environment, AViewHearsItsColourSchemeWhenShownAndWheneverItChanges) {
    using SwiftUI::ColorScheme;
    run([&]() -> Task<void> {
        auto window = NSWindow::make(CGRectMake(200, 200, 200, 80), NSWindowStyleMaskBorderless);
        window->setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua));
        auto* root = new QWidget();
        auto* row = new QWidget(root);
        auto* label = new QLabel(QStringLiteral("Row"), row);
        std::vector<ColorScheme> heard;
        SwiftUI::onColorSchemeChange(*label, [&](ColorScheme scheme) { heard.push_back(scheme); });
        EXPECT_EQ(heard, std::vector<ColorScheme>{ColorScheme::light}) << "at once, where it is made";

        NSWindowSetContentView(*window, root);
        window->orderFront();
        co_await settle();
        EXPECT_EQ(heard.back(), ColorScheme::dark) << "shown in a dark window";
        const auto shown = heard.size();
        // Neither another state of the window nor the system's appearance (the window has its own) tells it again.
        window->setAlphaValue(0.5);
        machine->setAppearance(Simulator::Machine::Appearance::dark);
        co_await settle();
        EXPECT_EQ(heard.size(), shown);

        window->setAppearance(nullptr);
        machine->setAppearance(Simulator::Machine::Appearance::light);
        co_await settle();
        EXPECT_EQ(heard.back(), ColorScheme::light) << "the system's again";
        SwiftUI::setEnvironmentValue(*row, SwiftUI::colorSchemeEnvironmentKey, static_cast<int>(ColorScheme::dark));
        EXPECT_EQ(heard.back(), ColorScheme::dark) << "a scheme set on an ancestor";
        machine->setAppearance(Simulator::Machine::Appearance::dark);
        co_await settle();
        machine->setAppearance(Simulator::Machine::Appearance::light);
        co_await settle();
        EXPECT_EQ(heard.back(), ColorScheme::dark) << "the ancestor's scheme wins over the system's";
        SwiftUI::setEnvironmentValue(*row, SwiftUI::colorSchemeEnvironmentKey, QVariant());
        EXPECT_EQ(heard.back(), ColorScheme::light) << "taken away, the window's";
        EXPECT_EQ(heard, (std::vector<ColorScheme>{ColorScheme::light, ColorScheme::dark, ColorScheme::light,
                                                   ColorScheme::dark, ColorScheme::light}));
        window->close();
    });
}

TEST(OffscreenLayerImage, PixelsBecomePremultipliedBytesAndNumbersThatAreNotFiniteBecomeNothing) {
    SwiftUI::OffscreenLayer layer({4, 1}, 2);
    ASSERT_EQ(layer.width(), 8);
    auto pixels = layer.pixels();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float cases[][4] = {{0.5f, 0.25f, 0.0f, 0.5f}, {2, 2, 2, 3}, {0.9f, 0, 0, 0.5f}, {nan, 0.5f, 0.5f, 1},
                              {0.5f, 0.5f, 0.5f, nan}, {0, 0, 0, 0}};
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        std::copy(std::begin(cases[index]), std::end(cases[index]), pixels.begin() + index * 4);
    }
    auto image = SwiftUI::qImage(layer);
    EXPECT_EQ(image.size(), QSize(8, 2));
    EXPECT_EQ(image.devicePixelRatio(), 2);
    auto byteAt = [&](int column) {
        const auto* p = image.constScanLine(0) + column * 4;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(byteAt(0), (std::array<int, 4>{128, 64, 0, 128}));
    EXPECT_EQ(byteAt(1), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(byteAt(2), (std::array<int, 4>{128, 0, 0, 128})); // colour kept within alpha
    EXPECT_EQ(byteAt(3), (std::array<int, 4>{0, 128, 128, 255}));
    EXPECT_EQ(byteAt(4), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(byteAt(5), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(OffscreenLayerImage, LitTilesDrawTheSamePictureAsTheWholeLayer) {
    SwiftUI::OffscreenLayer layer({100, 70}, 2);
    layer.fillRoundedRect({{5, 5}, {10, 50}}, 3, {0.2f, 0.6f, 0.9f, 0.8f});
    layer.fillRoundedRect({{70, 40}, {25, 25}}, 8, {1, 0.5f, 0, 1});
    QImage tiles(layer.width(), layer.height(), QImage::Format_RGBA8888_Premultiplied);
    tiles.fill(Qt::transparent);
    tiles.setDevicePixelRatio(2);
    {
        QPainter painter(&tiles);
        SwiftUI::drawLitTiles(painter, layer);
    }
    auto whole = SwiftUI::qImage(layer);
    tiles.setDevicePixelRatio(1);
    whole.setDevicePixelRatio(1);
    EXPECT_EQ(tiles, whole);
}

// Laid on a picture at the layer's scale or twice it, moved by whole pixels and clipped, the lit tiles draw
// what the painter draws from the whole layer's image, pixel for pixel, over what the picture holds; a lit
// tile too faint to show between two that show among them. Laid one to one (the layer's scale the picture's)
// within a clip of whole pixels, the tiles go into the picture's pixels without the painter's blend: a widget's
// clip of several rectangles (the engine's system clip) too.
TEST(OffscreenLayerImage, LitTilesLayTheSamePixelsAsThePainterDrawsTheWholeLayer) {
    struct Case {
        double layerScale;
        qreal ratio;
        QPointF offset;
        QRegion clip;
        QRectF partClip;
        QRegion system;
    };
    const QRegion twoParts = QRegion(20, 10, 44, 31) + QRegion(90, 30, 50, 40);
    const QRegion twoDeviceParts = QRegion(40, 20, 88, 62) + QRegion(180, 60, 100, 80);
    for (const auto& [layerScale, ratio, offset, clip, partClip, system] :
         {Case{1, 1, {0, 0}, {}, {}, {}}, Case{1, 2, {0, 0}, {}, {}, {}}, Case{1, 2, {3.5, -7}, {}, {}, {}},
          Case{1, 2, {11, 4}, {}, QRectF(20, 10, 43.5, 31), {}}, Case{1, 1, {-6, 9}, QRegion(3, 3, 60, 40), {}, {}},
          Case{1, 1, {2, 5}, twoParts, {}, {}}, Case{2, 2, {0, 0}, {}, {}, {}}, Case{2, 2, {3.5, -7}, {}, {}, {}},
          Case{2, 2, {-4, 6}, twoParts, {}, {}}, Case{2, 2, {1, 1}, {}, QRectF(20, 10, 43.5, 31), {}},
          Case{2, 1, {5, 3}, {}, {}, {}}, Case{2, 2, {-4, 6}, {}, {}, twoDeviceParts},
          Case{1, 1, {2, 5}, QRegion(3, 3, 120, 60), {}, twoDeviceParts}}) {
        SwiftUI::OffscreenLayer layer({160, 70}, layerScale);
        layer.fillRoundedRect({{5, 5}, {10, 50}}, 3, {0.2f, 0.6f, 0.9f, 0.8f});
        layer.fillRoundedRect({{40, 30}, {45, 35}}, 12, {1, 0.5f, 0, 1});
        layer.blur(4);
        layer.fillRoundedRect({{60, 2}, {20, 6}}, 0, {0.1f, 0.1f, 0.1f, 0.3f});
        layer.fillRoundedRect({{140, 30}, {6, 6}}, 1, {0.3f, 0.9f, 0.4f, 0.6f});
        const auto whole = SwiftUI::qImage(layer).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        auto picture = [&](const auto& draw) {
            QImage image(QSize(170, 80) * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            for (int row = 0; row < image.height(); ++row) {
                for (int column = 0; column < image.width(); ++column) {
                    image.setPixel(
                        column, row,
                        qPremultiply(qRgba(column * 5 % 256, row * 3 % 256, 90, (column + row) % 256)));
                }
            }
            if (!system.isEmpty()) {
                // As a widget's paint sets it: before the painter begins.
                image.paintEngine()->setSystemClip(system);
            }
            QPainter painter(&image);
            painter.translate(offset);
            if (!clip.isEmpty()) {
                painter.setClipRegion(clip);
            } else if (!partClip.isEmpty()) {
                painter.setClipRect(partClip);
            }
            draw(painter);
            return image;
        };
        const auto tiles = picture([&](QPainter& painter) { SwiftUI::drawLitTiles(painter, layer); });
        const auto expected =
            picture([&](QPainter& painter) { painter.drawImage(QRectF(0, 0, 160, 70), whole); });
        EXPECT_EQ(tiles, expected) << "layer scale " << layerScale << ", ratio " << ratio << ", offset "
                                   << offset.x() << ", " << offset.y();
    }
}

} // namespace TimelineViewTests
