/*
 * Holds the painting shared by the stash views: a dashed pen, text palette colours, a one-row
 * button label and a rounded field background. Theme colours are resolved to Qt colours for a
 * given scheme at the moment of use. StashButtonLabel measures its parts in width() and paint()
 * starts from that measurement, so both must treat spacing and missing parts alike. The background
 * widget looks up its scheme while painting, whereas the free functions are handed one and must be
 * called again when it changes.
 */
#include "Workspace/StashViews/StashViewPainting.hpp"

#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/Stash/StashTheme.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Workspace {

QPen stashDashedBorderPen(SwiftUI::ColorScheme scheme) {
    const auto& style = StashTheme::dashedBorderStyle();
    QPen pen(SFSymbols::symbolQColor(StashTheme::accentStroke(scheme), scheme), style.lineWidth);
    // Flat caps keep dashes at their stated length; round or square caps would extend both ends
    // into the gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(style.miterLimit);
    // Qt counts the dash in pen widths.
    QList<qreal> dash;
    for (double length : style.dash) {
        // With a line width of 2, a dash of 6 points is stored as 3. The width must not be zero,
        // and the offset below needs the same division to stay in step.
        dash.append(length / style.lineWidth);
    }
    pen.setDashPattern(dash);
    pen.setDashOffset(style.dashPhase / style.lineWidth);
    return pen;
}

void applyStashTextColors(QWidget& view, SwiftUI::ColorScheme scheme) {
    const QColor primary = SFSymbols::symbolQColor(SwiftUI::Color::primary(), scheme);
    // Starts from the view's present palette, so the roles not set here keep their colours.
    QPalette palette = view.palette();
    palette.setColor(QPalette::WindowText, primary);
    palette.setColor(QPalette::Text, primary);
    view.setPalette(palette);
}

// MARK: - StashButtonLabel

namespace {

double stashSymbolWidth(const QPixmap& symbol) { return symbol.isNull() ? 0 : symbol.deviceIndependentSize().width(); }

} // namespace

// Adds up the parts that have a width and puts one gap between neighbours. A symbol 12 wide and a
// text 50 wide give 12 + 50 + 4 = 66 at the default spacing; a lone part gets no gap, and an empty
// label is 0 wide.
double StashButtonLabel::width() const {
    double total = 0;
    int parts = 0;
    for (double part : {stashSymbolWidth(symbol), text.isEmpty() ? 0.0 : QFontMetricsF(font).horizontalAdvance(text),
                        trailingText.isEmpty() ? 0.0 : QFontMetricsF(trailingFont).horizontalAdvance(trailingText)}) {
        if (part > 0) {
            total += part;
            ++parts;
        }
    }
    return total + spacing * std::max(0, parts - 1);
}

void StashButtonLabel::paint(QPainter& painter, const QRectF& bounds, const QColor& color) const {
    painter.save();
    // Half the total width left of the centre: a label of 66 in bounds from 0 to 84 starts at 42 -
    // 33 = 9. Each part drawn then moves x past itself and one gap.
    double x = bounds.center().x() - width() / 2;
    auto advance = [&](double partWidth) { x += partWidth + spacing; };
    if (!symbol.isNull()) {
        const QSizeF size = symbol.deviceIndependentSize();
        painter.drawPixmap(QPointF(x, bounds.center().y() - size.height() / 2), symbol);
        advance(size.width());
    }
    painter.setPen(color);
    if (!text.isEmpty()) {
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
        painter.setFont(font);
        // The extra point is slack against cutting off the last glyph; x advances by the measured
        // width, so the slack doesn't shift the next part.
        painter.drawText(QRectF(x, bounds.top(), textWidth + 1, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
        advance(textWidth);
    }
    if (!trailingText.isEmpty()) {
        const double trailingWidth = QFontMetricsF(trailingFont).horizontalAdvance(trailingText);
        painter.setFont(trailingFont);
        // Multiplied, not replaced, so a caller's dimming carries through: 0.5 on the painter and
        // 0.6 here give 0.3. This part comes last, and restore() puts the old opacity back.
        painter.setOpacity(painter.opacity() * trailingOpacity);
        painter.drawText(QRectF(x, bounds.top(), trailingWidth + 1, bounds.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, trailingText);
    }
    painter.restore();
}

// MARK: - StashFieldBackground

StashFieldBackground::StashFieldBackground(SwiftUI::Color fill, double darkOpacity, double lightOpacity,
                                           double borderOpacity, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), darkOpacity_(darkOpacity), lightOpacity_(lightOpacity),
      borderOpacity_(borderOpacity) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void StashFieldBackground::paintEvent(QPaintEvent*) {
    const auto scheme = SwiftUI::environment(*this).colorScheme;
    const bool dark = scheme == SwiftUI::ColorScheme::dark;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, SFSymbols::symbolQColor(StashTheme::withOpacity(fill_, dark ? darkOpacity_ : lightOpacity_),
                                                    scheme));
    // The border stays inside the shape.
    painter.setPen(
        QPen(SFSymbols::symbolQColor(StashTheme::withOpacity(SwiftUI::Color::primary(), borderOpacity_), scheme), 1));
    QPainterPath border;
    // Inset by half the 1-point pen so the stroke isn't clipped at the widget's edge; the radius
    // shrinks by the same half, from 8 to 7.5, to keep the curves parallel.
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7.5, 7.5);
    painter.drawPath(border);
}

} // namespace Workspace
