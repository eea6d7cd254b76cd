/*
 * Paints a rounded amber square with a system symbol centred in it. The widget's size is fixed at
 * construction from the given side, and a change of scheme only asks for a repaint, since both
 * colours are resolved while painting.
 */
#include "Workspace/StashViews/StashIconBadge.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/Stash/StashTheme.hpp"

#include <QPainter>
#include <QPainterPath>

namespace Workspace {

StashIconBadge::StashIconBadge(std::string symbolName, double size, double cornerRadius, QWidget* parent)
    : QWidget(parent), symbolName_(std::move(symbolName)), size_(size), cornerRadius_(cornerRadius) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

void StashIconBadge::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (scheme != colorScheme_) {
        colorScheme_ = scheme;
        update();
    }
}

QSize StashIconBadge::sizeHint() const {
    // Only the widget's size is rounded; painting uses the exact side.
    const int side = qRound(size_);
    return {side, side};
}

void StashIconBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, size_, size_), cornerRadius_, cornerRadius_);
    painter.fillPath(square, SFSymbols::symbolQColor(StashTheme::amber(), colorScheme_));

    // The symbol fits the square inset by a fifth of the side, its aspect kept.
    const double inset = size_ * 0.2;
    // A side of 22 gives an inset of 4.4 and a box of 22 - 8.8 = 13.2.
    const double box = size_ - 2 * inset;
    const auto image = SwiftUI::Image::systemName(symbolName_).resizable().foregroundStyle(
        {StashTheme::badgeSymbolColor(colorScheme_)});
    const QImage symbol = SFSymbols::symbolQImage(image, colorScheme_, box, devicePixelRatioF() * 2);
    if (symbol.isNull()) {
        return;
    }
    QSizeF drawn = symbol.deviceIndependentSize();
    drawn.scale(box, box, Qt::KeepAspectRatio);
    // Splits the space left over evenly: in that box a symbol 13.2 wide and 6.6 high starts at x
    // 4.4 and y 4.4 + 3.3 = 7.7.
    const QRectF target(inset + (box - drawn.width()) / 2, inset + (box - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, symbol);
}

} // namespace Workspace
