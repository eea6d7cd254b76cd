#pragma once

#include "Platform/SwiftUI/OffscreenLayer.hpp"

#include <QImage>

namespace SwiftUI {

// The layer's pixels as an 8-bit premultiplied image of its pixel size, its device pixel ratio the layer's scale,
// ready to be drawn over a widget. Pixels without light are passed over; a value that is not a number draws as 0.
QImage qImage(const OffscreenLayer& layer);

} // namespace SwiftUI
