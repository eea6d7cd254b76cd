#include "Platform/SwiftUI/Views/OffscreenLayerImage.hpp"

#include <cstddef>

namespace SwiftUI {

QImage qImage(const OffscreenLayer& layer) {
    if (layer.isEmpty()) {
        return {};
    }
    QImage image(layer.width(), layer.height(), QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(layer.scale());
    auto pixels = layer.pixels();
    for (int row = 0; row < layer.height(); ++row) {
        const float* in = pixels.data() + static_cast<std::size_t>(row) * layer.width() * 4;
        auto* out = image.scanLine(row);
        for (int column = 0; column < layer.width(); ++column, in += 4, out += 4) {
            // Most of a beam's canvas holds no light (a value that is not a number fails the test too).
            if (in[3] > 0) {
                OffscreenLayer::storeEightBitPixel(in, out);
            }
        }
    }
    return image;
}

} // namespace SwiftUI
