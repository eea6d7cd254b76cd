#include "FigmaColorPicker/Views/PickerDrawing.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/SwiftUI/Color.hpp"

#include <QPainter>

namespace FigmaColorPicker {

SwiftUI::ColorScheme pickerColorScheme() {
    auto appearance = NSApplication::shared().effectiveAppearance();
    auto match = appearance ? appearance->bestMatchFromAppearancesWithNames({NSAppearanceNameAqua, NSAppearanceNameDarkAqua})
                            : std::nullopt;
    return match == NSAppearanceNameDarkAqua ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light;
}

QColor pickerAccentColor(bool dark) {
    SwiftUI::EnvironmentValues environment;
    environment.colorScheme = dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light;
    const auto accent = SwiftUI::Color::accentColor().resolve(environment);
    return QColor::fromRgbF(accent.red, accent.green, accent.blue, accent.opacity);
}

QColor pickerGrey(double whiteLevel, double opacity) { return QColor::fromRgbF(whiteLevel, whiteLevel, whiteLevel, opacity); }

QColor qColor(const NSColor& color) { return QColorFromNSColor(color); }

NSColor pureHue(double hue, ColorSpace colorSpace) {
    return NSColor::colorWithColorSpaceHue(nsColorSpace(colorSpace), hue, 1, 1, 1);
}

QPainterPath roundedRectPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintThumb(QPainter& painter, const QRectF& rect, double ringWidth,
                const std::function<void(QPainter&, const QPainterPath&)>& fill) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(rect);
    // The shadow: a few widening rings of faint black, one point down.
    for (int step = 2; step >= 1; --step) {
        QPainterPath shadow;
        shadow.addEllipse(rect.translated(0, 1).adjusted(-step, -step, step, step));
        painter.fillPath(shadow, QColor::fromRgbF(0, 0, 0, 0.3 / (step + 1)));
    }
    QPainterPath core;
    core.addEllipse(rect.translated(0, 1));
    painter.fillPath(core, QColor::fromRgbF(0, 0, 0, 0.3));
    fill(painter, circle);
    QPainterPath ring = circle.subtracted([&] {
        QPainterPath inner;
        inner.addEllipse(rect.adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth));
        return inner;
    }());
    painter.fillPath(ring, Qt::white);
    painter.restore();
}

} // namespace FigmaColorPicker
