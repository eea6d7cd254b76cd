#include "FigmaColorPicker/Views/InputViews.hpp"

#include "FigmaColorPicker/Inputs/PercentageInput.hpp"
#include "FigmaColorPicker/Views/PickerDrawing.hpp"
#include "FigmaColorPicker/Views/TextEditingAids.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/QuartzCore/CAAnimation.hpp"

#include <QApplication>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace FigmaColorPicker {

namespace {

void renderObservingAgain(QPointer<QObject> owner, std::shared_ptr<std::function<void()>> render) {
    Observation::withObservationTracking([&] { (*render)(); },
                                         [owner, render] {
                                             // Told before the change lands: redraw on a later turn.
                                             Foundation::DispatchQueue::main().async([owner, render] {
                                                 if (owner) {
                                                     renderObservingAgain(owner, render);
                                                 }
                                             });
                                         });
}

// The plain field look the rows share: no bezel, transparent, 32 points high.
void makePlainField(QLineEdit& field, Qt::Alignment alignment) {
    field.setFrame(false);
    field.setAlignment(alignment);
    field.setFixedHeight(32);
    field.setAttribute(Qt::WA_MacShowFocusRect, false);
    field.setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto palette = field.palette();
    bool dark = pickerColorScheme() == SwiftUI::ColorScheme::dark;
    palette.setColor(QPalette::Text, dark ? QColor(Qt::white) : QColor(Qt::black));
    palette.setColor(QPalette::PlaceholderText, dark ? QColor::fromRgbF(1, 1, 1, 0.4) : QColor::fromRgbF(0, 0, 0, 0.4));
    field.setPalette(palette);
}

// A focus binding over a widget's keyboard focus.
SwiftUI::Binding<bool> widgetFocusBinding(QWidget* field) {
    QPointer<QWidget> weak = field;
    return SwiftUI::Binding<bool>([weak] { return weak && weak->hasFocus(); },
                                  [weak](bool focused) {
                                      if (!weak) {
                                          return;
                                      }
                                      focused ? weak->setFocus(Qt::MouseFocusReason) : weak->clearFocus();
                                  });
}

QColor dividerColour() {
    // The primary colour at half opacity, inverted: light on the light fill, dark on the dark one.
    return pickerColorScheme() == SwiftUI::ColorScheme::dark ? QColor::fromRgbF(0, 0, 0, 0.5)
                                                              : QColor::fromRgbF(1, 1, 1, 0.5);
}

class DividerLine final : public QWidget {
public:
    DividerLine(bool visible, QWidget* parent) : QWidget(parent), visible_(visible) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (visible_) {
            QPainter(this).fillRect(rect(), dividerColour());
        }
    }

private:
    bool visible_;
};

} // namespace

void renderObserving(QObject* owner, std::function<void()> render) {
    renderObservingAgain(owner, std::make_shared<std::function<void()>>(std::move(render)));
}

// MARK: - Fields

NumberInputView::NumberInputView(std::string label, SwiftUI::Binding<double> normalizedValue, ClosedIntegerRange range,
                                 QWidget* parent)
    : InputField(parent), model_(std::move(label), std::move(normalizedValue), range) {
    makePlainField(*this, Qt::AlignCenter);
    setPlaceholderText(QString::fromStdString(model_.label()));
    setAccessibleName(QString::fromStdString(model_.label()));
    new SelectAllOnClick(this, widgetFocusBinding(this));
    connect(this, &QLineEdit::returnPressed, this, [this] { model_.submit(text().toStdString()); });
    renderObserving(this, [this] { setText(QString::fromStdString(model_.text())); });
}

void NumberInputView::refresh() { model_.update(); }

void NumberInputView::focusInEvent(QFocusEvent* event) {
    model_.focus();
    InputField::focusInEvent(event);
}

void NumberInputView::focusOutEvent(QFocusEvent* event) {
    model_.loseFocus(text().toStdString());
    setText(QString::fromStdString(model_.text()));
    InputField::focusOutEvent(event);
}

PercentageInputView::PercentageInputView(std::string label, SwiftUI::Binding<std::int64_t> value, QWidget* parent)
    : InputField(parent), model_(std::move(label), std::move(value)) {
    makePlainField(*this, Qt::AlignCenter);
    setFixedWidth(50);
    setTextMargins(0, 0, 12, 0);
    setPlaceholderText(QString::fromStdString(model_.label()));
    setAccessibleName(QString::fromStdString(model_.label()));
    new SelectAllOnClick(this, widgetFocusBinding(this));
    connect(this, &QLineEdit::returnPressed, this, [this] {
        model_.submit(text().toStdString());
        setText(QString::fromStdString(model_.text()));
    });
    refresh();
}

void PercentageInputView::refresh() {
    // The integer is always read through the binding; an edit in progress stays.
    if (!hasFocus() || !isModified()) {
        setText(QString::fromStdString(model_.text()));
        setModified(false);
    }
}

void PercentageInputView::focusInEvent(QFocusEvent* event) {
    model_.focus();
    InputField::focusInEvent(event);
}

void PercentageInputView::focusOutEvent(QFocusEvent* event) {
    model_.loseFocus(text().toStdString());
    setModified(false);
    setText(QString::fromStdString(model_.text()));
    InputField::focusOutEvent(event);
}

void PercentageInputView::paintEvent(QPaintEvent* event) {
    InputField::paintEvent(event);
    QPainter painter(this);
    auto secondary = palette().color(QPalette::Text);
    secondary.setAlphaF(0.5);
    painter.setPen(secondary);
    painter.drawText(QRectF(rect()).adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%"));
}

HexInputGroupView::HexInputGroupView(SwiftUI::Binding<NSColor> color, QWidget* parent)
    : InputField(parent), model_(std::move(color)) {
    makePlainField(*this, Qt::AlignLeft | Qt::AlignVCenter);
    setTextMargins(10, 0, 10, 0);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setPlaceholderText(QStringLiteral("RRGGBB"));
    setAccessibleName(QStringLiteral("Hex color"));
    new SelectAllOnClick(this, widgetFocusBinding(this));
    model_.setSelectAllAction([] { NSApplication::shared().sendAction("selectAll:"); });
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { model_.editDraft(text.toStdString()); });
    connect(this, &QLineEdit::returnPressed, this, [this] { model_.submit(); });
    renderObserving(this, [this] {
        auto draft = QString::fromStdString(model_.draft());
        if (text() != draft) {
            setText(draft);
        }
        if (!model_.isFocused() && hasFocus()) {
            clearFocus();
        }
    });
}

void HexInputGroupView::refresh() { model_.update(); }

void HexInputGroupView::showEvent(QShowEvent* event) {
    model_.shown();
    InputField::showEvent(event);
}

void HexInputGroupView::focusInEvent(QFocusEvent* event) {
    model_.setFocused(true);
    InputField::focusInEvent(event);
}

void HexInputGroupView::focusOutEvent(QFocusEvent* event) {
    model_.setFocused(false);
    InputField::focusOutEvent(event);
}

void HexInputGroupView::exitCommand() {
    model_.exitCommand();
    clearFocus();
}

void HexInputGroupView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        exitCommand();
        event->accept();
        return;
    }
    InputField::keyPressEvent(event);
}

// MARK: - Rows

DividedHStackLayout::DividedHStackLayout(std::vector<QWidget*> children, bool shouldShowDivider, QWidget* parent)
    : QHBoxLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    for (std::size_t index = 0; index < children.size(); ++index) {
        auto* child = children[index];
        bool fixed = child->minimumWidth() == child->maximumWidth();
        addWidget(child, fixed ? 0 : 1, Qt::AlignVCenter);
        if (index + 1 < children.size()) {
            auto* divider = new DividerLine(shouldShowDivider, parent);
            dividers_.push_back(divider);
            addWidget(divider);
        }
    }
}

InputGroup::InputGroup(std::vector<InputField*> fields, QWidget* parent)
    : QWidget(parent), fields_(std::move(fields)),
      ringTicker_([this](double now) { return hoverRing_.isMoving(now) || focusRing_.isMoving(now); },
                  [this] { update(); }) {
    setFixedHeight(28);
    setAttribute(Qt::WA_Hover);
    layout_ = new DividedHStackLayout(std::vector<QWidget*>(fields_.begin(), fields_.end()), true, this);
    for (auto* field : fields_) {
        field->installEventFilter(this);
    }
}

void InputGroup::refresh() {
    for (auto* field : fields_) {
        field->refresh();
    }
}

void InputGroup::setFocusedField(QWidget* field) {
    focusedField_ = field;
    bool focused = field != nullptr;
    if (focused != isFocused_) {
        isFocused_ = focused;
        animateRings();
    }
}

double InputGroup::hoverRingOpacity() const { return std::clamp(hoverRing_.value(CACurrentMediaTime()), 0.0, 1.0); }

double InputGroup::focusRingOpacity() const { return std::clamp(focusRing_.value(CACurrentMediaTime()), 0.0, 1.0); }

void InputGroup::animateRings() {
    const double now = CACurrentMediaTime();
    hoverRing_.animate(isHovered_ ? 1 : 0, now, SwiftUI::Timing::of(ringChange()));
    focusRing_.animate(isFocused_ ? 1 : 0, now, SwiftUI::Timing::of(ringChange()));
    ringTicker_.update();
    update();
}

bool InputGroup::eventFilter(QObject* watched, QEvent* event) {
    auto* field = dynamic_cast<InputField*>(watched);
    if (!field) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress:
        // The exit command takes the focus out of the row.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            field->exitCommand();
            if (focusedField_ == field) {
                setFocusedField(nullptr);
            }
            return true;
        }
        break;
    case QEvent::FocusIn:
        setFocusedField(field);
        break;
    case QEvent::FocusOut:
        if (focusedField_ == field) {
            setFocusedField(nullptr);
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void InputGroup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    bool dark = pickerColorScheme() == SwiftUI::ColorScheme::dark;
    QRectF area(rect());
    auto shape = roundedRectPath(area, 6);
    painter.fillPath(shape, pickerGrey(dark ? 0.22 : 0.92));
    auto inner = roundedRectPath(area.adjusted(0.5, 0.5, -0.5, -0.5), 5.5);
    // The quaternary ring while hovered, and over it the accent ring while focused, each fading as it changes.
    if (const double hover = hoverRingOpacity(); hover > 0) {
        painter.setOpacity(hover);
        painter.setPen(QPen(pickerQuaternaryFill(dark ? SwiftUI::ColorScheme::dark : SwiftUI::ColorScheme::light), 1));
        painter.drawPath(inner);
    }
    if (const double focus = focusRingOpacity(); focus > 0) {
        painter.setOpacity(focus);
        painter.setPen(QPen(pickerAccentColor(dark), 1));
        painter.drawPath(inner);
    }
}

void InputGroup::enterEvent(QEnterEvent* event) {
    isHovered_ = true;
    animateRings();
    QWidget::enterEvent(event);
}

void InputGroup::leaveEvent(QEvent* event) {
    isHovered_ = false;
    animateRings();
    QWidget::leaveEvent(event);
}

namespace {

std::vector<InputField*> channelRow(std::initializer_list<std::tuple<const char*, SwiftUI::Binding<double>, ClosedIntegerRange>> channels,
                                    SwiftUI::Binding<double> alpha) {
    std::vector<InputField*> fields;
    for (const auto& [label, binding, range] : channels) {
        fields.push_back(new NumberInputView(label, binding, range));
    }
    fields.push_back(new PercentageInputView("A", percentageBinding(std::move(alpha))));
    return fields;
}

} // namespace

HSBAInputGroup::HSBAInputGroup(SwiftUI::Binding<double> hue, SwiftUI::Binding<double> saturation,
                               SwiftUI::Binding<double> brightness, SwiftUI::Binding<double> alpha, QWidget* parent)
    : InputGroup(channelRow({{"H", hue, ClosedIntegerRange(0, 360)},
                             {"S", saturation, ClosedIntegerRange(0, 100)},
                             {"B", brightness, ClosedIntegerRange(0, 100)}},
                            std::move(alpha)),
                 parent) {}

HSLAInputGroup::HSLAInputGroup(SwiftUI::Binding<double> hue, SwiftUI::Binding<double> saturation,
                               SwiftUI::Binding<double> lightness, SwiftUI::Binding<double> alpha, QWidget* parent)
    : InputGroup(channelRow({{"H", hue, ClosedIntegerRange(0, 360)},
                             {"S", saturation, ClosedIntegerRange(0, 100)},
                             {"L", lightness, ClosedIntegerRange(0, 100)}},
                            std::move(alpha)),
                 parent) {}

RGBAInputGroup::RGBAInputGroup(SwiftUI::Binding<double> red, SwiftUI::Binding<double> green,
                               SwiftUI::Binding<double> blue, SwiftUI::Binding<double> alpha, QWidget* parent)
    : InputGroup(channelRow({{"R", red, ClosedIntegerRange(0, 255)},
                             {"G", green, ClosedIntegerRange(0, 255)},
                             {"B", blue, ClosedIntegerRange(0, 255)}},
                            std::move(alpha)),
                 parent) {}

} // namespace FigmaColorPicker
