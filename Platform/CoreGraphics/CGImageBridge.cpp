#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include "Platform/CoreGraphics/CGPixelMemory.hpp"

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

#if defined(__GNUC__) && defined(__x86_64__)
namespace {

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

} // namespace
#endif

bool pixelsClear(const std::uint32_t* row, int count) {
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        return pixelsClearWide(row, count);
    }
#endif
    return std::all_of(row, row + count, [](std::uint32_t pixel) { return pixel == 0; });
}

} // namespace CoreGraphicsBridge
