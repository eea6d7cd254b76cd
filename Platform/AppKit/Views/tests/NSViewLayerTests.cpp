#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/AppKit/Views/tests/ViewTestSupport.hpp"

#include <cstdlib>

namespace NSViewLayerTests {

using namespace ViewTestSupport;
using Concurrency::Task;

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
