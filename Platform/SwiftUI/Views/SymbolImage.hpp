#pragma once

#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Platform/SwiftUI/Image.hpp"

#include <QColor>
#include <QImage>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QLabel;
class QPainter;
class QWidget;

namespace SwiftUI {

// How views get a symbol's picture: by name, point size, weight, colour and scale, all at once. Each drawing
// is made once at each scale and then shared, so a view may ask for it at every paint. The picture is the
// symbol's square of points at `scale` pixels a point (its device pixel ratio); null for a name the system
// does not have.
QImage symbolImage(const Symbols::SymbolDrawing& drawing, double scale);
// One colour over every layer.
QImage symbolImage(const std::string& name, double pointSize, FontWeight weight, const QColor& color,
                   double scale = 2);
// `image` as it draws in `environment`: at its font's size (a resizable image at the size offered, in its
// font's weight), its colours resolved in the environment's scheme.
QImage symbolImage(const Image& image, const EnvironmentValues& environment, double pointSize,
                   double scale = 2);
QImage symbolImage(const Image& image, ColorScheme scheme, double pointSize, double scale = 2);
// The scale at which a symbol `painter` draws comes out sharp: the pixels a point of what it paints on (its
// device's resolution times its transform's scale, in half steps), at least two, as on a Retina display.
double symbolScale(const QPainter& painter);

// A symbol on a control, as a template image is on the Mac: drawn in the control's environment as it paints,
// so its colours (the primary content colour without a style of its own, secondary, the system colours)
// follow the appearance. `pointSize` is the size of a symbol without a font of its own; a button's icon size
// becomes the symbol's. None takes the symbol away.
void setSymbol(QAbstractButton& button, std::optional<Image> image, double pointSize);
void setSymbol(QLabel& label, std::optional<Image> image, double pointSize);

} // namespace SwiftUI
