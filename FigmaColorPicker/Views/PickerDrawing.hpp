#pragma once

#include "FigmaColorPicker/Color/ColorSpace.hpp"
#include "Platform/AppKit/NSColor.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <QColor>
#include <QGraphicsEffect>
#include <QPainterPath>
#include <QRectF>

#include <functional>

class QPainter;
class QWidget;

namespace FigmaColorPicker {

// Draws into a rectangle of a widget: the backgrounds, tracks and thumbs the picker's fields are made of.
using PickerPainter = std::function<void(QPainter& painter, const QRectF& rect)>;

// The appearance the picker draws in: the application's effective one.
SwiftUI::ColorScheme pickerColorScheme();
// The system accent in the light or the dark scheme.
QColor pickerAccentColor(bool dark);
// The quaternary hierarchical fill: the scheme's content colour at 10 %, as the program's other quaternary fills.
QColor pickerQuaternaryFill(SwiftUI::ColorScheme scheme);
// An opaque sRGB grey of a white level.
QColor pickerGrey(double whiteLevel, double opacity = 1);
QColor qColor(const NSColor& color);
// The fully saturated, fully bright colour of a hue in the picker's colour space.
NSColor pureHue(double hue, ColorSpace colorSpace);
// A rounded rectangle (continuous corners are drawn as plain rounded ones).
QPainterPath roundedRectPath(const QRectF& rect, double radius);

// The round thumb of the fields and sliders: a filled circle casting a blurred drop shadow (black at 30 %,
// radius 2, 1 point down) with a white ring inside its edge. `fill` draws the circle's inside.
void paintThumb(QPainter& painter, const QRectF& rect, double ringWidth, const std::function<void(QPainter&, const QPainterPath&)>& fill);

// Lets a field or slider draw its thumb past its own edges, as a thumb and its shadow are not clipped by what they
// stand on: under the effect the widget draws as usual, and the thumb is drawn again where it overhangs.
class ThumbOverhangEffect : public QGraphicsEffect {
public:
    // How far past the widget's edges the thumb and its shadow may reach.
    static constexpr double reach = 16;

    // `paintThumb` draws the thumb in the widget's coordinates.
    ThumbOverhangEffect(std::function<void(QPainter&)> paintThumb, QObject* parent);

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    std::function<void(QPainter&)> paintThumb_;
};

} // namespace FigmaColorPicker
