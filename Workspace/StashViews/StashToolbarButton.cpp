/*
 * Draws a compact toolbar button by hand and sizes it to its own label. Scheme, enabled, hover and
 * pressed state meet in currentAppearance(), whose result supplies the colours and opacity for
 * painting. The same label builder serves sizeHint() and paintEvent(), so the measured width and
 * the drawn content agree. Qt repaints by itself when the button is pressed or its enabled state
 * changes; hover, scheme and symbol changes request their repaint here.
 */
#include "Workspace/StashViews/StashToolbarButton.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Workspace {

namespace {

QPainterPath stashToolbarButtonShape(const QRectF& bounds) {
    QPainterPath shape;
    shape.addRoundedRect(bounds, StashToolbarButtonStyle::cornerRadius, StashToolbarButtonStyle::cornerRadius);
    return shape;
}

} // namespace

StashToolbarButton::StashToolbarButton(const QString& title, StashToolbarButtonStyle::Variant variant,
                                       QWidget* parent)
    : QAbstractButton(parent), style_{variant} {
    setText(title);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StashToolbarButton::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (scheme != colorScheme_) {
        colorScheme_ = scheme;
        update();
    }
}

StashToolbarButtonStyle::Appearance StashToolbarButton::currentAppearance() const {
    return style_.appearance(colorScheme_, isEnabled(), isHovered_, isDown());
}

QFont StashToolbarButton::labelFont() const {
    QFont font = this->font();
    // QFont takes whole pixels, so a fractional style size is cut down, not rounded.
    font.setPixelSize(static_cast<int>(StashToolbarButtonStyle::fontSize));
    font.setWeight(QFont::Medium);
    return font;
}

void StashToolbarButton::setSymbolName(std::string name) {
    symbolName_ = std::move(name);
    // The symbol changes the label's width, so the layout must ask for sizeHint() again; a repaint
    // alone would keep the old size.
    updateGeometry();
    update();
}

StashButtonLabel StashToolbarButton::label(const StashToolbarButtonStyle::Appearance& appearance) const {
    StashButtonLabel label;
    // Without a name the pixmap stays null, and the label then reserves neither symbol width nor
    // spacing.
    if (!symbolName_.empty()) {
        label.symbol = SFSymbols::symbolPixmap(symbolName_, colorScheme_, 11, appearance.foreground,
                                               SwiftUI::FontWeight::semibold);
    }
    label.text = text();
    label.font = labelFont();
    return label;
}

QSize StashToolbarButton::sizeHint() const {
    const double labelWidth = label(currentAppearance()).width();
    // Rounded up so the text keeps its full width: a label of 66.2 with 9 on both sides needs 84.2
    // and gets 85.
    return {static_cast<int>(std::ceil(labelWidth + 2 * StashToolbarButtonStyle::horizontalPadding)),
            static_cast<int>(StashToolbarButtonStyle::height)};
}

void StashToolbarButton::setHovered(bool hovered) {
    if (hovered != isHovered_) {
        isHovered_ = hovered;
        update();
    }
}

void StashToolbarButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void StashToolbarButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

bool StashToolbarButton::hitButton(const QPoint& position) const {
    // A press in the cut-off corners misses the button, though hover still covers the whole
    // rectangle because it follows enter and leave events.
    return stashToolbarButtonShape(QRectF(rect())).contains(QPointF(position));
}

void StashToolbarButton::paintEvent(QPaintEvent*) {
    const auto appearance = currentAppearance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so it dims fill, border and label alike.
    painter.setOpacity(appearance.opacity);
    const QRectF bounds(rect());
    painter.fillPath(stashToolbarButtonShape(bounds), SFSymbols::symbolQColor(appearance.fill, colorScheme_));
    // The border stays inside the shape.
    const double half = StashToolbarButtonStyle::borderWidth / 2;
    painter.setPen(QPen(SFSymbols::symbolQColor(appearance.border, colorScheme_), StashToolbarButtonStyle::borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(stashToolbarButtonShape(bounds.adjusted(half, half, -half, -half)));
    label(appearance).paint(painter, bounds, SFSymbols::symbolQColor(appearance.foreground, colorScheme_));
}

} // namespace Workspace
