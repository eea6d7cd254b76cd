/*
 * Brings an image to one pixel format and size, trying the cheapest way first. rescaled checks the
 * target, hands back an image that already qualifies, and otherwise decodes through vImage, then
 * wraps the pixels or resamples them. An image vImage cannot decode is drawn by Core Graphics
 * instead. Pixel buffers are copied into the result, so they can be freed on return.
 */
#include "CoreSupport/Images/CGImage+Rescaled.hpp"

#include "Platform/Accelerate/vImage.hpp"
#include "Platform/CoreGraphics/CGBitmapContext.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace CoreSupport {

namespace {

constexpr CGBitmapInfo canonicalBitmapInfo = kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little;

std::optional<std::size_t> pixelCount(double value) {
    // The range is checked before the cast, because converting an out-of-range double to an
    // integer is undefined. 99.9 gives 99; 0.9 and negative values give nothing.
    if (!std::isfinite(value) || value >= 0x1p63) {
        return std::nullopt;
    }
    double truncated = std::trunc(value);
    if (truncated < 1) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(truncated);
}

bool isCanonical(const CGImageRef& image, const char* spaceName) {
    // A decode array remaps component values, so an image carrying one does not qualify even if
    // its layout matches.
    return CGImageGetBitsPerComponent(image) == 8 && CGImageGetBitsPerPixel(image) == 32 &&
           CGImageGetAlphaInfo(image) == kCGImageAlphaPremultipliedFirst &&
           CGImageGetByteOrderInfo(image) == kCGBitmapByteOrder32Little && CGImageGetDecode(image) == nullptr &&
           CGColorSpaceCopyName(CGImageGetColorSpace(image)) == spaceName;
}

using BufferMemory = std::unique_ptr<void, decltype(&std::free)>;

CGImageRef imageFromBuffer(const vImage_Buffer& buffer, const CGColorSpaceRef& space) {
    // Rows may be padded beyond four bytes per pixel, so both the byte count and the new image use
    // rowBytes, not the width.
    std::size_t byteCount = buffer.height * buffer.rowBytes;
    if (byteCount == 0) {
        return nullptr;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer.data);
    return CGImageCreate(buffer.width, buffer.height, 8, 32, buffer.rowBytes, space, canonicalBitmapInfo,
                         CGDataProviderCreateWithCFData(std::vector<std::uint8_t>(bytes, bytes + byteCount)), nullptr,
                         true, kCGRenderingIntentDefault);
}

// For images the converter cannot read: draw them at the target size instead.
CGImageRef drawn(const CGImageRef& image, std::size_t width, std::size_t height, const CGColorSpaceRef& space) {
    auto context = CGBitmapContextCreate(nullptr, width, height, 8, 0, space, canonicalBitmapInfo);
    if (!context) {
        return nullptr;
    }
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    CGContextDrawImage(context, CGRectMake(0, 0, static_cast<double>(width), static_cast<double>(height)), image);
    return CGBitmapContextCreateImage(context);
}

} // namespace

CGImageRef rescaled(const CGImageRef& image, double width, double height) {
    if (!image) {
        return nullptr;
    }
    const char* spaceName =
        CGColorSpaceIsWideGamutRGB(CGImageGetColorSpace(image)) ? kCGColorSpaceDisplayP3 : kCGColorSpaceSRGB;
    auto targetWidth = pixelCount(width);
    auto targetHeight = pixelCount(height);
    if (!targetWidth || !targetHeight) {
        return nullptr;
    }
    // Both sides must fit. A canonical 100 × 50 image with a 200 × 200 target comes back as it is;
    // in another format it goes on to be scaled to 200 × 200.
    if (image->width() <= *targetWidth && image->height() <= *targetHeight && isCanonical(image, spaceName)) {
        return image;
    }
    auto space = CGColorSpaceCreateWithName(spaceName);
    if (!space) {
        return nullptr;
    }
    vImage_CGImageFormat format;
    format.bitsPerComponent = 8;
    format.bitsPerPixel = 32;
    format.colorSpace = space;
    format.bitmapInfo = canonicalBitmapInfo;
    vImage_Buffer source;
    if (vImageBuffer_InitWithCGImage(&source, &format, nullptr, image, kvImageNoFlags) != kvImageNoError) {
        return drawn(image, *targetWidth, *targetHeight, space);
    }
    // vImage allocates the pixels and leaves freeing them to the caller; the guard covers each
    // return below.
    BufferMemory sourceMemory(source.data, &std::free);
    if (*targetWidth == image->width() && *targetHeight == image->height()) {
        return imageFromBuffer(source, space);
    }
    vImage_Buffer destination;
    // vImageBuffer_Init takes the height before the width.
    if (vImageBuffer_Init(&destination, *targetHeight, *targetWidth, 32, kvImageNoFlags) != kvImageNoError) {
        return nullptr;
    }
    BufferMemory destinationMemory(destination.data, &std::free);
    // The scaler treats the four channels alike, so the little-endian byte order needs no swap.
    if (vImageScale_ARGB8888(&source, &destination, nullptr, kvImageHighQualityResampling) != kvImageNoError) {
        return nullptr;
    }
    return imageFromBuffer(destination, space);
}

} // namespace CoreSupport
