#include "Workspace/StashViews/StashViewPainting.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/Stash/StashTheme.hpp"

namespace Workspace {

QPen stashDashedBorderPen(SwiftUI::ColorScheme scheme) {
    const auto& style = StashTheme::dashedBorderStyle();
    QPen pen(SFSymbols::symbolQColor(StashTheme::accentStroke(scheme), scheme), style.lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(style.miterLimit);
    // Qt counts the dash in pen widths.
    QList<qreal> dash;
    for (double length : style.dash) {
        dash.append(length / style.lineWidth);
    }
    pen.setDashPattern(dash);
    pen.setDashOffset(style.dashPhase / style.lineWidth);
    return pen;
}

void applyStashTextColors(QWidget& view, SwiftUI::ColorScheme scheme) {
    const QColor primary = SFSymbols::symbolQColor(SwiftUI::Color::primary(), scheme);
    QPalette palette = view.palette();
    palette.setColor(QPalette::WindowText, primary);
    palette.setColor(QPalette::Text, primary);
    view.setPalette(palette);
}

} // namespace Workspace
