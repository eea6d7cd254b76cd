#include "Platform/SwiftUI/Views/OffscreenLayerImage.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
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

// `count` pixels, each written twice in a row to `out`.
void repeatEachPixel(const std::uint32_t* pixels, int count, std::uint32_t* out) {
    using Words = std::uint32_t __attribute__((vector_size(16)));
    using Lanes = std::int32_t __attribute__((vector_size(16)));
    int index = 0;
    for (; index + 4 <= count; index += 4, out += 8) {
        Words four;
        std::memcpy(&four, pixels + index, sizeof four);
        const Words low = __builtin_shuffle(four, Lanes{0, 0, 1, 1});
        const Words high = __builtin_shuffle(four, Lanes{2, 2, 3, 3});
        std::memcpy(out, &low, sizeof low);
        std::memcpy(out + 4, &high, sizeof high);
    }
    for (; index < count; ++index, out += 2) {
        out[0] = out[1] = pixels[index];
    }
}

// When `painter` lays a layer at `scale` on whole pixels of its device, one or two of them to a layer pixel
// (scaled by `scale` or twice it, moved by whole pixels, laid source over, opaque, not smoothed, on a picture
// of premultiplied ARGB pixels as a window's is), sets it to draw in the device's pixels, moved by the same
// whole pixels, and returns how many device pixels a layer pixel takes along each side; otherwise 0, the
// painter as it was. The engine's scaling blend takes the nearest layer pixel for each device pixel, which at
// those factors is each pixel repeated: laid at the device's size, the same pixels go through its plain
// blend, which costs a fraction of the scaling one.
int drawInDevicePixels(QPainter& painter, double scale) {
    // Within a widget's paint event `painter.device()` is the widget; the engine draws into the picture.
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!target || target->devType() != QInternal::Image ||
        static_cast<const QImage*>(target)->format() != QImage::Format_ARGB32_Premultiplied) {
        return 0;
    }
    const QTransform device = painter.deviceTransform();
    if (device.type() > QTransform::TxScale || device.m11() != device.m22() ||
        device.dx() != std::floor(device.dx()) || device.dy() != std::floor(device.dy()) ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1 ||
        painter.testRenderHint(QPainter::SmoothPixmapTransform)) {
        return 0;
    }
    const int factor = device.m11() == scale ? 1 : device.m11() == 2 * scale ? 2 : 0;
    if (factor == 0) {
        return 0;
    }
    const QTransform world = painter.worldTransform();
    // What the painter adds to its world transform (the device's own ratio), taken away again.
    const QTransform added = world.inverted() * device;
    const QTransform wanted = QTransform::fromTranslate(device.dx(), device.dy());
    painter.save();
    painter.setWorldTransform(wanted * added.inverted());
    if (painter.deviceTransform() != wanted) {
        painter.restore();
        return 0;
    }
    return factor;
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
    // The same, each pixel repeated, where the painter lays a layer pixel on two device pixels a side.
    thread_local std::vector<std::uint32_t> repeatedPixels;
    auto pixels = layer.pixels();
    // The rows asked for, as the layer holds them (a band of a taller picture holds some of its rows).
    const int firstRow = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(rows.first) - layer.rowOffset(), 0, layer.height()));
    const int endRow = static_cast<int>(
        std::clamp<long long>(static_cast<long long>(rows.end) - layer.rowOffset(), 0, layer.height()));
    // Where the painter lays the layer's pixels one to one on its picture's, source over at full opacity, each run's
    // rows go straight into the picture: converted a row at a time and blended as the engine blends, with no image
    // per run, no pass to find the clear parts and no hand-over to the engine.
    std::optional<CoreGraphicsBridge::PainterPixels> direct;
    if (painter.compositionMode() == QPainter::CompositionMode_SourceOver && painter.opacity() == 1) {
        direct = CoreGraphicsBridge::painterPixels(painter);
        if (direct && direct->scale != scale) {
            direct.reset();
        }
    }
    const int devicePixels = direct ? 0 : drawInDevicePixels(painter, scale);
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
            if (direct) {
                const QPoint shift = direct->origin + QPoint(0, layer.rowOffset());
                runPixels.resize(std::max(runPixels.size(), static_cast<std::size_t>(area.width())));
                for (const QRect& part : direct->clip & area.translated(shift)) {
                    for (int y = part.top(); y <= part.bottom(); ++y) {
                        const auto from = static_cast<std::size_t>(y - shift.y()) * layer.width() +
                                          static_cast<std::size_t>(part.left() - shift.x());
                        OffscreenLayer::storeEightBitARGBRow(pixels.data() + from * 4, part.width(), runPixels.data());
                        CoreGraphicsBridge::layPixelsOver(runPixels.data(), direct->row(y) + part.left(), part.width());
                    }
                }
                tileColumn = runEnd;
                continue;
            }
            const auto count = static_cast<std::size_t>(area.width()) * area.height();
            runPixels.resize(std::max(runPixels.size(), count));
            for (int row = 0; row < area.height(); ++row) {
                OffscreenLayer::storeEightBitARGBRow(
                    pixels.data() +
                        (static_cast<std::size_t>(area.top() + row) * layer.width() + area.left()) * 4,
                    area.width(), runPixels.data() + static_cast<std::size_t>(row) * area.width());
            }
            if (devicePixels == 0) {
                QImage image(reinterpret_cast<const uchar*>(runPixels.data()), area.width(), area.height(),
                             static_cast<qsizetype>(area.width()) * 4, QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(scale);
                painter.drawImage(QRectF(area.left() / scale, (area.top() + layer.rowOffset()) / scale,
                                         area.width() / scale, area.height() / scale),
                                  image);
                tileColumn = runEnd;
                continue;
            }
            // Laid by the plain blend, a clear pixel leaves what is under it as it was: tiles whose light is
            // too faint to show in 8 bits are passed over, and the rest go as runs of their own.
            auto shows = [&](int from, int to) {
                for (int row = 0; row < area.height(); ++row) {
                    const std::uint32_t* line =
                        runPixels.data() + static_cast<std::size_t>(row) * area.width();
                    if (!CoreGraphicsBridge::pixelsClear(line + from, to - from)) {
                        return true;
                    }
                }
                return false;
            };
            for (int from = 0; from < area.width();) {
                if (!shows(from, std::min(from + tile, area.width()))) {
                    from += tile;
                    continue;
                }
                int to = std::min(from + tile, area.width());
                while (to < area.width() && shows(to, std::min(to + tile, area.width()))) {
                    to = std::min(to + tile, area.width());
                }
                const QPoint at(area.left() + from, area.top() + layer.rowOffset());
                if (devicePixels == 1) {
                    const QImage image(reinterpret_cast<const uchar*>(runPixels.data() + from), to - from,
                                       area.height(), static_cast<qsizetype>(area.width()) * 4,
                                       QImage::Format_ARGB32_Premultiplied);
                    painter.drawImage(at, image);
                } else {
                    // Two device pixels to a layer pixel: each pixel twice along its row, each row twice.
                    const auto width = static_cast<std::size_t>(to - from) * 2;
                    repeatedPixels.resize(std::max(repeatedPixels.size(), width * area.height() * 2));
                    for (int row = 0; row < area.height(); ++row) {
                        std::uint32_t* out =
                            repeatedPixels.data() + static_cast<std::size_t>(row) * 2 * width;
                        repeatEachPixel(runPixels.data() + static_cast<std::size_t>(row) * area.width() +
                                            from,
                                        to - from, out);
                        std::copy(out, out + width, out + width);
                    }
                    const QImage image(reinterpret_cast<const uchar*>(repeatedPixels.data()),
                                       static_cast<int>(width), area.height() * 2,
                                       static_cast<qsizetype>(width) * 4,
                                       QImage::Format_ARGB32_Premultiplied);
                    painter.drawImage(at * 2, image);
                }
                from = to;
            }
            tileColumn = runEnd;
        }
    }
    if (devicePixels > 0) {
        painter.restore();
    }
}

} // namespace SwiftUI
