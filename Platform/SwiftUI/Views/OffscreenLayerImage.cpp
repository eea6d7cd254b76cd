#include "Platform/SwiftUI/Views/OffscreenLayerImage.hpp"

#include <QPainter>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace SwiftUI {

namespace {

// The pixels of `area` (pixels of the layer) as an image of its size.
QImage layerPixelsImage(const OffscreenLayer& layer, const QRect& area) {
    QImage image(area.size(), QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(layer.scale());
    auto pixels = layer.pixels();
    for (int row = 0; row < area.height(); ++row) {
        const float* in =
            pixels.data() + (static_cast<std::size_t>(area.top() + row) * layer.width() + area.left()) * 4;
        auto* out = image.scanLine(row);
        for (int column = 0; column < area.width(); ++column, in += 4, out += 4) {
            // Most of a beam's canvas holds no light (a value that is not a number fails the test too).
            if (in[3] > 0) {
                OffscreenLayer::storeEightBitPixel(in, out);
            }
        }
    }
    return image;
}

} // namespace

QImage qImage(const OffscreenLayer& layer) {
    if (layer.isEmpty()) {
        return {};
    }
    return layerPixelsImage(layer, QRect(0, 0, layer.width(), layer.height()));
}

void drawLitTiles(QPainter& painter, const OffscreenLayer& layer, OffscreenLayer::Rows rows) {
    const auto& tiles = layer.litTiles();
    constexpr int tile = LitTiles::tileSize;
    double scale = layer.scale();
    // Each run's 8-bit pixels, in the painter's own format, in memory kept from run to run and frame to frame: a
    // fresh image per run cost more in clearing and first touches than the conversion itself.
    thread_local std::vector<std::uint32_t> runPixels;
    auto pixels = layer.pixels();
    // The rows asked for, as the layer holds them (a band of a taller picture holds some of its rows).
    const int firstRow = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(rows.first) - layer.rowOffset(), 0, layer.height()));
    const int endRow = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(rows.end) - layer.rowOffset(), 0, layer.height()));
    for (int tileRow = firstRow / tile; tileRow * tile < endRow; ++tileRow) {
        for (int tileColumn = 0; tileColumn < tiles.columns();) {
            if (!tiles.isLit(tileColumn, tileRow)) {
                ++tileColumn;
                continue;
            }
            // A run of lit tiles along the row goes over as one image.
            int runEnd = tileColumn + 1;
            while (runEnd < tiles.columns() && tiles.isLit(runEnd, tileRow)) {
                ++runEnd;
            }
            const int top = std::max(tileRow * tile, firstRow);
            QRect area(tileColumn * tile, top, std::min(runEnd * tile, layer.width()) - tileColumn * tile,
                       std::min((tileRow + 1) * tile, endRow) - top);
            runPixels.resize(std::max(runPixels.size(), static_cast<std::size_t>(area.width()) * area.height()));
            for (int row = 0; row < area.height(); ++row) {
                OffscreenLayer::storeEightBitARGBRow(
                    pixels.data() + (static_cast<std::size_t>(area.top() + row) * layer.width() + area.left()) * 4,
                    area.width(), runPixels.data() + static_cast<std::size_t>(row) * area.width());
            }
            QImage image(reinterpret_cast<const uchar*>(runPixels.data()), area.width(), area.height(),
                         static_cast<qsizetype>(area.width()) * 4, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(scale);
            painter.drawImage(QRectF(area.left() / scale, (area.top() + layer.rowOffset()) / scale,
                                     area.width() / scale, area.height() / scale),
                              image);
            tileColumn = runEnd;
        }
    }
}

} // namespace SwiftUI
