#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/TestSupport/CoroutineAssertions.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreEdgeGlow.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreOverlayPainting.hpp"
#include "Workspace/RestoreOverlayViews/WorkspaceRestoreWindowController.hpp"
#include "Workspace/tests/RestoreOverlay/RestoreOverlayViewTesting.hpp"

#include <cmath>
#include <functional>

namespace WorkspaceRestoreEdgeGlowLookTests {

using namespace RestoreOverlayTesting;
using Concurrency::Task;
using Glow = Workspace::WorkspaceRestoreEdgeGlow;
using Workspace::WorkspaceRestoreWindowController;

// What the glow group lays on a point of the middle row of a panel `width` wide, as a share of full opacity: the
// leading glow (0.34, 0.1, clear) and the trailing one (0.28, 0.08, clear) over their radius.
double glowShare(double x, double width, double height) {
    const double radius = Glow::glowRadius(width, height);
    const auto stops = [&](double distance, double first, double second) {
        const double t = distance / radius;
        if (t >= 1) {
            return 0.0;
        }
        return t < 0.5 ? first + (second - first) * t / 0.5 : second * (1 - t) / 0.5;
    };
    return stops(x, 0.34, 0.1) + stops(width - x, 0.28, 0.08);
}

// The overlay of a running restore on the first display, in the panel's own picture. Clear of the beam's light
// along the border, the material under the glow is one tint: what two points of the middle row differ by is the
// glow's light alone.
class EdgeGlowLookTest : public OverlayViewFixture {
protected:
    Workspace::WorkspaceRestoreActivity publish() {
        std::vector<Binding> rows{
            overlayRow(2, WindowTools::displayIdentifier(*NSScreen::screens().at(0)), BindingPhase::pending, true, 1)};
        auto activity = overlayActivity(std::move(rows));
        restorer->setCurrentRestore(activity);
        return activity;
    }
};

using WorkspaceRestoreEdgeGlowOnMac = EdgeGlowLookTest;

TEST_F(WorkspaceRestoreEdgeGlowOnMac, TheAccentGlowRisesFromBothSidesInThePanelsPicture) {
    run([&]() -> Task<void> {
        auto activity = publish();
        auto controller = WorkspaceRestoreWindowController::make(restorer);
        struct Case {
            const char* name;
            // Brings the card to the state probed.
            std::function<void()> step;
            double settleSeconds;
            SwiftUI::Color accent;
            double opacity;
        };
        const std::vector<Case> cases{
            {"the top of the breath", [] {}, Glow::pulseHalfPeriod,
             SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 0.45, 0.58, 0.87), Glow::pulseHigh},
            {"at rest after a failure",
             [&] { activity.progress->setPhase(Phase::failed); }, 1.5,
             SwiftUI::Color(SwiftUI::Color::RGBColorSpace::sRGB, 0.88, 0.57, 0.43), Glow::restingOpacity},
        };
        for (const auto& each : cases) {
            each.step();
            co_await settle(each.settleSeconds);
            CO_ASSERT_EQ(controller->panels().size(), 1u);
            auto panel = controller->panels().begin()->second;
            for (const double scale : {1.0, 2.0}) {
                const QImage picture = NSWindowImage(*panel, scale);
                const double width = panel->frame().size.width, height = panel->frame().size.height;
                const QColor accent = Workspace::RestoreOverlayPainting::overlayQColor(each.accent);
                const auto pixel = [&](double x) {
                    return picture.pixel(static_cast<int>(x * scale), static_cast<int>(height / 2 * scale));
                };
                // From each side, a point well within its glow against one nearer the middle, clear of the cluster.
                for (const auto& [near, far] : {std::pair{0.2, 0.38}, std::pair{0.8, 0.62}}) {
                    const double share =
                        (glowShare(near * width, width, height) - glowShare(far * width, width, height)) *
                        each.opacity;
                    const QRgb lit = pixel(near * width), faint = pixel(far * width);
                    const auto expect = [&](int channel, int litValue, int faintValue) {
                        EXPECT_NEAR(litValue - faintValue, channel * share, 3)
                            << each.name << " at " << scale << "x, " << near << " against " << far;
                    };
                    expect(accent.red(), qRed(lit), qRed(faint));
                    expect(accent.green(), qGreen(lit), qGreen(faint));
                    expect(accent.blue(), qBlue(lit), qBlue(faint));
                    expect(255, qAlpha(lit), qAlpha(faint));
                }
            }
        }
    });
}

} // namespace WorkspaceRestoreEdgeGlowLookTests
