#pragma once

#include "Platform/AppKit/NSColor.hpp"

#include <QWidget>

namespace FigmaColorPicker {

// A 44-point rounded square: the colour made opaque on the left half, the colour as it is on the right half over
// a checkerboard of 8 rows, outlined by a faint hairline.
class ColorSwatch : public QWidget {
public:
    explicit ColorSwatch(NSColor color, QWidget* parent = nullptr);

    const NSColor& color() const { return color_; }
    void setColor(NSColor color);

    static void paint(QPainter& painter, const QRectF& rect, const NSColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NSColor color_;
};

} // namespace FigmaColorPicker
