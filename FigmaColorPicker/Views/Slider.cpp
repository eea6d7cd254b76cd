#include "FigmaColorPicker/Views/Slider.hpp"

#include "FigmaColorPicker/Views/CheckerBoardBackground.hpp"
#include "FigmaColorPicker/Views/PickerDrawing.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace FigmaColorPicker {

Slider::Slider(SwiftUI::Binding<double> value, PickerPainter track, PickerPainter thumb, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), track_(std::move(track)), thumb_(std::move(thumb)) {
    setFixedHeight(20);
    // The thumb's shadow falls past the track's edges.
    setGraphicsEffect(new ThumbOverhangEffect([this](QPainter& painter) { thumb_(painter, thumbRect()); }, this));
}

std::optional<double> Slider::valueAt(QPointF location, QSizeF size) {
    double travel = size.width() - size.height();
    if (!(travel > 0)) {
        return std::nullopt;
    }
    return std::clamp((location.x() - size.height() / 2) / travel, 0.0, 1.0);
}

QRectF Slider::thumbRect() const {
    double side = height();
    return QRectF(value_.get() * (width() - side), 0, side, side);
}

void Slider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF area(rect());
    auto capsule = roundedRectPath(area, area.height() / 2);
    painter.save();
    painter.setClipPath(capsule);
    track_(painter, area);
    painter.restore();
    bool dark = pickerColorScheme() == SwiftUI::ColorScheme::dark;
    painter.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.16) : QColor::fromRgbF(0, 0, 0, 0.14), 1));
    painter.drawPath(roundedRectPath(area.adjusted(0.5, 0.5, -0.5, -0.5), (area.height() - 1) / 2));
    thumb_(painter, thumbRect());
}

void Slider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragTo(event->position());
    }
}

void Slider::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        dragTo(event->position());
    }
}

void Slider::dragTo(QPointF location) {
    if (auto value = valueAt(location, QSizeF(size()))) {
        value_.set(*value);
        update();
    }
}

// MARK: - Hue

HueSlider::HueSlider(SwiftUI::Binding<double> hue, ColorSpace colorSpace, QWidget* parent)
    : Slider(
          hue,
          [this](QPainter& painter, const QRectF& rect) {
              double half = rect.height() / 2;
              painter.fillRect(QRectF(rect.left(), rect.top(), half, rect.height()), qColor(pureHue(0, colorSpace_)));
              painter.fillRect(QRectF(rect.right() - half, rect.top(), half, rect.height()),
                               qColor(pureHue(1, colorSpace_)));
              QRectF middle = rect.adjusted(half, 0, -half, 0);
              QLinearGradient rainbow(middle.topLeft(), middle.topRight());
              for (int stop = 0; stop <= 12; ++stop) {
                  // 360° is built as hue 1, the same red as 0°.
                  rainbow.setColorAt(stop / 12.0, qColor(pureHue(stop / 12.0, colorSpace_)));
              }
              painter.fillRect(middle, rainbow);
          },
          [this, hue](QPainter& painter, const QRectF& rect) {
              auto colour = qColor(pureHue(hue.get(), colorSpace_));
              paintThumb(painter, rect, 4, [&](QPainter& p, const QPainterPath& circle) { p.fillPath(circle, colour); });
          },
          parent),
      colorSpace_(colorSpace) {}

void HueSlider::setColorSpace(ColorSpace colorSpace) {
    colorSpace_ = colorSpace;
    update();
}

// MARK: - Opacity

AlphaSlider::AlphaSlider(SwiftUI::Binding<double> alpha, NSColor color, QWidget* parent)
    : Slider(
          alpha,
          [this](QPainter& painter, const QRectF& rect) {
              // Board and ramp are composed in one layer before the slider clips it.
              QImage layer(rect.size().toSize() * 2, QImage::Format_ARGB32_Premultiplied);
              layer.setDevicePixelRatio(2);
              layer.fill(Qt::transparent);
              QPainter composed(&layer);
              QRectF local(QPointF(0, 0), rect.size());
              CheckerBoardBackground::paint(composed, local, 4, pickerColorScheme());
              auto opaque = qColor(color_);
              auto clear = opaque;
              clear.setAlphaF(0);
              QLinearGradient ramp(local.topLeft(), local.topRight());
              ramp.setColorAt(0, clear);
              ramp.setColorAt(1, opaque);
              composed.fillRect(local, ramp);
              composed.end();
              painter.drawImage(rect, layer);
          },
          [this, alpha](QPainter& painter, const QRectF& rect) {
              auto colour = qColor(color_);
              colour.setAlphaF(std::clamp(alpha.get(), 0.0, 1.0));
              paintThumb(painter, rect, 4, [&](QPainter& p, const QPainterPath& circle) {
                  p.fillPath(circle, Qt::white);
                  p.fillPath(circle, colour);
              });
          },
          parent),
      color_(std::move(color)) {}

void AlphaSlider::setColor(NSColor color) {
    color_ = std::move(color);
    update();
}

} // namespace FigmaColorPicker
