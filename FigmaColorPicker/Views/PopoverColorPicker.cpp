#include "FigmaColorPicker/Views/PopoverColorPicker.hpp"

#include "FigmaColorPicker/Views/ColorSwatch.hpp"
#include "FigmaColorPicker/Views/PickerContentView.hpp"

#include <QMouseEvent>
#include <QPainter>

namespace FigmaColorPicker {

ColorPickerPopover::ColorPickerPopover(NSView* view, SwiftUI::Binding<bool> isPresented,
                                       SwiftUI::Binding<NSColor> color, std::optional<NSRectEdge> arrowEdge)
    : QObject(view), view_(view), isPresented_(std::move(isPresented)), color_(std::move(color)),
      arrowEdge_(arrowEdge) {}

ColorPickerPopover::~ColorPickerPopover() {
    if (popover_) {
        popover_->didClose = nullptr;
        popover_->close();
    }
}

void ColorPickerPopover::update() {
    bool wanted = isPresented_.get();
    bool shown = popover_ && popover_->isShown();
    if (wanted && !shown) {
        show();
    } else if (!wanted && shown) {
        popover_->close();
    } else if (content_) {
        content_->refresh();
    }
}

void ColorPickerPopover::show() {
    if (!view_) {
        return;
    }
    popover_ = NSPopover::make();
    popover_->setBehavior(NSPopoverBehavior::transient);
    // Any edge when none was given.
    popover_->setArrowEdges(arrowEdge_ ? std::set<NSRectEdge>{*arrowEdge_} : std::set<NSRectEdge>{});
    // A new content each time: the model starts at hex whenever the picker opens.
    content_ = new PickerContentView(color_);
    popover_->setContentView(content_);
    QPointer<ColorPickerPopover> self = this;
    popover_->didClose = [self] {
        if (self) {
            self->content_ = nullptr;
            self->isPresented_.set(false);
        }
    };
    popover_->showRelativeToRect(QRectF(), view_, arrowEdge_.value_or(NSRectEdge::minY));
}

ColorPickerPopover* colorPickerPopover(NSView* view, SwiftUI::Binding<bool> isPresented,
                                       SwiftUI::Binding<NSColor> color, std::optional<NSRectEdge> arrowEdge) {
    auto* attachment = new ColorPickerPopover(view, std::move(isPresented), std::move(color), arrowEdge);
    attachment->update();
    return attachment;
}

PopoverColorPicker::PopoverColorPicker(SwiftUI::Binding<NSColor> selection, QWidget* parent)
    : NSView(parent), selection_(std::move(selection)) {
    setFixedSize(44, 44);
    setAccessibleName(QStringLiteral("Choose color"));
    setToolTip(QStringLiteral("Choose color"));
    attachment_ = colorPickerPopover(this, SwiftUI::Binding<bool>::stored(isPresented_), selection_, NSRectEdge::minY);
}

void PopoverColorPicker::refresh() {
    NSView::update();
    attachment_->update();
}

void PopoverColorPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ColorSwatch::paint(painter, QRectF(rect()), selection_.get());
}

void PopoverColorPicker::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PopoverColorPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        *isPresented_ = !*isPresented_;
        attachment_->update();
    }
}

} // namespace FigmaColorPicker
