#pragma once

#include <QImage>
#include <QPainter>
#include <QRgb>
#include <QSize>

#include <initializer_list>
#include <optional>

namespace Workspace::RestoreOverlayPainting {

// A view's layers laid by a pixel loop straight into the painter's picture, where it draws into a
// premultiplied picture through Qt's raster engine, scaled by a whole number and moved by whole pixels,
// clipped to rectangles at most: the loop writes the very pixels the engine's own draws would, in one pass.
// The engine would hand each full card's rows to its thread pool and back, which costs more than the
// blending.
//
// Over the painter's (0, 0, `size`): `colour` (premultiplied) if any, as a fresh painter lays a picture of
// that one colour over the view; then each picture (premultiplied, one pixel a point, `size`) one after the
// other, as `painter.setCompositionMode(QPainter::CompositionMode_Plus); painter.setOpacity(opacity);
// painter.drawImage(QPointF(), *picture)` adds it without smooth sampling. False, with nothing drawn, where
// the painter is not so: the caller then draws through the painter as usual.
struct AddedPicture {
    const QImage* picture = nullptr;
    double opacity = 1;
};
bool layLayers(QPainter& painter, QSize size, std::optional<QRgb> colour,
               std::initializer_list<AddedPicture> pictures);

// The one colour of every pixel of `picture` (32 bits a pixel), if it has only one.
std::optional<QRgb> uniformColour(const QImage& picture);

} // namespace Workspace::RestoreOverlayPainting
