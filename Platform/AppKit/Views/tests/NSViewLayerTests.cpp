#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"
#include "Platform/QuartzCore/CAMediaTimingFunction.hpp"

#include <QGraphicsOpacityEffect>

#include <cstdlib>

namespace NSViewLayerTests {

using namespace ViewTestSupport;
using Concurrency::Task;

// A plain widget filled with one colour.
QWidget* filled(QWidget* parent, QRect geometry, const QColor& colour) {
    auto* widget = new QWidget(parent);
    widget->setGeometry(geometry);
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->show();
    return widget;
}

class NSViewLayerTest : public ViewTest {
protected:
    // A borderless window of `size` whose content is `root`: clear (the desktop shows through) or white.
    std::shared_ptr<NSWindow> windowWith(QWidget* root, QSize size, bool clear) {
        auto window = NSWindow::make(CGRectMake(200, 200, size.width(), size.height()), NSWindowStyleMaskBorderless);
        window->setOpaque(!clear);
        window->setBackgroundColor(clear ? NSColor::clearColor() : NSColor::whiteColor());
        root->resize(size);
        NSWindowSetContentView(*window, root);
        window->orderFront();
        windows_.push_back(window);
        return window;
    }
    static void setInstantly(const std::function<void()>& change) {
        CATransaction::begin();
        CATransaction::setDisableActions(true);
        change();
        CATransaction::commit();
    }

    std::vector<std::shared_ptr<NSWindow>> windows_;
};

using NSViewLayer = NSViewLayerTest;

// The window's picture shows a view's layer opacity and mask on everything in the view, whether the view is the
// window's content or lies inside it, at both resolutions; an opacity animation is seen half way on the clock.
TEST_F(NSViewLayer, TheLayersOpacityAndMaskApplyToEverySubview) {
    run([&]() -> Task<void> {
        for (bool nested : {false, true}) {
            SCOPED_TRACE(nested ? "inside the content" : "the content itself");
            auto* root = new NSView();
            auto window = windowWith(root, QSize(200, 100), true);
            NSView* view = root;
            if (nested) {
                view = new NSView(root);
                view->setGeometry(0, 0, 200, 100);
                view->show();
            }
            filled(view, QRect(0, 0, 200, 100), Qt::red);
            const auto& layer = view->layer();
            co_await settle();
            const auto alphaAt = [&](double scale, int x, int y) {
                return NSWindowImage(*window, scale).pixelColor(static_cast<int>(x * scale),
                                                               static_cast<int>(y * scale)).alpha();
            };
            EXPECT_EQ(alphaAt(1, 50, 50), 255);
            EXPECT_FALSE(view->composesLayerGroup()) << "a group where nothing asks for one";

            setInstantly([&] { layer->setOpacity(0.5); });
            co_await settle();
            for (double scale : {1.0, 2.0}) {
                const QColor half = NSWindowImage(*window, scale).pixelColor(static_cast<int>(50 * scale),
                                                                            static_cast<int>(50 * scale));
                EXPECT_NEAR(half.alpha(), 128, 3) << scale;
                EXPECT_EQ(half.red(), 255) << scale;
            }

            // A mask over the left half: the right half of the subview is cut away.
            setInstantly([&] {
                layer->setOpacity(1);
                auto mask = CALayer::layer();
                mask->setBackgroundColor(CAColor{0, 0, 0, 1});
                mask->setFrame(CGRectMake(0, 0, 100, 100));
                layer->setMask(mask);
            });
            co_await settle();
            EXPECT_EQ(alphaAt(2, 50, 50), 255);
            EXPECT_EQ(alphaAt(2, 150, 50), 0);

            // A fade from 1 to 0 over a second is at one half after half a second.
            setInstantly([&] { layer->setMask(nullptr); });
            auto fade = CABasicAnimation::animationWithKeyPath("opacity");
            fade->fromValue = 1.0;
            fade->toValue = 0.0;
            fade->duration = 1;
            fade->timingFunction = CAMediaTimingFunction::functionWithName("linear");
            setInstantly([&] {
                layer->setOpacity(0);
                layer->addAnimation(fade, "fade");
            });
            co_await Concurrency::sleep(Concurrency::milliseconds(500));
            co_await settle();
            EXPECT_NEAR(alphaAt(1, 50, 50), 128, 8);
            co_await Concurrency::sleep(Concurrency::milliseconds(600));
            co_await settle();
            EXPECT_EQ(alphaAt(1, 50, 50), 0);

            // Back to full opacity the view draws straight again.
            setInstantly([&] { layer->setOpacity(1); });
            co_await settle();
            EXPECT_FALSE(view->composesLayerGroup());
            EXPECT_EQ(alphaAt(1, 150, 50), 255);
            window->orderOut();
        }
    });
}

// The shadow is cast by the view and its subviews together, offset downwards by default and fading out over its
// radius; a view with a graphics effect of its own keeps it.
TEST_F(NSViewLayer, AShadowFallsAroundTheViewAndFadesWithDistance) {
    run([&]() -> Task<void> {
        auto* root = new NSView();
        auto window = windowWith(root, QSize(200, 120), false);
        auto* card = new NSView(root);
        card->setGeometry(60, 30, 80, 40);
        card->show();
        filled(card, QRect(0, 0, 80, 40), Qt::red);
        setInstantly([&] {
            card->layer()->setShadowOpacity(0.6);
            card->layer()->setShadowRadius(8);
        });
        co_await settle();
        EXPECT_TRUE(card->composesLayerGroup());
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(scale);
            const QImage picture = NSWindowImage(*window, scale);
            const auto grey = [&](double x, double y) {
                return qGray(picture.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale)));
            };
            EXPECT_EQ(picture.pixelColor(static_cast<int>(100 * scale), static_cast<int>(50 * scale)),
                      QColor(Qt::red));
            // Below the card: darkest at its edge, lighter step by step, gone past the radius and offset.
            const int near = grey(100, 71), middle = grey(100, 75), far = grey(100, 79), beyond = grey(100, 84);
            EXPECT_LT(near, 225);
            EXPECT_LT(near, middle);
            EXPECT_LT(middle, far);
            EXPECT_GE(beyond, 254);
            // Cast 3 points down: above the card it is lighter than as far below it.
            EXPECT_LT(grey(100, 73), grey(100, 27));
            // Beside the card the shadow reaches too.
            EXPECT_LT(grey(141, 50), 250);
        }

        auto* own = new NSView(root);
        own->setGeometry(0, 0, 40, 40);
        auto* effect = new QGraphicsOpacityEffect(own);
        own->setGraphicsEffect(effect);
        setInstantly([&] { own->layer()->setOpacity(0.5); });
        co_await settle();
        EXPECT_EQ(own->graphicsEffect(), effect);
        EXPECT_FALSE(own->composesLayerGroup());
    });
}

using CALayerDrawing = NSViewLayerTest;

// A continuous corner of radius 120 leaves the straight edge earlier than the quarter circle and turns more
// tightly nearer the corner: pixels along the top edge, at 1 and 3 points in, that the circle covers stay clear.
// Where the sides are too short for the whole curve it turns into the circle, so a pill stays a pill.
TEST_F(CALayerDrawing, AContinuousCornerFollowsItsOwnCurveNotTheCircle) {
    run([&]() -> Task<void> {
        struct Probe {
            QPoint at;
            bool circular;
            bool continuous;
        };
        const std::vector<Probe> probes{{{106, 1}, true, false}, {{94, 3}, true, false}, {{1, 106}, true, false},
                                        {{3, 94}, true, false},  {{60, 60}, true, true},  {{10, 10}, false, false},
                                        {{200, 1}, true, true}};
        std::map<std::string, QImage> pills;
        for (const auto& curve : {kCACornerCurveCircular, kCACornerCurveContinuous}) {
            SCOPED_TRACE(curve);
            auto* root = new NSView();
            auto window = windowWith(root, QSize(440, 400), false);
            setInstantly([&] {
                root->layer()->setBackgroundColor(CAColor{0, 0, 0, 1});
                root->layer()->setCornerRadius(120);
                root->layer()->setCornerCurve(curve);
            });
            co_await settle();
            const QImage picture = NSWindowImage(*window, 1);
            for (const auto& probe : probes) {
                const bool covered = qGray(picture.pixel(probe.at)) < 40;
                const bool clear = qGray(picture.pixel(probe.at)) > 215;
                const bool expected = curve == kCACornerCurveContinuous ? probe.continuous : probe.circular;
                EXPECT_TRUE(expected ? covered : clear) << probe.at.x() << "," << probe.at.y();
            }
            // A 200 × 40 pill of radius 20.
            setInstantly([&] { root->layer()->setCornerRadius(20); });
            window->setContentSize(CGSizeMake(200, 40));
            co_await settle();
            pills[curve] = NSWindowImage(*window, 2);
            window->orderOut();
        }
        const QImage& circle = pills[kCACornerCurveCircular];
        const QImage& continuous = pills[kCACornerCurveContinuous];
        CO_ASSERT_EQ(circle.size(), continuous.size());
        int apart = 0;
        for (int y = 0; y < circle.height(); ++y) {
            for (int x = 0; x < circle.width(); ++x) {
                apart += std::abs(qGray(circle.pixel(x, y)) - qGray(continuous.pixel(x, y))) > 24 ? 1 : 0;
            }
        }
        EXPECT_LE(apart, 4) << "the pill's ends are not half circles";
    });
}

} // namespace NSViewLayerTests
