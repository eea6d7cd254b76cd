/*
 * Allocates pixel buffers, fills them from images and resamples them with a separable Lanczos
 * filter. Filling from an image goes through QImage for flattening and format conversion, then
 * copies row by row into freshly allocated memory. Scaling works between two buffers the caller
 * already holds: it builds one weight table per axis, filters rows into a float intermediate, then
 * filters columns into bytes. The functions share no state, and each checks its arguments before
 * it allocates pixel memory.
 */
#include "Platform/Accelerate/vImage.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

// Any bit outside this set makes an entry point refuse the call. Being listed does not mean having
// an effect: only the resampling and temporary-size flags change anything here, and only when
// scaling.
constexpr vImage_Flags knownFlags = kvImageEdgeExtend | kvImageDoNotTile | kvImageHighQualityResampling |
                                    kvImageGetTempBufferSize | kvImagePrintDiagnosticsToConsole;

// Rounds the bits up to whole bytes, then the bytes up to a multiple of 16. Five pixels of 32 bits
// take 20 bytes, and (20 + 15) / 16 * 16 gives 32. The multiplication is not checked here, so
// vImageBuffer_Init bounds the width first.
std::size_t paddedRowBytes(vImagePixelCount width, std::uint32_t pixelBits) {
    std::size_t bytes = (static_cast<std::size_t>(width) * pixelBits + 7) / 8;
    return (bytes + 15) / 16 * 16;
}

// Allocation limits of the simulated Mac; nothing larger is attempted.
bool fits(vImagePixelCount height, std::size_t rowBytes) {
    // Dividing the limit avoids computing rowBytes * height, which could wrap and look small. The
    // maximum with 1 keeps a zero row size from dividing by zero.
    return rowBytes <= CoreGraphicsBridge::maximumBufferBytes &&
           height <= CoreGraphicsBridge::maximumBufferBytes / std::max<std::size_t>(rowBytes, 1);
}

// The product sinc(x) * sinc(x / lobes), with both denominators gathered into (pi * x) squared. It
// is negative in some lobes, so filtered values can leave the range of their inputs.
double lanczos(double x, int lobes) {
    // The formula below would be 0 / 0 here; 1 is its limit.
    if (x == 0) {
        return 1;
    }
    if (std::abs(x) >= lobes) {
        return 0;
    }
    double px = std::numbers::pi * x;
    return lobes * std::sin(px) * std::sin(px / lobes) / (px * px);
}

// For each output position, the source positions it reads and their weights (summing to 1).
struct Contributions {
    // Output position i owns the run of count[i] entries that starts at first[i] in both `indices`
    // and `weights`. Those two grow in step, so one offset serves both.
    std::vector<std::size_t> first;
    std::vector<std::size_t> count;
    std::vector<std::size_t> indices;
    std::vector<float> weights;
};

// Both lengths must be nonzero, which the scaler checks before calling. Reducing 8 positions to 4
// with 3 lobes gives scale 0.5, widen 2 and support 6. Output 0 then has its centre at 0.5 and
// visits source positions -5 to 6.
Contributions contributions(std::size_t sourceLength, std::size_t targetLength, int lobes) {
    Contributions result;
    double scale = static_cast<double>(targetLength) / static_cast<double>(sourceLength);
    // Stretches the kernel only when reducing. When enlarging it stays at 1, so a lobe spans one
    // source pixel.
    double widen = std::max(1.0, 1.0 / scale);
    double support = lobes * widen;
    for (std::size_t out = 0; out < targetLength; ++out) {
        // Maps pixel centres rather than pixel corners, which keeps the result from shifting.
        // Enlarging 4 to 8, output 0 lands at 0.5 / 2 - 0.5 = -0.25.
        double centre = (static_cast<double>(out) + 0.5) / scale - 0.5;
        // These bounds leave out positions exactly `support` away, where the kernel is zero. With
        // centre 2 and support 3 the range is 0 to 4, not -1 to 5.
        auto low = static_cast<long long>(std::floor(centre - support)) + 1;
        auto high = static_cast<long long>(std::ceil(centre + support)) - 1;
        result.first.push_back(result.indices.size());
        double total = 0;
        std::size_t start = result.weights.size();
        for (long long i = low; i <= high; ++i) {
            double weight = lanczos((static_cast<double>(i) - centre) / widen, lobes);
            if (weight == 0) {
                continue;
            }
            // Positions beyond an edge read the edge pixel. The same index may therefore occur
            // several times in one run, and its weights simply add up.
            auto clamped = static_cast<std::size_t>(std::clamp<long long>(i, 0, static_cast<long long>(sourceLength) - 1));
            result.indices.push_back(clamped);
            result.weights.push_back(static_cast<float>(weight));
            total += weight;
        }
        // A run that kept no weight takes the nearest source pixel whole, so the run is not empty
        // and the division below has a nonzero total.
        if (result.weights.size() == start) {
            auto nearest = static_cast<long long>(std::lround(centre));
            result.indices.push_back(
                static_cast<std::size_t>(std::clamp<long long>(nearest, 0, static_cast<long long>(sourceLength) - 1)));
            result.weights.push_back(1);
            total = 1;
        }
        // The sampled kernel does not add up to exactly 1. Without this division a flat area would
        // change brightness from one output position to the next.
        for (std::size_t i = start; i < result.weights.size(); ++i) {
            result.weights[i] = static_cast<float>(result.weights[i] / total);
        }
        result.count.push_back(result.weights.size() - start);
    }
    return result;
}

} // namespace

// The struct is assigned only after malloc succeeds, so a failed call leaves the caller's buffer
// as it was. The new pixels are uninitialised.
vImage_Error vImageBuffer_Init(vImage_Buffer* buffer, vImagePixelCount height, vImagePixelCount width,
                               std::uint32_t pixelBits, vImage_Flags flags) {
    if (buffer == nullptr) {
        return kvImageNullPointerArgument;
    }
    if ((flags & ~knownFlags) != 0) {
        return kvImageUnknownFlagsBit;
    }
    if (height == 0 || width == 0 || pixelBits == 0) {
        return kvImageInvalidParameter;
    }
    // Must come before paddedRowBytes, whose multiplication could wrap for a huge width and yield
    // a small row that passes the size check.
    if (width > CoreGraphicsBridge::maximumBufferBytes) {
        return kvImageMemoryAllocationError;
    }
    std::size_t rowBytes = paddedRowBytes(width, pixelBits);
    if (!fits(height, rowBytes)) {
        return kvImageMemoryAllocationError;
    }
    void* data = std::malloc(rowBytes * height);
    if (data == nullptr) {
        return kvImageMemoryAllocationError;
    }
    *buffer = vImage_Buffer{data, height, width, rowBytes};
    return kvImageNoError;
}

// The order is flatten, convert, allocate, copy, and only then publish. Work goes into locals
// until the end, so no error path has to free memory or restore the caller's buffer.
vImage_Error vImageBuffer_InitWithCGImage(vImage_Buffer* buffer, vImage_CGImageFormat* format,
                                          const double* backgroundColor, const CGImageRef& image, vImage_Flags flags) {
    if (buffer == nullptr || format == nullptr || !image) {
        return kvImageNullPointerArgument;
    }
    if ((flags & ~knownFlags) != 0) {
        return kvImageUnknownFlagsBit;
    }
    auto target = CoreGraphicsBridge::qImageFormat(format->bitsPerPixel, format->bitmapInfo);
    // The allocation and the row copy below assume four bytes per pixel, so any other layout has
    // to stop here.
    if (format->bitsPerComponent != 8 || format->bitsPerPixel != 32 || !target || format->decode != nullptr) {
        return kvImageInvalidImageFormat;
    }
    QImage source = CoreGraphicsBridge::qImage(*image);
    if (source.isNull()) {
        return kvImageInvalidImageFormat;
    }
    // Blending comes before the conversion because the target format has no alpha left to blend
    // with. Background components are clamped to 0..1 first.
    if (QImage::toPixelFormat(*target).alphaUsage() == QPixelFormat::IgnoresAlpha && source.hasAlphaChannel()) {
        QImage composed(source.size(), QImage::Format_ARGB32_Premultiplied);
        QColor background = backgroundColor
                                ? QColor::fromRgbF(static_cast<float>(std::clamp(backgroundColor[0], 0.0, 1.0)),
                                                   static_cast<float>(std::clamp(backgroundColor[1], 0.0, 1.0)),
                                                   static_cast<float>(std::clamp(backgroundColor[2], 0.0, 1.0)))
                                : QColor(Qt::black);
        composed.fill(background);
        QPainter painter(&composed);
        painter.drawImage(QPointF(0, 0), source);
        painter.end();
        source = composed;
    }
    QImage converted = source.convertToFormat(*target);
    if (converted.isNull()) {
        return kvImageInvalidImageFormat;
    }
    vImage_Buffer made;
    if (auto error = vImageBuffer_Init(&made, image->height(), image->width(), 32, kvImageNoFlags);
        error != kvImageNoError) {
        return error;
    }
    // Copies row by row because the two strides can differ. At width 5, 20 bytes are copied into a
    // 32-byte row and the last 12 stay uninitialised.
    std::size_t pixelRow = image->width() * 4;
    for (std::size_t y = 0; y < image->height(); ++y) {
        std::memcpy(static_cast<std::uint8_t*>(made.data) + y * made.rowBytes,
                    converted.constScanLine(static_cast<int>(y)), pixelRow);
    }
    // `format` is also an output: a null colour space is replaced by the image's own, while one
    // that was given is kept.
    if (!format->colorSpace) {
        format->colorSpace = image->colorSpace();
    }
    *buffer = made;
    return kvImageNoError;
}

// Filtering each axis separately costs the sum of the two kernel lengths per pixel instead of
// their product. The destination must already be allocated, as its size determines the scale.
vImage_Error vImageScale_ARGB8888(const vImage_Buffer* source, const vImage_Buffer* destination, void*,
                                  vImage_Flags flags) {
    if (source == nullptr || destination == nullptr) {
        return kvImageNullPointerArgument;
    }
    if ((flags & ~knownFlags) != 0) {
        return kvImageUnknownFlagsBit;
    }
    // Answered before the data pointers are examined, so a size query works on buffers without
    // memory.
    if (flags & kvImageGetTempBufferSize) {
        return 0;
    }
    if (source->data == nullptr || destination->data == nullptr) {
        return kvImageNullPointerArgument;
    }
    if (source->width == 0 || source->height == 0 || destination->width == 0 || destination->height == 0 ||
        source->rowBytes < source->width * 4 || destination->rowBytes < destination->width * 4) {
        return kvImageInvalidParameter;
    }
    // The intermediate holds four floats for each target column of each source row: 1000 source
    // rows and 500 target columns need 1000 * 500 * 16 = 8,000,000 bytes.
    std::size_t intermediateBytes = static_cast<std::size_t>(source->height) * destination->width * 4 * sizeof(float);
    if (destination->width > CoreGraphicsBridge::maximumBufferBytes ||
        !fits(source->height, destination->width * 4 * sizeof(float)) ||
        intermediateBytes > CoreGraphicsBridge::maximumBufferBytes) {
        return kvImageMemoryAllocationError;
    }
    int lobes = (flags & kvImageHighQualityResampling) ? 5 : 3;
    auto across = contributions(source->width, destination->width, lobes);
    auto down = contributions(source->height, destination->height, lobes);

    // Rows first, into floats, then columns.
    std::vector<float> intermediate(static_cast<std::size_t>(source->height) * destination->width * 4);
    const auto* from = static_cast<const std::uint8_t*>(source->data);
    for (std::size_t y = 0; y < source->height; ++y) {
        const auto* row = from + y * source->rowBytes;
        float* out = intermediate.data() + y * destination->width * 4;
        for (std::size_t x = 0; x < destination->width; ++x) {
            // The sums stay unrounded and unclamped between the passes. Negative weights can push
            // them below 0 or above 255, and the column pass may bring them back.
            float sum[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < across.count[x]; ++k) {
                std::size_t at = across.first[x] + k;
                const auto* pixel = row + across.indices[at] * 4;
                float weight = across.weights[at];
                for (int channel = 0; channel < 4; ++channel) {
                    sum[channel] += weight * pixel[channel];
                }
            }
            std::memcpy(out + x * 4, sum, sizeof sum);
        }
    }
    auto* to = static_cast<std::uint8_t*>(destination->data);
    std::size_t stride = destination->width * 4;
    std::vector<float> sums(stride);
    for (std::size_t y = 0; y < destination->height; ++y) {
        // The accumulator row is reused, so it must be cleared or the previous output row would
        // bleed into this one.
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (std::size_t k = 0; k < down.count[y]; ++k) {
            std::size_t at = down.first[y] + k;
            float weight = down.weights[at];
            const float* sourceRow = intermediate.data() + down.indices[at] * stride;
            for (std::size_t x = 0; x < stride; ++x) {
                sums[x] += weight * sourceRow[x];
            }
        }
        auto* row = to + y * destination->rowBytes;
        for (std::size_t x = 0; x < stride; ++x) {
            // Rounding comes before clamping, and clamping before the narrowing cast, which would
            // otherwise wrap: 262.4 becomes 262, then 255, and -3.2 becomes 0.
            row[x] = static_cast<std::uint8_t>(std::clamp(std::lround(sums[x]), 0L, 255L));
        }
    }
    return kvImageNoError;
}
