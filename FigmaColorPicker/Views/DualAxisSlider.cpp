#include "FigmaColorPicker/Views/DualAxisSlider.hpp"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace FigmaColorPicker {

namespace {

constexpr double dualAxisCursorSide = 20;

double clampedUnit(double value) { return std::clamp(value, 0.0, 1.0); }

} // namespace

DualAxisSlider::DualAxisSlider(SwiftUI::Binding<double> horizontal, SwiftUI::Binding<double> vertical,
                               PickerPainter background, PickerPainter cursor, QWidget* parent)
    : QWidget(parent), horizontal_(std::move(horizontal)), vertical_(std::move(vertical)),
      background_(std::move(background)), cursor_(std::move(cursor)) {
    // Half the thumb and its shadow stand out over the field's edges.
    setGraphicsEffect(new ThumbOverhangEffect([this](QPainter& painter) { cursor_(painter, cursorRect()); }, this));
}

QRectF DualAxisSlider::cursorRect() const {
    QPointF centre(horizontal_.get() * width(), height() - vertical_.get() * height());
    return QRectF(centre.x() - dualAxisCursorSide / 2, centre.y() - dualAxisCursorSide / 2, dualAxisCursorSide,
                  dualAxisCursorSide);
}

void DualAxisSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF field(rect());
    painter.save();
    painter.setClipPath(roundedRectPath(field, 6));
    background_(painter, field);
    painter.restore();
    cursor_(painter, cursorRect());
}

void DualAxisSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragTo(event->position());
    }
}

void DualAxisSlider::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        dragTo(event->position());
    }
}

void DualAxisSlider::dragTo(QPointF location) {
    if (width() <= 0 || height() <= 0) {
        return;
    }
    horizontal_.set(clampedUnit(location.x() / width()));
    vertical_.set(clampedUnit(1 - location.y() / height()));
    update();
}

// MARK: - The two saturation fields

SaturationField::SaturationField(double hue, ColorSpace colorSpace, SwiftUI::Binding<double> horizontal,
                                 SwiftUI::Binding<double> vertical, PickerPainter background, PickerPainter cursor,
                                 QWidget* parent)
    : DualAxisSlider(std::move(horizontal), std::move(vertical), std::move(background), std::move(cursor), parent),
      hue_(hue), colorSpace_(colorSpace) {}

void SaturationField::setHue(double hue, ColorSpace colorSpace) {
    hue_ = hue;
    colorSpace_ = colorSpace;
    update();
}

SaturationBrightnessSlider::SaturationBrightnessSlider(double hue, SwiftUI::Binding<double> saturation,
                                                       SwiftUI::Binding<double> brightness, ColorSpace colorSpace,
                                                       QWidget* parent)
    : SaturationField(
          hue, colorSpace, saturation, brightness,
          [this](QPainter& painter, const QRectF& rect) {
              painter.fillRect(rect, qColor(pureHue(hue_, colorSpace_)));
              QLinearGradient white(rect.topLeft(), rect.topRight());
              white.setColorAt(0, QColor::fromRgbF(1, 1, 1, 1));
              white.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
              painter.fillRect(rect, white);
              QLinearGradient black(rect.bottomLeft(), rect.topLeft());
              black.setColorAt(0, QColor::fromRgbF(0, 0, 0, 1));
              black.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
              painter.fillRect(rect, black);
          },
          [this, saturation, brightness](QPainter& painter, const QRectF& rect) {
              auto colour = qColor(NSColor::colorWithColorSpaceHue(nsColorSpace(colorSpace_), hue_, saturation.get(),
                                                                   brightness.get(), 1));
              paintThumb(painter, rect, 4, [&](QPainter& p, const QPainterPath& circle) { p.fillPath(circle, colour); });
          },
          parent) {}

SaturationLightnessSlider::SaturationLightnessSlider(double hue, SwiftUI::Binding<double> saturation,
                                                     SwiftUI::Binding<double> lightness, ColorSpace colorSpace,
                                                     QWidget* parent)
    : SaturationField(
          hue, colorSpace, saturation, lightness,
          [this](QPainter& painter, const QRectF& rect) {
              QLinearGradient grey(rect.bottomLeft(), rect.topLeft());
              grey.setColorAt(0, Qt::black);
              grey.setColorAt(1, Qt::white);
              painter.fillRect(rect, grey);
              auto hue = qColor(pureHue(hue_, colorSpace_));
              QLinearGradient tint(rect.topLeft(), rect.topRight());
              auto clear = hue;
              clear.setAlphaF(0);
              tint.setColorAt(0, clear);
              tint.setColorAt(1, hue);
              painter.save();
              painter.setCompositionMode(QPainter::CompositionMode_Overlay);
              painter.fillRect(rect, tint);
              painter.restore();
          },
          [this, saturation, lightness](QPainter& painter, const QRectF& rect) {
              // HSL turned into HSB for the thumb's colour.
              double s = saturation.get();
              double l = lightness.get();
              double b = l + s * std::min(l, 1 - l);
              double hsbSaturation = b == 0 ? 0 : 2 * (1 - l / b);
              auto colour = qColor(NSColor::colorWithColorSpaceHue(nsColorSpace(colorSpace_), hue_, hsbSaturation, b, 1));
              paintThumb(painter, rect, 2, [&](QPainter& p, const QPainterPath& circle) { p.fillPath(circle, colour); });
          },
          parent) {}

} // namespace FigmaColorPicker
