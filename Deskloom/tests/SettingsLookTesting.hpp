#pragma once

#include "Deskloom/tests/SettingsTesting.hpp"

#include <QWidget>

#include <algorithm>
#include <optional>
#include <string>

// Probes of a settings page's picture in the appearance a person chose for the Mac.
namespace SettingsLookTesting {

using Appearance = Simulator::Machine::Appearance;

inline const char* appearanceName(Appearance appearance) { return appearance == Appearance::dark ? "dark" : "light"; }

// The page the way the settings window shows it: a window that takes the Mac's appearance.
class SettingsLookTest : public SettingsTesting::SettingsViewTest {
protected:
    void showInMachineAppearance(QWidget* view, CGSize size) {
        window = NSWindow::make(CGRectMake(200, 100, size.width, size.height),
                                NSWindowStyleMaskTitled | NSWindowStyleMaskClosable);
        window->setReleasedWhenClosed(false);
        NSWindowSetContentView(*window, view);
        window->makeKeyAndOrderFront();
    }
};

// The rows and columns of `area` of `widget` whose pixels are ink, far (more than `tolerance`, summed over the three
// channels) from `ground`; none when nothing is drawn there. In the widget's points.
struct InkBounds {
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
    double height() const { return bottom - top; }
    double middle() const { return (top + bottom) / 2; }
};

inline std::optional<InkBounds> inkBounds(const ViewTestSupport::WindowPicture& picture, const QWidget& widget,
                                          QRectF area, const QColor& ground, int tolerance = 90, double scale = 2) {
    const QPoint origin = picture.pixelOf(widget, QPointF(0, 0));
    const QPoint from = picture.pixelOf(widget, area.topLeft());
    const QPoint to = picture.pixelOf(widget, area.bottomRight());
    std::optional<InkBounds> bounds;
    for (int y = from.y(); y < to.y(); ++y) {
        for (int x = from.x(); x < to.x(); ++x) {
            const QColor pixel = picture.image().pixelColor(x, y);
            const int distance = std::abs(pixel.red() - ground.red()) + std::abs(pixel.green() - ground.green()) +
                                 std::abs(pixel.blue() - ground.blue());
            if (distance <= tolerance) {
                continue;
            }
            const double px = (x - origin.x()) / scale;
            const double py = (y - origin.y()) / scale;
            if (!bounds) {
                bounds = InkBounds{py, py + 1 / scale, px, px + 1 / scale};
            } else {
                bounds->top = std::min(bounds->top, py);
                bounds->bottom = std::max(bounds->bottom, py + 1 / scale);
                bounds->left = std::min(bounds->left, px);
                bounds->right = std::max(bounds->right, px + 1 / scale);
            }
        }
    }
    return bounds;
}

} // namespace SettingsLookTesting
