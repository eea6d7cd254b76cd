#pragma once

#include "MaterialView/Views/MaterialView.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Platform/SwiftUI/Image.hpp"
#include "Utils/Glass/LiquidGlassStyle.hpp"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>

#include <functional>
#include <string>

namespace Workspace {

// What the rail's widgets share in drawing: the system font, the scheme's text colours, symbols and the glass
// plate the rail, its cards and buttons sit on.
namespace StageRailPainting {

QFont systemFont(double pointSize, QFont::Weight weight = QFont::Normal);
// White in the dark scheme, black in the light one, at `opacity`.
QColor primaryColor(SwiftUI::ColorScheme scheme, double opacity = 1);
QColor secondaryColor(SwiftUI::ColorScheme scheme);
// The system accent of the scheme at `opacity`.
QColor accentColor(SwiftUI::ColorScheme scheme, double opacity);
// The scheme a style forces, else the fallback.
SwiftUI::ColorScheme schemeOf(const Utils::LiquidGlassStyle& style, SwiftUI::ColorScheme fallback);

// A rounded plate of glass: a translucent fill of the scheme (the style's tint over it), a hairline edge and,
// when asked, a soft shadow beneath.
void paintGlassPlate(QPainter& painter, const QRectF& rect, double cornerRadius, const Utils::LiquidGlassStyle& style,
                     SwiftUI::ColorScheme scheme, bool shadow);
// A material of the rail's cards and tiles: one style whether the window is active or not, on a clear ground,
// always active, blending within the window, all four corners rounded continuously, at full scale.
MaterialView::MaterialView railMaterial(std::function<NSColor()> tint, double saturation, double brightness,
                                        double blurRadius, double bleedAmount, double cornerRadius);
// A system symbol centred in `rect`, `pointSize` high at its weight, in `color`, sharp at the painter's
// resolution.
void paintSymbol(QPainter& painter, const std::string& name, const QRectF& rect, double pointSize,
                 SwiftUI::FontWeight weight, const QColor& color);

} // namespace StageRailPainting

} // namespace Workspace
