#include "FigmaColorPicker/Views/PickerDrawing.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"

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

QColor pickerQuaternaryFill(SwiftUI::ColorScheme scheme) { return SwiftUI::contentColor(scheme, 0.1); }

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
    // The filled circle's drop shadow: black at 30 %, blurred over a radius of 2 points, 1 point down.
    QPainterPath caster;
    caster.addEllipse(QRectF(QPointF(0, 0), rect.size()));
    const CALayerShadow shadow{QColor::fromRgbF(0, 0, 0, 0.3), 2, QPointF(0, 1), caster};
    CALayerDrawShadowPicture(painter, shadow, rect,
                             CALayerMakeShadowPicture(shadow, rect.size(), CALayerPainterPixelRatio(painter), nullptr));
    fill(painter, circle);
    QPainterPath ring = circle.subtracted([&] {
        QPainterPath inner;
        inner.addEllipse(rect.adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth));
        return inner;
    }());
    painter.fillPath(ring, Qt::white);
    painter.restore();
}

ThumbOverhangEffect::ThumbOverhangEffect(std::function<void(QPainter&)> paintThumb, QObject* parent)
    : QGraphicsEffect(parent), paintThumb_(std::move(paintThumb)) {}

QRectF ThumbOverhangEffect::boundingRectFor(const QRectF& rect) const {
    return rect.adjusted(-reach, -reach, reach, reach);
}

void ThumbOverhangEffect::draw(QPainter* painter) {
    QPoint offset;
    // Through the widget's picture: drawing the source directly is lost when a window's picture is rendered.
    const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    painter->drawPixmap(offset, picture);
    const QRectF own(QPointF(offset), picture.deviceIndependentSize());
    QPainterPath overhang;
    overhang.setFillRule(Qt::OddEvenFill);
    overhang.addRect(own.adjusted(-reach, -reach, reach, reach));
    overhang.addRect(own);
    painter->save();
    painter->setClipPath(overhang, Qt::IntersectClip);
    painter->translate(own.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    paintThumb_(*painter);
    painter->restore();
}

} // namespace FigmaColorPicker
