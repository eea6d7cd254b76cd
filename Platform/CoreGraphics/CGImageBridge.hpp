#pragma once

// The pixels of images, bitmap contexts and the pictures painters draw into, drawn and converted with QtGui: for
// the platform's own drawing and for views that work on pixels themselves.

#include "Platform/CoreGraphics/Types/CGImage.hpp"

#include <QImage>
#include <QPoint>
#include <QRegion>

#include <cstddef>
#include <cstdint>
#include <optional>

class QPainter;

namespace CoreGraphicsBridge {

// Larger buffers than this are refused, as an allocation the simulated Mac cannot make.
inline constexpr std::size_t maximumBufferBytes = std::size_t{1} << 30;

// The Qt format that stores 8-bit pixels exactly as this layout does; nothing when none does.
std::optional<QImage::Format> qImageFormat(std::size_t bitsPerPixel, CGBitmapInfo bitmapInfo);

// The image's pixels. It reads the image's bytes in place (valid while the image lives), except with a decode
// array, which is applied to a copy. Null when the image has no pixels or a layout Qt cannot read.
QImage qImage(const CGImage& image);

// An image of the Qt image's pixels in the layout named (32 bits per pixel, or 24 without alpha), rows packed.
// Null when the layout is not one Qt can write.
CGImageRef makeImage(const QImage& image, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo,
                     std::size_t bitsPerPixel = 32);

// A clear picture of `size` in a 32-bit `format`, its pixels from `allocateZeroedPixels`: a large one costs little
// to make, and nothing where nothing is drawn. Null for an empty size or another depth.
QImage zeroedImage(QSize size, QImage::Format format);

// Whether all `count` 32-bit pixels from `row` are zero, as every pixel of a clear premultiplied picture is.
bool pixelsClear(const std::uint32_t* row, int count);

// The picture a raster painter draws into, as a pixel loop may write it.
struct PainterPixels {
    QImage* picture = nullptr;
    int scale = 1;
    // The device pixel of the painter's (0, 0).
    QPoint origin;
    // The device pixels the painter may change.
    QRegion clip;

    std::uint32_t* row(int y) const {
        // Not `scanLine`, which would detach the picture from the engine that paints into it.
        return reinterpret_cast<std::uint32_t*>(const_cast<uchar*>(picture->constBits()) +
                                                y * picture->bytesPerLine());
    }
};

// The painter's picture, when it is premultiplied ARGB drawn by the raster engine at a whole number of pixels a
// point from a whole pixel, clipped (if at all) to whole points; otherwise nothing.
std::optional<PainterPixels> painterPixels(const QPainter& painter);

// `count` premultiplied 8-bit pixels from `source` laid source over those from `target`, with the raster engine's
// arithmetic: the pixels its plain blend gives.
void layPixelsOver(const std::uint32_t* source, std::uint32_t* target, int count);

} // namespace CoreGraphicsBridge
