#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include "Platform/CoreGraphics/CGPixelArithmetic.hpp"
#include "Platform/CoreGraphics/CGPixelMemory.hpp"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace CoreGraphicsBridge {

std::optional<QImage::Format> qImageFormat(std::size_t bitsPerPixel, CGBitmapInfo bitmapInfo) {
    auto alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
    auto order = bitmapInfo & kCGBitmapByteOrderMask;
    if (bitsPerPixel == 24) {
        if (alpha == kCGImageAlphaNone && order == kCGBitmapByteOrderDefault) {
            return QImage::Format_RGB888;
        }
        return std::nullopt;
    }
    if (bitsPerPixel != 32) {
        return std::nullopt;
    }
    // A 32-bit little-endian word with alpha first is B, G, R, A in memory: Qt's native 32-bit formats on this
    // (little-endian) machine. Alpha last in big-endian or default order is R, G, B, A in memory.
    if (order == kCGBitmapByteOrder32Little) {
        switch (alpha) {
        case kCGImageAlphaPremultipliedFirst:
            return QImage::Format_ARGB32_Premultiplied;
        case kCGImageAlphaFirst:
            return QImage::Format_ARGB32;
        case kCGImageAlphaNoneSkipFirst:
            return QImage::Format_RGB32;
        default:
            return std::nullopt;
        }
    }
    if (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Big) {
        switch (alpha) {
        case kCGImageAlphaPremultipliedLast:
            return QImage::Format_RGBA8888_Premultiplied;
        case kCGImageAlphaLast:
            return QImage::Format_RGBA8888;
        case kCGImageAlphaNoneSkipLast:
            return QImage::Format_RGBX8888;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

namespace {

// Maps each colour byte through the decode array's range for its component.
void applyDecode(QImage& image, const CGImage::Decode& decode) {
    image = image.convertToFormat(QImage::Format_RGBA8888);
    auto map = [&](std::uint8_t value, std::size_t component) {
        double low = decode[2 * component];
        double high = decode[2 * component + 1];
        double mapped = (low + (high - low) * (value / 255.0)) * 255.0;
        return static_cast<std::uint8_t>(std::clamp(std::lround(mapped), 0L, 255L));
    };
    for (int y = 0; y < image.height(); ++y) {
        auto* row = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            for (std::size_t component = 0; component < 3; ++component) {
                row[4 * x + component] = map(row[4 * x + component], component);
            }
        }
    }
}

} // namespace

QImage qImage(const CGImage& image) {
    auto format = qImageFormat(image.bitsPerPixel(), image.bitmapInfo());
    const auto& bytes = image.pixels();
    constexpr auto intMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (!format || bytes.empty() || image.width() > intMax || image.height() > intMax ||
        image.bitsPerComponent() != 8) {
        return QImage();
    }
    QImage view(bytes.data(), static_cast<int>(image.width()), static_cast<int>(image.height()),
                static_cast<qsizetype>(image.bytesPerRow()), *format);
    if (image.decode()) {
        applyDecode(view, *image.decode());
    }
    return view;
}

CGImageRef makeImage(const QImage& image, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo,
                     std::size_t bitsPerPixel) {
    auto format = qImageFormat(bitsPerPixel, bitmapInfo);
    if (!format || image.isNull()) {
        return nullptr;
    }
    QImage converted = image.format() == *format ? image : image.convertToFormat(*format);
    if (converted.isNull()) {
        return nullptr;
    }
    auto width = static_cast<std::size_t>(converted.width());
    auto height = static_cast<std::size_t>(converted.height());
    std::size_t rowBytes = width * bitsPerPixel / 8;
    std::vector<std::uint8_t> bytes(rowBytes * height);
    for (std::size_t y = 0; y < height; ++y) {
        std::memcpy(bytes.data() + y * rowBytes, converted.constScanLine(static_cast<int>(y)), rowBytes);
    }
    return CGImageCreate(width, height, 8, bitsPerPixel, rowBytes, space, bitmapInfo,
                         CGDataProviderCreateWithCFData(std::move(bytes)), nullptr, true, kCGRenderingIntentDefault);
}

QImage zeroedImage(QSize size, QImage::Format format) {
    if (size.isEmpty() || QImage::toPixelFormat(format).bitsPerPixel() != 32) {
        return {};
    }
    struct Block {
        void* data;
        std::size_t bytes;
    };
    const auto bytesPerLine = static_cast<std::size_t>(size.width()) * 4;
    const auto bytes = bytesPerLine * static_cast<std::size_t>(size.height());
    if (bytes > maximumBufferBytes) {
        return {};
    }
    auto* block = new Block{allocateZeroedPixels(bytes), bytes};
    return QImage(
        static_cast<uchar*>(block->data), size.width(), size.height(), static_cast<qsizetype>(bytesPerLine), format,
        [](void* info) {
            auto* block = static_cast<Block*>(info);
            freeZeroedPixels(block->data, block->bytes);
            delete block;
        },
        block);
}

namespace {

// The raster engine's source over of one premultiplied pixel: what lies below at the source's missing alpha.
inline std::uint32_t pixelOver(std::uint32_t source, std::uint32_t below) {
    if (source >= 0xff000000u) {
        return source;
    }
    if (source == 0) {
        return below;
    }
    return source + pixelsInterpolated(below, 255 - (source >> 24), 0, 0);
}

#if defined(__GNUC__) && defined(__x86_64__)
// Eight pixels a step. Eight clear pixels leave what is below unread, eight opaque ones replace it.
__attribute__((target("avx2"))) void layPixelsOverWide(const std::uint32_t* source, std::uint32_t* target,
                                                       int count) {
    const __m256i alphaMask = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    const __m256i full = _mm256_set1_epi16(255);
    const __m256i nothing = _mm256_setzero_si256();
    // Each pixel's alpha in both of its 16-bit halves.
    const __m256i alphas = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3, -1,
                                            7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    int done = 0;
    for (; done + 8 <= count; done += 8) {
        const __m256i laid = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + done));
        if (_mm256_testz_si256(laid, alphaMask)) {
            continue;
        }
        auto* at = reinterpret_cast<__m256i*>(target + done);
        if (_mm256_testc_si256(laid, alphaMask)) {
            _mm256_storeu_si256(at, laid);
            continue;
        }
        const __m256i missing = _mm256_sub_epi16(full, _mm256_shuffle_epi8(laid, alphas));
        const __m256i kept = pixelsInterpolatedWide(_mm256_loadu_si256(at), missing, nothing, nothing);
        _mm256_storeu_si256(at, _mm256_add_epi32(laid, kept));
    }
    for (; done < count; ++done) {
        target[done] = pixelOver(source[done], target[done]);
    }
}

// Thirty-two pixels a step where the processor has wide vectors.
__attribute__((target("avx2"))) bool pixelsClearWide(const std::uint32_t* row, int count) {
    __m256i any = _mm256_setzero_si256();
    int done = 0;
    for (; done + 32 <= count; done += 32) {
        const auto* at = reinterpret_cast<const __m256i*>(row + done);
        any = _mm256_or_si256(
            any, _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1)),
                                 _mm256_or_si256(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3))));
    }
    return _mm256_testz_si256(any, any) &&
           std::all_of(row + done, row + count, [](std::uint32_t pixel) { return pixel == 0; });
}

#endif

} // namespace

bool pixelsClear(const std::uint32_t* row, int count) {
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        return pixelsClearWide(row, count);
    }
#endif
    return std::all_of(row, row + count, [](std::uint32_t pixel) { return pixel == 0; });
}

void layPixelsOver(const std::uint32_t* source, std::uint32_t* target, int count) {
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        layPixelsOverWide(source, target, count);
        return;
    }
#endif
    for (int done = 0; done < count; ++done) {
        target[done] = pixelOver(source[done], target[done]);
    }
}

std::optional<PainterPixels> painterPixels(const QPainter& painter) {
    auto* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) {
        return std::nullopt;
    }
    // Within a widget's paint event `painter.device()` is the widget; the engine's device is the picture.
    auto* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) {
        return std::nullopt;
    }
    auto* picture = static_cast<QImage*>(device);
    const QTransform& transform = painter.deviceTransform();
    const qreal scale = transform.m11();
    if (picture->format() != QImage::Format_ARGB32_Premultiplied || transform.type() > QTransform::TxScale ||
        transform.m22() != scale || scale < 1 || scale > 8 || scale != std::floor(scale) ||
        transform.dx() != std::floor(transform.dx()) || transform.dy() != std::floor(transform.dy())) {
        return std::nullopt;
    }
    PainterPixels pixels;
    pixels.picture = picture;
    pixels.scale = static_cast<int>(scale);
    pixels.origin = QPoint(static_cast<int>(transform.dx()), static_cast<int>(transform.dy()));
    pixels.clip = QRegion(picture->rect());
    if (const QRegion system = engine->systemClip(); !system.isEmpty()) {
        pixels.clip &= system;
    }
    if (painter.hasClipping()) {
        // Only a clip of whole points, which maps to whole pixels.
        const QRegion own = painter.clipRegion();
        if (own.rectCount() != 1 || QRectF(own.boundingRect()) != painter.clipBoundingRect()) {
            return std::nullopt;
        }
        pixels.clip &= transform.mapRect(own.boundingRect());
    }
    return pixels;
}

} // namespace CoreGraphicsBridge
