#include "BorderBeamKit/Rendering/BeamRendering.hpp"
#include "BorderBeamKit/Views/BeamFrozenTime.hpp"
#include "BorderBeamKit/Views/BorderBeam.hpp"
#include "BorderBeamKit/tests/BeamTesting.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/QuartzCore/CAAnimationDriver.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/OffscreenLayerImage.hpp"

#include <QPainter>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace BorderBeamTests {

using namespace ViewTestSupport;
using namespace BorderBeamKit;
using Concurrency::Task;
using Beam = BorderBeamKit::BorderBeam;

constexpr double picturesTime = 800'000'000.25;

// Counts the container's callbacks.
struct CallbackProbe {
    int activated = 0;
    int deactivated = 0;
    Beam::Callbacks callbacks() {
        return {[this] { ++activated; }, [this] { ++deactivated; }};
    }
};

BorderBeamParameters beamParameters(BeamSize size, bool active, double fadeIn = 0.45, double fadeOut = 0.6) {
    BorderBeamParameters parameters;
    parameters.size = size;
    parameters.active = active;
    parameters.colorVariant = BeamColorVariant::colorful;
    parameters.theme = BeamTheme::dark;
    parameters.spec = BorderBeamTesting::beamSpecWith(
        {{"defaults", {{"fadeInSeconds", fadeIn}, {"fadeOutSeconds", fadeOut}}}});
    return parameters;
}

// A widget filled with one colour (clear: nothing drawn).
QWidget* filledContent(QColor colour) {
    auto* content = new QWidget();
    if (colour.alpha() > 0) {
        QPalette palette = content->palette();
        palette.setColor(QPalette::Window, colour);
        content->setPalette(palette);
        content->setAutoFillBackground(true);
    }
    return content;
}

// The largest difference of one channel between two images of one size; 255 when the sizes differ.
int largestChannelDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return 255;
    }
    auto left = a.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    auto right = b.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    int largest = 0;
    for (int row = 0; row < left.height(); ++row) {
        const auto* p = left.constScanLine(row);
        const auto* q = right.constScanLine(row);
        for (int index = 0; index < left.width() * 4; ++index) {
            largest = std::max(largest, std::abs(int(p[index]) - int(q[index])));
        }
    }
    return largest;
}

// Pixels with any light.
int litPixels(const QImage& image) {
    int lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            lit += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return lit;
}

// The widget drawn on a clear image at one pixel per point.
QImage renderedWidget(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Named after the container, so the suite is `BorderBeam`.
class BorderBeam : public ViewTest {
protected:
    // A borderless window on screen whose content is `beam`.
    std::shared_ptr<NSWindow> showInWindow(QWidget* beam, CGSize size = CGSizeMake(300, 200)) {
        auto window = NSWindow::make(CGRectMake(200, 200, size.width, size.height), NSWindowStyleMaskBorderless);
        NSWindowSetContentView(*window, beam);
        window->orderFront();
        return window;
    }

    static Task<void> until(Foundation::Date start, double seconds) {
        double left = start + seconds - Foundation::Date::now();
        if (left > 0) {
            co_await Concurrency::sleep(Concurrency::seconds(left));
        }
        QCoreApplication::processEvents();
    }
};

// One step of a fade table: at `at` seconds, `active` turns to the value given (if any), then the state is checked.
struct FadeStep {
    double at;
    std::optional<bool> active;
    bool mounted;
    int activated;
    int deactivated;
    std::optional<double> fadeValue = std::nullopt;
};

struct FadeCase {
    const char* name;
    bool createdActive;
    double fadeIn;
    double fadeOut;
    std::vector<FadeStep> steps;
};

TEST_F(BorderBeam, FadeStatesFollowActiveAndTheCompletionsLookOnlyAtTheTarget) {
    const std::vector<FadeCase> cases = {
        {"on, off, on within a fade-in", false, 1, 2,
         {{0, std::nullopt, false, 0, 0},
          {0, true, true, 0, 0},
          {0.3, false, true, 0, 0},
          {0.6, true, true, 0, 0},
          // The first fade-in completion finds target 1 and calls back before the value reached 1.
          {1.05, std::nullopt, true, 1, 0},
          {1.65, std::nullopt, true, 2, 0},
          // The fade-out completion in between found target 1: the layers stayed.
          {2.5, std::nullopt, true, 2, 0, 1.0}}},
        {"off, on, off within a fade-out", true, 1, 2,
         {{0, std::nullopt, true, 0, 0},
          {1.5, false, true, 1, 0},
          {2.0, true, true, 1, 0},
          {2.5, false, true, 1, 0},
          // The first fade-out completion removes the layers while the second fade-out is under way.
          {3.55, std::nullopt, false, 1, 1},
          {4.55, std::nullopt, false, 1, 2, 0.0}}},
        {"fade-in 0", false, 0, 0.5,
         {{0, true, true, 0, 0, 1.0},
          // Reported on the next pass of the main queue.
          {0.01, std::nullopt, true, 1, 0, 1.0}}},
        {"created inactive", false, 0.4, 0.6, {{0, std::nullopt, false, 0, 0}, {5, std::nullopt, false, 0, 0}}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        run([&]() -> Task<void> {
            CallbackProbe probe;
            auto* beam = new Beam(beamParameters(BeamSize::md, entry.createdActive, entry.fadeIn, entry.fadeOut),
                                        probe.callbacks(), filledContent(Qt::transparent));
            auto window = showInWindow(beam);
            auto start = Foundation::Date::now();
            for (const auto& step : entry.steps) {
                co_await until(start, step.at);
                if (step.active) {
                    beam->setActive(*step.active);
                }
                SCOPED_TRACE(step.at);
                EXPECT_EQ(beam->mounted(), step.mounted);
                // Layer views exist exactly while mounted, and draw with the container's fade.
                EXPECT_EQ(beam->inFrontView() != nullptr, step.mounted);
                if (auto* view = beam->inFrontView()) {
                    EXPECT_EQ(view->fade(), beam->fade());
                }
                EXPECT_EQ(probe.activated, step.activated);
                EXPECT_EQ(probe.deactivated, step.deactivated);
                if (step.fadeValue) {
                    EXPECT_DOUBLE_EQ(beam->fade().value(Foundation::Date::now()), *step.fadeValue);
                }
            }
            window->close();
        });
    }
}

TEST_F(BorderBeam, PulseOutsideHasItsGlowBehindTheContentAndItsStrokeInFront) {
    run([&]() -> Task<void> {
        CGSize size{320, 200};
        for (bool opaqueContent : {false, true}) {
            SCOPED_TRACE(opaqueContent ? "opaque content" : "clear content");
            QColor card = opaqueContent ? QColor(20, 22, 26) : QColor(Qt::transparent);
            auto parameters = beamParameters(BeamSize::pulseOutside, true);
            auto* beam = new Beam(parameters, {}, filledContent(card));
            setBeamFrozenTime(*beam, picturesTime);
            auto window = showInWindow(beam, size);
            co_await settle();
            CO_ASSERT_TRUE(beam->behindView() && beam->inFrontView());
            // Stacking, bottom to top: glow, content, stroke.
            auto stacking = beam->children();
            EXPECT_LT(stacking.indexOf(beam->behindView()), stacking.indexOf(beam->content()));
            EXPECT_LT(stacking.indexOf(beam->content()), stacking.indexOf(beam->inFrontView()));
            EXPECT_EQ(static_cast<PulseBeamLayersView*>(beam->behindView())->part(), PulseBeamPart::glow);
            EXPECT_EQ(static_cast<PulseBeamLayersView*>(beam->inFrontView())->part(), PulseBeamPart::stroke);

            // The picture is the glow, then the content, then the stroke, at full fade (the frozen time).
            auto frame = borderBeamFrame(parameters, BeamFade::resting(), true, Foundation::Date::distantPast(),
                                         picturesTime, size, SwiftUI::environment(*beam).colorScheme, false);
            CO_ASSERT_TRUE(!frame.behind.empty());
            SwiftUI::OffscreenLayer expected(size, 1);
            drawBeamLayers(frame.behind, size, {0, 0}, expected);
            if (opaqueContent) {
                expected.fillRoundedRect({{0, 0}, size}, 0, {20 / 255.0f, 22 / 255.0f, 26 / 255.0f, 1});
            }
            drawBeamLayers(frame.inFront, size, {0, 0}, expected);
            auto picture = renderedWidget(*beam);
            EXPECT_LE(largestChannelDifference(picture, SwiftUI::qImage(expected)), 3);
            if (!opaqueContent) {
                // The glow alone lights more than the stroke: it is what the opaque card hides.
                SwiftUI::OffscreenLayer stroke(size, 1);
                drawBeamLayers(frame.inFront, size, {0, 0}, stroke);
                EXPECT_GT(litPixels(picture), litPixels(SwiftUI::qImage(stroke)));
            }
            window->close();
        }
    });
}

// A window's picture at two pixels a point (a display of that scale) has the beam drawn at its pixels, not at
// one pixel a point made twice as large: the widget's screen is at one.
TEST_F(BorderBeam, InAPictureAtTwoPixelsAPointTheBeamIsDrawnAtThePicturesPixels) {
    run([&]() -> Task<void> {
        CGSize size{160, 100};
        auto parameters = beamParameters(BeamSize::pulseOutside, true);
        auto* beam = new Beam(parameters, {}, filledContent(Qt::transparent));
        setBeamFrozenTime(*beam, picturesTime);
        auto window = showInWindow(beam, size);
        co_await settle();
        auto frame = borderBeamFrame(parameters, BeamFade::resting(), true, Foundation::Date::distantPast(),
                                     picturesTime, size, SwiftUI::environment(*beam).colorScheme, false);
        CO_ASSERT_TRUE(!frame.behind.empty());
        SwiftUI::OffscreenLayer expected(size, 2);
        drawBeamLayers(frame.behind, size, {0, 0}, expected);
        drawBeamLayers(frame.inFront, size, {0, 0}, expected);
        QImage picture(beam->size() * 2, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(2);
        picture.fill(Qt::transparent);
        beam->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        picture.setDevicePixelRatio(1);
        EXPECT_LE(largestChannelDifference(picture, SwiftUI::qImage(expected)), 3);
        window->close();
    });
}

TEST_F(BorderBeam, ClicksPassTheLightAndReachTheContent) {
    run([&]() -> Task<void> {
        int clicks = 0;
        auto* button = new QPushButton(QStringLiteral("Restore"));
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        auto* beam = new Beam(beamParameters(BeamSize::md, true), {}, button);
        auto window = showInWindow(beam);
        co_await settle();
        CO_ASSERT_TRUE(beam->inFrontView() != nullptr);
        EXPECT_TRUE(beam->inFrontView()->geometry().contains(QPoint(4, 4)));
        // On the border band, where the light lies, and in the middle.
        co_await clickAt(pointIn(*window, 4, 4));
        co_await clickAt(pointIn(*window, 150, 100));
        EXPECT_EQ(clicks, 2);
        window->close();
    });
}

TEST_F(BorderBeam, NoFrameIsAskedForWhileNoBeamIsShown) {
    run([&]() -> Task<void> {
        auto& driver = CAAnimationDriver::shared();
        auto* beam = new Beam(beamParameters(BeamSize::pulseInner, false, 0.2, 0.3), {}, filledContent(Qt::transparent));
        auto window = showInWindow(beam);
        co_await settle();
        // Created inactive: no layer view, nothing ticks.
        EXPECT_EQ(beam->inFrontView(), nullptr);
        EXPECT_FALSE(driver.isTicking());

        beam->setActive(true);
        auto* view = beam->inFrontView();
        CO_ASSERT_TRUE(view != nullptr);
        co_await Concurrency::sleep(Concurrency::milliseconds(100));
        EXPECT_TRUE(view->isRunning());
        EXPECT_GE(view->frameCount(), 5u);
        // A frame is computed only when drawn: ticks ask for a redraw, and nothing drew the window yet.
        EXPECT_EQ(view->drawnFrames(), 0u);
        (void)NSWindowImage(*window, 1);
        EXPECT_EQ(view->drawnFrames(), 1u);

        // A window off screen asks for no frames; back on screen it does again.
        window->orderOut();
        co_await settle();
        EXPECT_FALSE(view->isRunning());
        auto frames = view->frameCount();
        co_await Concurrency::sleep(Concurrency::seconds(1));
        EXPECT_EQ(view->frameCount(), frames);
        EXPECT_FALSE(driver.isTicking());
        window->orderFront();
        co_await settle();
        EXPECT_TRUE(view->isRunning());
        EXPECT_GT(view->frameCount(), frames);

        // Faded out, the layer views are gone and nothing ticks.
        beam->setActive(false);
        co_await Concurrency::sleep(Concurrency::milliseconds(400));
        QCoreApplication::processEvents();
        EXPECT_EQ(beam->inFrontView(), nullptr);
        co_await settle();
        EXPECT_FALSE(driver.isTicking());
        window->close();
    });
}

TEST_F(BorderBeam, TheEnvironmentReachesTheLayers) {
    run([&]() -> Task<void> {
        auto parameters = beamParameters(BeamSize::pulseInner, true);
        parameters.theme = BeamTheme::auto_;
        auto* beam = new Beam(parameters, {}, filledContent(Qt::transparent));
        auto window = showInWindow(beam);
        co_await settle();
        auto* view = beam->inFrontView();
        CO_ASSERT_TRUE(view != nullptr);

        // An automatic theme follows the colour scheme, set on the window's widgets or taken from its appearance.
        window->setAppearance(NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua));
        EXPECT_EQ(beam->resolvedThemeName(), "dark");
        SwiftUI::setEnvironmentValue(*beam, SwiftUI::colorSchemeEnvironmentKey, static_cast<int>(SwiftUI::ColorScheme::light));
        EXPECT_EQ(beam->resolvedThemeName(), "light");

        // Reduce motion, a setting of the machine, holds the pulse still.
        machine->setReduceMotion(true);
        auto still = view->currentLayers();
        co_await Concurrency::sleep(Concurrency::milliseconds(700));
        QCoreApplication::processEvents();
        auto fadeIn = beam->fade();
        EXPECT_EQ(view->currentLayers(), (PulseBeamLayers{parameters.makePulseConfig(SwiftUI::ColorScheme::light, true),
                                                          fadeIn, PulseBeamPart::all}
                                              .frame(view->context().date, std::nullopt, {300, 200})));
        machine->setReduceMotion(false);
        EXPECT_NE(view->currentLayers(), still);

        // A frozen time draws one picture at full fade, whatever the frame or the fade.
        setBeamFrozenTime(*beam, picturesTime);
        EXPECT_EQ(view->frozenTime(), picturesTime);
        auto frozen = view->currentLayers();
        beam->setActive(false);
        co_await Concurrency::sleep(Concurrency::milliseconds(200));
        QCoreApplication::processEvents();
        EXPECT_EQ(view->currentLayers(), frozen);
        EXPECT_EQ(frozen, (PulseBeamLayers{parameters.makePulseConfig(SwiftUI::ColorScheme::light, false),
                                           BeamFade::resting(), PulseBeamPart::all}
                               .frame(Foundation::Date::distantPast(), picturesTime, {300, 200})));
        window->close();
    });
}

// Pixels that show something other than the card: light over it, or light around it.
int pixelsBesidesTheCard(const QImage& image, QColor card) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            QColor pixel = image.pixelColor(x, y);
            bool cardColoured = std::abs(pixel.red() - card.red()) <= 8 && std::abs(pixel.green() - card.green()) <= 8 &&
                                std::abs(pixel.blue() - card.blue()) <= 8 && pixel.alpha() == 255;
            count += pixel.alpha() > 0 && !cardColoured ? 1 : 0;
        }
    }
    return count;
}

// PNGs of the container around a card as the overlay holds it, at a frozen time: every size in both themes. The
// card fills the container, but for `pulseOutside`, whose frame reaches beyond the card by a fiftieth of its
// larger side.
TEST_F(BorderBeam, PicturesOfTheContainerAroundACard) {
    run([&]() -> Task<void> {
        std::filesystem::create_directories(BORDER_BEAM_PICTURES_FOLDER);
        const CGSize cardSize{320, 200};
        for (auto size : allCases<BeamSize>()) {
            for (auto theme : {BeamTheme::dark, BeamTheme::light}) {
                auto parameters = beamParameters(size, true);
                parameters.theme = theme;
                QColor cardColour = theme == BeamTheme::dark ? QColor(28, 31, 36) : QColor(245, 245, 247);
                int widen = size == BeamSize::pulseOutside ? static_cast<int>(std::max(cardSize.width, cardSize.height) / 50) : 0;
                auto* content = new QWidget();
                auto* card = filledContent(cardColour);
                card->setParent(content);
                card->setGeometry(widen, widen, static_cast<int>(cardSize.width), static_cast<int>(cardSize.height));
                auto* beam = new Beam(parameters, {}, content);
                setBeamFrozenTime(*beam, picturesTime);
                auto window = showInWindow(beam, CGSizeMake(cardSize.width + 2 * widen, cardSize.height + 2 * widen));
                window->setOpaque(false);
                window->setBackgroundColor(NSColor::clearColor());
                co_await settle();
                std::string name = std::string("border-beam-") + std::string(rawValue(size)) + "-" +
                                   std::string(rawValue(theme));
                auto path = std::string(BORDER_BEAM_PICTURES_FOLDER) + "/" + name + ".png";
                EXPECT_TRUE(NSWindowWritePNG(*window, 2, path)) << name;
                EXPECT_GT(pixelsBesidesTheCard(NSWindowImage(*window, 2), cardColour), 2000) << name;
                window->close();
            }
        }
    });
}

} // namespace BorderBeamTests
