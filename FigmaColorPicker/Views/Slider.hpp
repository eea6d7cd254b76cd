#pragma once

#include "FigmaColorPicker/Color/ColorSpace.hpp"
#include "FigmaColorPicker/Views/PickerDrawing.hpp"
#include "Platform/SwiftUI/Binding.hpp"

#include <QWidget>

#include <optional>

namespace FigmaColorPicker {

// A horizontal slider of 0...1: the track fills a capsule with a hairline border; the square thumb (as high as
// the slider) travels W − H points. Pressing or dragging anywhere writes (x − H/2) / (W − H), clamped; a slider
// with no travel leaves the value alone.
class Slider : public QWidget {
public:
    Slider(SwiftUI::Binding<double> value, PickerPainter track, PickerPainter thumb, QWidget* parent = nullptr);

    // The value under a point of a slider of `size`; none without travel.
    static std::optional<double> valueAt(QPointF location, QSizeF size);
    QRectF thumbRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void dragTo(QPointF location);

    SwiftUI::Binding<double> value_;
    PickerPainter track_;
    PickerPainter thumb_;
};

// The hue: a rainbow of 13 stops (0° to 360°) spanning the thumb's travel, the thumb in the pure hue.
class HueSlider : public Slider {
public:
    HueSlider(SwiftUI::Binding<double> hue, ColorSpace colorSpace, QWidget* parent = nullptr);
    void setColorSpace(ColorSpace colorSpace);

private:
    ColorSpace colorSpace_;
};

// The opacity of a colour: a checkerboard under a ramp from clear to the colour, a white thumb showing the
// colour at the current opacity.
class AlphaSlider : public Slider {
public:
    AlphaSlider(SwiftUI::Binding<double> alpha, NSColor color, QWidget* parent = nullptr);
    void setColor(NSColor color);

private:
    NSColor color_;
};

} // namespace FigmaColorPicker
