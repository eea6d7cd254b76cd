/*
 * Draws the recorder's controls by hand: a key button with a clear button inside it, and a row of
 * modifier toggles. Setters store the state and ask for a repaint, and the paint handlers turn
 * that state into shapes and text. Colours are looked up from the widget's environment during each
 * paint, so none are kept. Opacity is handed from a container to its children, because each widget
 * paints itself with its own painter.
 */
#include "KeyboardShortcuts/Views/ShortcutControls.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace KeyboardShortcuts {

namespace {

// The system's label colours in the appearance the control is drawn in.
struct ShortcutPalette {
    QColor primary;
    QColor secondary;
    QColor quaternaryFill;
    QColor accent;
};

// The fourth number of a colour is its alpha out of 255: 217 is about 85 percent, 140 about 55,
// 128 about 50 and 26 about 10. Accent colours are opaque. A colour scheme other than dark gets
// the light set.
ShortcutPalette shortcutPalette(const QWidget& widget) {
    if (SwiftUI::environment(widget).colorScheme == SwiftUI::ColorScheme::dark) {
        return {QColor(255, 255, 255, 217), QColor(255, 255, 255, 140), QColor(255, 255, 255, 26),
                QColor(10, 132, 255)};
    }
    return {QColor(0, 0, 0, 217), QColor(0, 0, 0, 128), QColor(0, 0, 0, 26), QColor(0, 122, 255)};
}

void fillShortcutRoundedRect(QPainter& painter, const QRectF& rect, double radius, const QColor& colour) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, colour);
}

} // namespace

// MARK: - Clear button

ShortcutClearButton::ShortcutClearButton(QWidget* parent) : QAbstractButton(parent) {
    setAccessibleName(QStringLiteral("xmark.circle.fill"));
    // A widget without a cursor of its own takes its parent's, so this keeps the arrow over the
    // clear button whatever the key button uses.
    setCursor(Qt::ArrowCursor);
    // Tab goes from the recorder to the next control, not into its clear button.
    setFocusPolicy(Qt::NoFocus);
}

void ShortcutClearButton::setDrawingOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void ShortcutClearButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the hinted 22 by 24 size the padding leaves 12 by 14. The shorter side, 12, becomes the
    // diameter, and the circle is centred in what is left, so it stays round at other sizes too.
    QRectF circle = QRectF(rect()).adjusted(5, 5, -5, -5);
    double side = std::min(circle.width(), circle.height());
    circle = QRectF(circle.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shortcutPalette(*this).secondary);
    painter.drawEllipse(circle);
    QPen cross(Qt::white, 1.5);
    painter.setPen(cross);
    // With a diameter of 12 the inset is 3.6 on each side, which leaves a cross 4.8 wide.
    double inset = side * 0.3;
    QRectF mark = circle.adjusted(inset, inset, -inset, -inset);
    painter.drawLine(mark.topLeft(), mark.bottomRight());
    painter.drawLine(mark.topRight(), mark.bottomLeft());
}

// MARK: - Key button

ShortcutKeyButton::ShortcutKeyButton(QSize labelSize, QWidget* parent)
    : QAbstractButton(parent), labelSize_(labelSize), clear_(new ShortcutClearButton(this)) {
    setFixedSize(labelSize);
    setFocusPolicy(Qt::StrongFocus);
    // Hidden explicitly, since a child created before its parent is shown would otherwise appear
    // together with it.
    clear_->hide();
}

// Sets the whole visible state in one call; leaving out the last argument returns the text to
// normal weight. This overload hides the plain QWidget::show for callers that use this type, so
// they make the button visible with setVisible.
void ShortcutKeyButton::show(const QString& text, bool primary, bool recording, bool clearShown, bool mediumWeight) {
    setText(text);
    setAccessibleName(text);
    primary_ = primary;
    recording_ = recording;
    medium_ = mediumWeight;
    clear_->setVisible(clearShown);
    update();
}

void ShortcutKeyButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    auto hint = clear_->sizeHint();
    // Sits at the right edge, centred vertically: in a button of 130 by 30 the 22 by 24 hint gives
    // x 108 and y 3. The label in paintEvent relies on this position.
    clear_->setGeometry(width() - hint.width(), (height() - hint.height()) / 2, hint.width(), hint.height());
}

void ShortcutKeyButton::setDrawingOpacity(double opacity) {
    opacity_ = opacity;
    // The clear button does not inherit this painter's opacity, so it has to be told separately.
    clear_->setDrawingOpacity(opacity);
    update();
}

void ShortcutKeyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::Antialiasing);
    auto palette = shortcutPalette(*this);
    fillShortcutRoundedRect(painter, QRectF(rect()), 7, palette.quaternaryFill);
    if (recording_) {
        painter.setPen(QPen(palette.accent, 1.5));
        // The pen is centred on the path, so moving in by half its 1.5 width keeps the whole
        // outline inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
    }
    QRectF label(rect());
    if (clear_->isVisible()) {
        // The text is centred in the space that remains, not in the whole button: at width 130 the
        // label ends at 103, so the text moves left when the clear button appears.
        label.setRight(clear_->geometry().left() - 5);
    }
    QFont font = painter.font();
    font.setWeight(medium_ ? QFont::Medium : QFont::Normal);
    painter.setFont(font);
    painter.setPen(primary_ ? palette.primary : palette.secondary);
    painter.drawText(label, Qt::AlignCenter, text());
}

// MARK: - Modifier toggles

ModifierToggleButton::ModifierToggleButton(const QString& symbol, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent) {
    setText(symbol);
    setAccessibleName(accessibleName);
    setCheckable(true);
    setMinimumSize(36, 20);
    // With a fixed policy a layout keeps to the size hint, so toggles do not stretch to fill the
    // row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ModifierToggleButton::setDrawingOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void ModifierToggleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::Antialiasing);
    auto palette = shortcutPalette(*this);
    // The accent background is drawn only when checked; an unchecked toggle lets the row's own
    // background show through.
    if (isChecked()) {
        fillShortcutRoundedRect(painter, QRectF(rect()), 5, palette.accent);
    }
    QFont font = painter.font();
    font.setPointSizeF(12);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(isChecked() ? palette.primary : palette.secondary);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

ModifierToggleRow::ModifierToggleRow(QWidget* parent) : QWidget(parent), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(2, 2, 2, 2);
    layout_->setSpacing(2);
}

ModifierToggleButton* ModifierToggleRow::addToggle(const QString& symbol, const QString& accessibleName) {
    // The row is the Qt parent and deletes the toggle; the returned pointer and the one in
    // toggles_ do not own it.
    auto* toggle = new ModifierToggleButton(symbol, accessibleName, this);
    // A toggle added after the opacity was set must start with the row's current value, since
    // setDrawingOpacity reaches only the toggles present at the time.
    toggle->setDrawingOpacity(opacity_);
    layout_->addWidget(toggle);
    toggles_.push_back(toggle);
    return toggle;
}

void ModifierToggleRow::setDrawingOpacity(double opacity) {
    opacity_ = opacity;
    for (auto* toggle : toggles_) {
        toggle->setDrawingOpacity(opacity);
    }
    update();
}

void ModifierToggleRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(opacity_);
    painter.setRenderHint(QPainter::Antialiasing);
    fillShortcutRoundedRect(painter, QRectF(rect()), 7, shortcutPalette(*this).quaternaryFill);
}

} // namespace KeyboardShortcuts
