#include "Platform/AppKit/Views/NSButton.hpp"

#include "Platform/AppKit/NSTargetAction.hpp"
#include "Platform/Simulator/Model/Accessibility.hpp"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <mutex>

namespace {

struct ThemeCellNames {
    std::mutex mutex;
    std::string zoomCellClassName = "_NSThemeZoomWidgetCell";
};

ThemeCellNames& themeCellNames() {
    static ThemeCellNames names;
    return names;
}

std::shared_ptr<NSButtonCellObject> cellReceiver(const std::any& receiver) {
    return std::dynamic_pointer_cast<NSButtonCellObject>(objc_objectFromAny(receiver));
}

// The glyph a title-bar cell shows by default: close, miniaturise, and for the zoom button entering full screen
// (a resizable window can).
std::any themeCellWidgetType(std::any receiver, const std::vector<std::any>&) {
    auto cell = cellReceiver(receiver);
    auto kind = cell && cell->windowButton ? *cell->windowButton : NSWindowButton::closeButton;
    switch (kind) {
    case NSWindowButton::closeButton: return std::int64_t{0};
    case NSWindowButton::miniaturizeButton: return std::int64_t{1};
    case NSWindowButton::zoomButton: return std::int64_t{4};
    }
    return std::int64_t{0};
}

std::any themeCellAnswersYes(std::any, const std::vector<std::any>&) { return true; }

const bool themeCellClassesRegistered = [] {
    NSButton::registerThemeCellClasses();
    return true;
}();

void registerWithTypeEncodings(const ObjCRuntime::ClassDescription& description,
                               const std::map<std::string, std::string>& typeEncodings) {
    Class cls = ObjCRuntime::registerClass(description);
    for (const auto& [selector, types] : typeEncodings) {
        ObjCRuntime::setInstanceMethodTypeEncoding(cls, sel_registerName(selector.c_str()), types);
    }
}

bool answersYes(Class cls, const char* selector) {
    auto implementation = class_getMethodImplementation(cls, sel_registerName(selector));
    if (!implementation) {
        return false;
    }
    auto answer = implementation(std::any(), {});
    const bool* yes = std::any_cast<bool>(&answer);
    return yes && *yes;
}

} // namespace

void NSButton::registerThemeCellClasses() {
    ObjCRuntime::ClassDescription cell;
    cell.name = "NSCell";
    ObjCRuntime::registerClass(cell);
    ObjCRuntime::ClassDescription buttonCell;
    buttonCell.name = "NSButtonCell";
    buttonCell.superclass = "NSCell";
    ObjCRuntime::registerClass(buttonCell);

    ObjCRuntime::ClassDescription widget;
    widget.name = "_NSThemeWidgetCell";
    widget.superclass = "NSButtonCell";
    widget.instanceMethods = {{"widgetType", themeCellWidgetType},
                              {"_hasRolloverAppearance", themeCellAnswersYes},
                              {"wantsHoverTracking", themeCellAnswersYes},
                              {"wantsMenu", themeCellAnswersYes}};
    registerWithTypeEncodings(widget, {{"widgetType", "q16@0:8"},
                                       {"_hasRolloverAppearance", "B16@0:8"},
                                       {"wantsHoverTracking", "B16@0:8"},
                                       {"wantsMenu", "B16@0:8"}});

    ObjCRuntime::ClassDescription zoom;
    zoom.name = zoomCellClassName();
    zoom.superclass = "_NSThemeWidgetCell";
    zoom.instanceMethods = {{"widgetType", themeCellWidgetType}};
    registerWithTypeEncodings(zoom, {{"widgetType", "q16@0:8"}});
}

void NSButton::setZoomCellClassName(const std::string& name) {
    auto& names = themeCellNames();
    std::lock_guard lock(names.mutex);
    names.zoomCellClassName = name;
}

std::string NSButton::zoomCellClassName() {
    auto& names = themeCellNames();
    std::lock_guard lock(names.mutex);
    return names.zoomCellClassName;
}

NSButton::NSButton(QWidget* parent) : NSView(parent), cell_(std::make_shared<NSButtonCellObject>()) {
    (void)themeCellClassesRegistered;
    cell_->isa = objc_getClass("NSButtonCell");
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

void NSButton::setBordered(bool bordered) {
    bordered_ = bordered;
    update();
}

void NSButton::setTransparent(bool transparent) {
    transparent_ = transparent;
    update();
}

void NSButton::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    update();
}

bool NSButton::performClick() {
    if (!isEnabled() || !action_) {
        return false;
    }
    return NSTargetAction::send(action_, target_.lock(), nullptr);
}

std::optional<std::int64_t> NSButton::drawnWidgetType() const {
    if (!cell_) {
        return std::nullopt;
    }
    auto implementation = class_getMethodImplementation(object_getClass(cell_), sel_registerName("widgetType"));
    if (!implementation) {
        return std::nullopt;
    }
    auto answer = implementation(std::any(std::static_pointer_cast<objc_object>(cell_)), {});
    const auto* type = std::any_cast<std::int64_t>(&answer);
    return type ? std::optional(*type) : std::nullopt;
}

bool NSButton::showsRollover() const {
    return cell_ && answersYes(object_getClass(cell_), "_hasRolloverAppearance");
}

QSize NSButton::sizeHint() const { return cell_ && cell_->windowButton ? QSize(14, 16) : QSize(80, 24); }

NSButton* NSButton::standardWindowButton(NSWindowButton kind, NSWindowStyleMask styleMask) {
    bool has = (styleMask & NSWindowStyleMaskTitled) != 0 &&
               ((kind == NSWindowButton::closeButton && (styleMask & NSWindowStyleMaskClosable)) ||
                (kind == NSWindowButton::miniaturizeButton && (styleMask & NSWindowStyleMaskMiniaturizable)) ||
                (kind == NSWindowButton::zoomButton && (styleMask & NSWindowStyleMaskResizable)));
    if (!has) {
        return nullptr;
    }
    auto* button = new NSButton();
    button->cell_->windowButton = kind;
    auto cls = kind == NSWindowButton::zoomButton ? objc_getClass(zoomCellClassName().c_str())
                                                   : objc_getClass("_NSThemeWidgetCell");
    button->cell_->isa = cls ? cls : objc_getClass("NSButtonCell");
    button->setBordered(false);
    button->resize(button->sizeHint());
    button->nameAfterWindowButtonKind();
    return button;
}

void NSButton::nameAfterWindowButtonKind() {
    if (!cell_ || !cell_->windowButton) {
        return;
    }
    const char* subrole = "AXZoomButton";
    if (*cell_->windowButton == NSWindowButton::closeButton) {
        subrole = "AXCloseButton";
    } else if (*cell_->windowButton == NSWindowButton::miniaturizeButton) {
        subrole = "AXMinimizeButton";
    } else if (auto type = drawnWidgetType(); type == 4 || type == 5) {
        subrole = "AXFullScreenButton";
    }
    setAccessibleDescription(QString::fromUtf8(Simulator::titleBarButtonName(subrole)));
}

void NSButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!cell_ || !cell_->windowButton) {
        if (bordered_ && !transparent_) {
            painter.setPen(QColor(0, 0, 0, 60));
            painter.setBrush(highlighted_ || pressed_ ? QColor(200, 200, 205) : QColor(255, 255, 255));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        return;
    }
    // A title-bar button: the disc in its colour (grey while disabled), the glyph on highlight or rollover.
    double side = std::min(width(), height()) - 2;
    QRectF disc((width() - side) / 2, (height() - side) / 2, side, side);
    QColor fill = !isEnabled() ? QColor(205, 205, 205)
                  : *cell_->windowButton == NSWindowButton::closeButton ? QColor(255, 95, 87)
                  : *cell_->windowButton == NSWindowButton::miniaturizeButton ? QColor(254, 188, 46)
                                                                             : QColor(40, 200, 64);
    painter.setPen(QPen(fill.darker(115), 0.5));
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    bool glyph = isEnabled() && (highlighted_ || pressed_ || (pointerInside_ && showsRollover()));
    auto type = drawnWidgetType();
    if (!glyph || !type) {
        return;
    }
    QPointF c = disc.center();
    double r = side * 0.28;
    painter.setPen(QPen(QColor(0, 0, 0, 150), std::max(1.0, side / 12), Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    switch (*type) {
    case 0: // close
        painter.drawLine(c + QPointF(-r, -r), c + QPointF(r, r));
        painter.drawLine(c + QPointF(-r, r), c + QPointF(r, -r));
        break;
    case 1: // miniaturise
        painter.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        break;
    case 2: // zoom
        painter.drawLine(c + QPointF(-r, 0), c + QPointF(r, 0));
        painter.drawLine(c + QPointF(0, -r), c + QPointF(0, r));
        break;
    case 4: // enter full screen: two corners outwards
    case 5: { // exit full screen: two corners inwards
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 150));
        double k = *type == 4 ? 1 : -1;
        QPainterPath upper;
        upper.moveTo(c + QPointF(-r * k, -r * k));
        upper.lineTo(c + QPointF(r * 0.4 * k, -r * k));
        upper.lineTo(c + QPointF(-r * k, r * 0.4 * k));
        upper.closeSubpath();
        QPainterPath lower;
        lower.moveTo(c + QPointF(r * k, r * k));
        lower.lineTo(c + QPointF(-r * 0.4 * k, r * k));
        lower.lineTo(c + QPointF(r * k, -r * 0.4 * k));
        lower.closeSubpath();
        painter.drawPath(upper);
        painter.drawPath(lower);
        break;
    }
    default: break;
    }
}

void NSButton::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    update();
    event->accept();
}

void NSButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) {
        event->ignore();
        return;
    }
    pressed_ = false;
    update();
    if (rect().contains(event->position().toPoint())) {
        performClick();
    }
    event->accept();
}

void NSButton::enterEvent(QEnterEvent* event) {
    pointerInside_ = true;
    update();
    NSView::enterEvent(event);
}

void NSButton::leaveEvent(QEvent* event) {
    pointerInside_ = false;
    update();
    NSView::leaveEvent(event);
}
