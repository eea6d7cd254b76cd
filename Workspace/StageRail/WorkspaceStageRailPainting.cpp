#include "Workspace/StageRail/WorkspaceStageRailPainting.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/SystemControls.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"

#include <QPainterPath>

#include <algorithm>

namespace Workspace::StageRailPainting {

QFont systemFont(double pointSize, QFont::Weight weight) {
    QFont font;
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

QColor primaryColor(SwiftUI::ColorScheme scheme, double opacity) { return SwiftUI::contentColor(scheme, opacity); }

QColor secondaryColor(SwiftUI::ColorScheme scheme) {
    return primaryColor(scheme, 0.55);
}

QColor accentColor(SwiftUI::ColorScheme scheme, double opacity) {
    QColor color = SwiftUI::SystemControlStyle::accentColor(scheme == SwiftUI::ColorScheme::dark);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

SwiftUI::ColorScheme schemeOf(const Utils::LiquidGlassStyle& style, SwiftUI::ColorScheme fallback) {
    return style.colorScheme().value_or(fallback);
}

void paintGlassPlate(QPainter& painter, const QRectF& rect, double cornerRadius, const Utils::LiquidGlassStyle& style,
                     SwiftUI::ColorScheme scheme, bool shadow) {
    const double radius = std::min({cornerRadius, rect.width() / 2, rect.height() / 2});
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (shadow) {
        for (int ring = 3; ring >= 1; --ring) {
            QPainterPath halo;
            halo.addRoundedRect(rect.adjusted(-ring, -ring + 1, ring, ring + 1), radius + ring, radius + ring);
            painter.fillPath(halo, QColor(0, 0, 0, 10));
        }
    }
    QPainterPath plate;
    plate.addRoundedRect(rect, radius, radius);
    painter.fillPath(plate, scheme == SwiftUI::ColorScheme::dark ? QColor(40, 40, 44, 170) : QColor(250, 250, 252, 170));
    if (style.tintColor) {
        const auto tint = style.tintColor->resolve({});
        painter.fillPath(plate, QColor::fromRgbF(tint.red, tint.green, tint.blue, tint.opacity * 0.35));
    }
    painter.setPen(QPen(primaryColor(scheme, 0.18), 0.5));
    painter.drawPath(plate);
    painter.restore();
}

MaterialView::MaterialView railMaterial(std::function<NSColor()> tint, double saturation, double brightness,
                                        double blurRadius, double bleedAmount, double cornerRadius) {
    MaterialView::MaterialStyle style;
    style.backgroundColor = [] { return NSColor::clearColor(); };
    style.tintColor = std::move(tint);
    style.saturationFactor = saturation;
    style.brightnessFactor = brightness;
    style.blurRadius = blurRadius;
    style.bleedAmount = bleedAmount;
    MaterialView::MaterialView settings;
    settings.effect = MaterialView::MaterialEffect{};
    settings.effect.active = style;
    settings.effect.inactive = style;
    settings.state = NSVisualEffectState::active;
    settings.isWindowContentView = false;
    settings.blendingMode = NSVisualEffectBlendingMode::withinWindow;
    settings.cornerRadius = cornerRadius;
    settings.cornerMask = 15;
    settings.isEmphasized = false;
    settings.usesContinuousCorners = true;
    settings.scale = 1;
    return settings;
}

void paintSymbol(QPainter& painter, const std::string& name, const QRectF& rect, double pointSize,
                 SwiftUI::FontWeight weight, const QColor& color) {
    const auto image = SwiftUI::symbolImage(name, pointSize, weight, color, SwiftUI::symbolScale(painter));
    if (image.isNull()) {
        return;
    }
    const QSizeF size = image.deviceIndependentSize();
    painter.drawImage(QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                             size.width(), size.height()),
                      image);
}

} // namespace Workspace::StageRailPainting
