#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRgb>

#include <initializer_list>
#include <optional>

namespace Workspace::RestoreOverlayPainting {

// Full-card layers laid by a pixel loop straight into the painter's picture, where it draws into a
// premultiplied picture through Qt's raster engine, scaled by a whole number and moved by whole pixels,
// clipped to rectangles at most. The loop writes the very pixels the engine's own draw would; the engine
// would hand the card's rows to its thread pool and back, which costs more than the blending. Each returns
// false, with nothing drawn, where the painter is not so or not in the mode it names: the caller then draws
// through the painter as usual.

// `colour` (premultiplied) over `rect` in the painter's whole points, source-over at full opacity, as a draw
// of a picture of that one colour over `rect` lays it.
bool layColourOver(QPainter& painter, const QRect& rect, QRgb colour);

// Pictures of one size (premultiplied, one pixel a point, drawn without smooth sampling) added at the
// painter's origin one after the other, each as `painter.setOpacity(opacity); painter.drawImage(QPointF(),
// *picture)` adds it in plus mode.
struct AddedPicture {
    const QImage* picture = nullptr;
    double opacity = 1;
};
bool addPictures(QPainter& painter, std::initializer_list<AddedPicture> pictures);

// The one colour of every pixel of `picture` (32 bits a pixel), if it has only one.
std::optional<QRgb> uniformColour(const QImage& picture);

} // namespace Workspace::RestoreOverlayPainting
