#pragma once

#include "Platform/SwiftUI/OffscreenLayer.hpp"

#include <QImage>

class QPainter;

namespace SwiftUI {

// The layer's pixels as an 8-bit premultiplied image of its pixel size, its device pixel ratio the layer's scale,
// ready to be drawn over a widget. Pixels without light are passed over; a value that is not a number draws as 0.
QImage qImage(const OffscreenLayer& layer);

// Lays the layer's lit tiles (`OffscreenLayer::litTiles`) over what `painter` holds, the top-left corner of
// the layer's picture at the painter's origin and its points the painter's. Tiles that hold nothing cost
// nothing. Only the rows of `rows` (the picture's) are laid, so a layer drawn band by band can be shown band
// by band.
void drawLitTiles(QPainter& painter, const OffscreenLayer& layer, OffscreenLayer::Rows rows = {});

} // namespace SwiftUI
