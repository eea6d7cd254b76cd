#include "Platform/SwiftUI/Views/Shapes.hpp"

#include "Platform/AppKit/Views/CALayerPainter.hpp"

#include <algorithm>

namespace SwiftUI {

QPainterPath roundedRectanglePath(const QRectF& rect, double cornerRadius, RoundedCornerStyle style) {
    return CARoundedRectPath(rect, cornerRadius, style == RoundedCornerStyle::continuous);
}

QPainterPath capsulePath(const QRectF& rect, RoundedCornerStyle style) {
    return roundedRectanglePath(rect, std::min(rect.width(), rect.height()) / 2, style);
}

} // namespace SwiftUI
