#pragma once

#include <QPainterPath>
#include <QRectF>

namespace SwiftUI {

// How a shape turns its corners: quarter circles, or the continuous curve the system's own shapes use.
enum class RoundedCornerStyle { circular, continuous };

// `RoundedRectangle(cornerRadius:style:)` filling `rect`; the radius is at most half the shorter side.
QPainterPath roundedRectanglePath(const QRectF& rect, double cornerRadius, RoundedCornerStyle style);
// `Capsule(style:)` filling `rect`: ends of half the shorter side.
QPainterPath capsulePath(const QRectF& rect, RoundedCornerStyle style);

} // namespace SwiftUI
