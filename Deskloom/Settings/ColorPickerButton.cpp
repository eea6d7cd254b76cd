#include "Deskloom/Settings/ColorPickerButton.hpp"

#include "Deskloom/Settings/ColorPickerCheckerBoard.hpp"
#include "FigmaColorPicker/Views/PickerContentView.hpp"
#include "FigmaColorPicker/Views/PopoverColorPicker.hpp"
#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace Deskloom {

ColorPickerButton::ColorPickerButton(SwiftUI::Binding<NSColor> selection, double size, QWidget* parent)
    : NSView(parent), selection_(std::move(selection)), size_(size) {
    setFixedSize(static_cast<int>(size), static_cast<int>(size));
    attachment_ = FigmaColorPicker::colorPickerPopover(this, SwiftUI::Binding<bool>::stored(isPresented_), selection_,
                                                       NSRectEdge::minY);
}

void ColorPickerButton::toggle() {
    if (!isEnabled()) {
        return;
    }
    *isPresented_ = !*isPresented_;
    attachment_->update();
    update();
}

void ColorPickerButton::refresh() {
    attachment_->update();
    update();
}

void ColorPickerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size_, size_), 4, 4);
    painter.save();
    painter.setClipPath(clip);
    ColorPickerCheckerBoard::draw(painter, size_, size_, 5,
                                  SwiftUI::environment(*this).colorScheme == SwiftUI::ColorScheme::dark);
    painter.fillRect(QRectF(0, 0, size_, size_), QColorFromNSColor(selection_.get()));
    painter.restore();
    bool dark = SwiftUI::environment(*this).colorScheme == SwiftUI::ColorScheme::dark;
    QPainterPath border;
    border.addRoundedRect(QRectF(0.5, 0.5, size_ - 1, size_ - 1), 3.5, 3.5);
    painter.setPen(QPen(dark ? QColor(255, 255, 255, 46) : QColor(0, 0, 0, 46), 1));
    painter.drawPath(border);
}

void ColorPickerButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ColorPickerButton::mouseReleaseEvent(QMouseEvent* event) {
    if (pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        toggle();
    }
    pressed_ = false;
    event->accept();
}

} // namespace Deskloom
