#include "FigmaColorPicker/Views/ColorSwatch.hpp"

#include "FigmaColorPicker/Views/CheckerBoardBackground.hpp"
#include "FigmaColorPicker/Views/PickerDrawing.hpp"

#include <QPainter>

namespace FigmaColorPicker {

ColorSwatch::ColorSwatch(NSColor color, QWidget* parent) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(44, 44);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ColorSwatch::setColor(NSColor color) {
    color_ = std::move(color);
    update();
}

void ColorSwatch::paint(QPainter& painter, const QRectF& rect, const NSColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    auto shape = roundedRectPath(rect, 6);
    painter.setClipPath(shape);
    CheckerBoardBackground::paint(painter, rect, 8, pickerColorScheme());
    double half = rect.width() / 2;
    auto opaque = qColor(color);
    opaque.setAlphaF(1);
    painter.fillRect(QRectF(rect.left(), rect.top(), half, rect.height()), opaque);
    painter.fillRect(QRectF(rect.left() + half, rect.top(), rect.width() - half, rect.height()), qColor(color));
    painter.setClipping(false);
    // The quaternary foreground: the label colour at a low opacity.
    bool dark = pickerColorScheme() == SwiftUI::ColorScheme::dark;
    painter.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.1) : QColor::fromRgbF(0, 0, 0, 0.1), 1));
    painter.drawPath(shape);
    painter.restore();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), color_);
}

} // namespace FigmaColorPicker
