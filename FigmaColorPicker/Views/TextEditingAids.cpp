#include "FigmaColorPicker/Views/TextEditingAids.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "FigmaColorPicker/Views/PickerDrawing.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace FigmaColorPicker {

// MARK: - Select all on click

SelectAllOnClick::SelectAllOnClick(QWidget* field, SwiftUI::Binding<bool> isFocused)
    : QObject(field), isFocused_(std::move(isFocused)) {
    field->installEventFilter(this);
}

bool SelectAllOnClick::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            isFocused_.set(true);
            // After the focus change has taken effect: the whole text, ready to be typed over.
            Foundation::DispatchQueue::main().async([] { NSApplication::shared().sendAction("selectAll:"); });
        }
        return true;
    }
    // The click's other halves never reach the field either, so none of them places the insertion point or
    // drags a selection; a move without a button (hover) still reaches it.
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::MouseMove:
        return static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
    default:
        return QObject::eventFilter(watched, event);
    }
}

// MARK: - Text editing shortcuts

TextEditingShortcuts::TextEditingShortcuts(QWidget* parent)
    : NSView(parent), coordinator_(std::make_unique<Coordinator>()) {
    setFixedSize(0, 0);
    coordinator_->startMonitoring();
}

TextEditingShortcuts::~TextEditingShortcuts() { coordinator_->stopMonitoring(); }

void TextEditingShortcuts::Coordinator::startMonitoring() {
    if (monitor_) {
        return;
    }
    monitor_ = NSEvent::addLocalMonitorForEventsMatchingMask(NSEventMaskKeyDown, &Coordinator::handle);
}

void TextEditingShortcuts::Coordinator::stopMonitoring() {
    if (monitor_) {
        NSEvent::removeMonitor(std::exchange(monitor_, nullptr));
    }
}

std::string TextEditingShortcuts::Coordinator::actionForCharacters(const std::string& characters) {
    std::string lower = characters;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "x") {
        return "cut:";
    }
    if (lower == "c") {
        return "copy:";
    }
    if (lower == "v") {
        return "paste:";
    }
    if (lower == "a") {
        return "selectAll:";
    }
    return {};
}

std::shared_ptr<NSEvent> TextEditingShortcuts::Coordinator::handle(const std::shared_ptr<NSEvent>& event) {
    // Exactly Command of Control, Option and Command; Shift, Caps Lock and Function do not matter.
    auto held = event->modifierFlags() &
                (NSEventModifierFlagControl | NSEventModifierFlagOption | NSEventModifierFlagCommand);
    if (held != NSEventModifierFlagCommand) {
        return event;
    }
    auto& application = NSApplication::shared();
    auto keyWindow = application.keyWindow();
    if (!keyWindow || !keyWindow->content() || !keyWindow->content()->firstResponderIsTextView()) {
        return event;
    }
    auto action = actionForCharacters(event->charactersIgnoringModifiers());
    if (action.empty()) {
        return event;
    }
    // A menu item with this key equivalent does the work itself, once.
    if (application.performKeyEquivalent(*event)) {
        return nullptr;
    }
    application.sendAction(action);
    return nullptr;
}

// MARK: - Solid button style

SolidButton::SolidButton(QWidget* parent)
    : QAbstractButton(parent),
      ticker_([this](double now) { return plate_.isMoving(now) || press_.isMoving(now); }, [this] { update(); }) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    // Pressed and released also as the pointer leaves and comes back while the button is held.
    QObject::connect(this, &QAbstractButton::pressed, this, [this] { setPressed(true); });
    QObject::connect(this, &QAbstractButton::released, this, [this] { setPressed(false); });
}

double SolidButton::plateOpacity() const { return std::clamp(plate_.value(CACurrentMediaTime()), 0.0, 1.0); }

double SolidButton::pressAmount() const { return std::clamp(press_.value(CACurrentMediaTime()), 0.0, 1.0); }

void SolidButton::setPressed(bool pressed) {
    press_.animate(pressed ? 1 : 0, CACurrentMediaTime(), SwiftUI::Timing::of(stateChange()));
    ticker_.update();
    update();
}

void SolidButton::setLabelImage(QImage image) {
    label_ = std::move(image);
    updateGeometry();
    update();
}

void SolidButton::setLabelFrame(QSizeF frame) {
    labelFrame_ = frame;
    updateGeometry();
    update();
}

QSize SolidButton::sizeHint() const {
    auto label = labelFrame_ ? *labelFrame_ : label_.isNull() ? QSizeF(16, 16) : label_.deviceIndependentSize();
    return QSize(static_cast<int>(std::ceil(label.width())) + 16, static_cast<int>(std::ceil(label.height())) + 16);
}

void SolidButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pressed = pressAmount();
    const auto mix = [pressed](double released, double down) { return released + (down - released) * pressed; };
    QRectF area(rect());
    auto centre = area.center();
    const double shrink = mix(scale(false), scale(true));
    painter.translate(centre);
    painter.scale(shrink, shrink);
    painter.translate(-centre);
    if (const double plate = plateOpacity(); plate > 0) {
        painter.setOpacity(plate);
        painter.fillPath(roundedRectPath(area, 4), pickerQuaternaryFill(pickerColorScheme()));
    }
    if (!label_.isNull()) {
        painter.setOpacity(mix(labelOpacity(false), labelOpacity(true)) * (isEnabled() ? 1 : 0.4));
        auto size = label_.deviceIndependentSize();
        painter.drawImage(QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()),
                          label_);
    }
}

void SolidButton::enterEvent(QEnterEvent* event) {
    isHovered_ = true;
    plate_.animate(1, CACurrentMediaTime(), SwiftUI::Timing::of(stateChange()));
    ticker_.update();
    update();
    QAbstractButton::enterEvent(event);
}

void SolidButton::leaveEvent(QEvent* event) {
    isHovered_ = false;
    plate_.animate(0, CACurrentMediaTime(), SwiftUI::Timing::of(stateChange()));
    ticker_.update();
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace FigmaColorPicker
