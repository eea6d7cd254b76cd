/*
 * Shows a note as a quoted block, wrapped to the width the widget is given. The height reported to
 * the layout and the painting both rest on the same line-breaking routine, so they agree on the
 * number of lines at a given width. The lines are not cached but worked out again for each query
 * and paint.
 */
#include "Workspace/StashViews/StashNotePreviewBlock.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/Stash/StashTheme.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace Workspace {

// A limit below one is raised to one, because layoutLines() cuts the note only when the line count
// meets the limit exactly; zero would never match.
StashNotePreviewBlock::StashNotePreviewBlock(std::string note, int lineLimit, QWidget* parent)
    : QWidget(parent), note_(std::move(note)), lineLimit_(std::max(lineLimit, 1)) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TranslucentBackground);
}

void StashNotePreviewBlock::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (scheme != colorScheme_) {
        colorScheme_ = scheme;
        update();
    }
}

QFont StashNotePreviewBlock::noteFont() const {
    QFont font = this->font();
    font.setPixelSize(static_cast<int>(fontSize));
    font.setWeight(QFont::Normal);
    return font;
}

QStringList StashNotePreviewBlock::layoutLines(int width) const {
    // At a width of 200 the text gets 200 - 14 - 2 - 6 = 178. The floor of 1 keeps the line width
    // positive in a very narrow widget.
    const double textWidth = std::max(1.0, width - 2 * horizontalPadding - barWidth - spacing);
    const QString text = QString::fromStdString(note_);
    QTextLayout layout(text, noteFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        // With a limit of 3 and two lines stored, 2 + 1 matches and this is the last. Line feeds
        // in the rest become spaces, as it is drawn as one line.
        if (lines.size() + 1 == lineLimit_) {
            // The last allowed line: the rest of the note, cut with an ellipsis when it does not fit.
            const QString rest = text.mid(line.textStart()).replace(QLatin1Char('\n'), QLatin1Char(' '));
            lines.append(QFontMetricsF(noteFont()).elidedText(rest, Qt::ElideRight, textWidth));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    // At least one line is returned, so the block's height includes one even without text.
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    return lines;
}

int StashNotePreviewBlock::heightForWidth(int width) const {
    const double lineHeight = QFontMetricsF(noteFont()).lineSpacing();
    // Rounded up so that a fractional spacing cuts nothing off: three lines of 13.5 plus 10 of
    // padding make 50.5, hence 51.
    return static_cast<int>(std::ceil(layoutLines(width).size() * lineHeight + 2 * verticalPadding));
}

QSize StashNotePreviewBlock::sizeHint() const {
    const int width = std::max(this->width(), 200);
    return {width, heightForWidth(width)};
}

QSize StashNotePreviewBlock::minimumSizeHint() const { return {0, heightForWidth(std::max(width(), 1))}; }

void StashNotePreviewBlock::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // noteFont() fixes size and weight but takes the family from the widget, so a new font can
    // change the wrapping and the height.
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

void StashNotePreviewBlock::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(background, SFSymbols::symbolQColor(StashTheme::notePreviewFill(colorScheme_), colorScheme_));

    const QFontMetricsF metrics(noteFont());
    const QStringList lines = shownLines();
    const double textHeight = lines.size() * metrics.lineSpacing();
    // The bar runs beside the text with a point of space above and below.
    QPainterPath bar;
    bar.addRoundedRect(QRectF(horizontalPadding, verticalPadding + 1, barWidth, std::max(0.0, textHeight - 2)), 1, 1);
    painter.fillPath(bar, SFSymbols::symbolQColor(StashTheme::accent(colorScheme_), colorScheme_));

    auto textColor = SFSymbols::symbolQColor(SwiftUI::Color::primary(), colorScheme_);
    textColor.setAlphaF(textColor.alphaF() * 0.9f);
    painter.setPen(textColor);
    painter.setFont(noteFont());
    const double left = horizontalPadding + barWidth + spacing;
    // drawText() places the baseline at the point, so the first line starts one ascent below the
    // padding.
    double baseline = verticalPadding + metrics.ascent();
    for (const auto& line : lines) {
        painter.drawText(QPointF(left, baseline), line);
        baseline += metrics.lineSpacing();
    }
}

} // namespace Workspace
