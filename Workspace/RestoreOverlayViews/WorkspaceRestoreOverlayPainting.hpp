#pragma once

#include "Platform/AppKit/NSImage.hpp"
#include "Platform/SwiftUI/Color.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSizeF>

#include <memory>

namespace Workspace::RestoreOverlayPainting {

// An sRGB colour of the overlay as Qt draws it, at an extra opacity.
QColor overlayQColor(const SwiftUI::Color& color, double opacity = 1);
QColor overlayQColor(double red, double green, double blue, double opacity);
// An image as pixels of `size` points at two pixels a point; null for no image.
QImage overlayPicture(const std::shared_ptr<NSImage>& image, QSizeF size);

// A picture drawn stretched over a whole view each frame (`painter.drawImage(QRectF(QPointF(), size), picture)`),
// kept once stretched at the painter's device resolution: on later frames the stretched pixels are only laid
// down, with the painter's composition mode and opacity, as the stretched draw would lay them. A painter that is
// not merely moved by whole device pixels, or a new picture, size or resolution, draws through the source picture
// again.
class StretchedPicture {
public:
    // Lays `picture` stretched over `size` points at the painter's origin, with the painter's render hints.
    void draw(QPainter& painter, const QImage& picture, QSize size);
    // Gives back the stretched pixels once their picture is gone.
    void reset() { stretched_ = QImage(); }

private:
    QImage stretched_;
    qint64 sourceKey_ = 0;
    bool smooth_ = false;
};

} // namespace Workspace::RestoreOverlayPainting
