#pragma once

#include "FigmaColorPicker/Color/ColorSpace.hpp"
#include "FigmaColorPicker/Views/PickerDrawing.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QWidget>

namespace FigmaColorPicker {

// A two-axis field: pressing or dragging anywhere sets `horizontal` (0 at the left edge, 1 at the right) and
// `vertical` (0 at the bottom, 1 at the top), clamped to 0...1. The background is clipped to a rounded
// rectangle; the 20-point cursor is centred on the position and may stick out over the edges.
class DualAxisSlider : public QWidget {
public:
    DualAxisSlider(SwiftUI::Binding<double> horizontal, SwiftUI::Binding<double> vertical, PickerPainter background,
                   PickerPainter cursor, QWidget* parent = nullptr);

    // The cursor's rectangle for the current values.
    QRectF cursorRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void dragTo(QPointF location);

    SwiftUI::Binding<double> horizontal_;
    SwiftUI::Binding<double> vertical_;
    PickerPainter background_;
    PickerPainter cursor_;
};

// A saturation field: a two-axis field over a hue, whose colours are built in the picker's colour space.
class SaturationField : public DualAxisSlider {
public:
    // The values the picker redraws it with.
    void setHue(double hue, ColorSpace colorSpace);

protected:
    SaturationField(double hue, ColorSpace colorSpace, SwiftUI::Binding<double> horizontal,
                    SwiftUI::Binding<double> vertical, PickerPainter background, PickerPainter cursor,
                    QWidget* parent);

    double hue_;
    ColorSpace colorSpace_;
};

// HSB saturation across, brightness up, over the hue.
class SaturationBrightnessSlider : public SaturationField {
public:
    SaturationBrightnessSlider(double hue, SwiftUI::Binding<double> saturation, SwiftUI::Binding<double> brightness,
                               ColorSpace colorSpace, QWidget* parent = nullptr);
};

// HSL saturation across, lightness up, over the hue.
class SaturationLightnessSlider : public SaturationField {
public:
    SaturationLightnessSlider(double hue, SwiftUI::Binding<double> saturation, SwiftUI::Binding<double> lightness,
                              ColorSpace colorSpace, QWidget* parent = nullptr);
};

} // namespace FigmaColorPicker
