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

} // namespace Workspace
