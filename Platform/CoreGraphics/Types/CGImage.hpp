#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGColorSpace.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Bitmap images: 8 bits per component, RGB with or without alpha in one of the byte layouts the bitmap info
// names, rows top first, with a colour space. An image may also carry its size only (a capture that nothing has
// drawn yet); such an image has no pixels to read.

using CGBitmapInfo = std::uint32_t;

enum CGImageAlphaInfo : std::uint32_t {
    kCGImageAlphaNone = 0,
    kCGImageAlphaPremultipliedLast = 1,
    kCGImageAlphaPremultipliedFirst = 2,
    kCGImageAlphaLast = 3,
    kCGImageAlphaFirst = 4,
    kCGImageAlphaNoneSkipLast = 5,
    kCGImageAlphaNoneSkipFirst = 6,
    kCGImageAlphaOnly = 7,
};

inline constexpr CGBitmapInfo kCGBitmapAlphaInfoMask = 0x1F;
inline constexpr CGBitmapInfo kCGBitmapByteOrderMask = 0x7000;
inline constexpr CGBitmapInfo kCGBitmapByteOrderDefault = 0;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Little = 1 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Little = 2 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder16Big = 3 << 12;
inline constexpr CGBitmapInfo kCGBitmapByteOrder32Big = 4 << 12;

enum CGColorRenderingIntent : std::int32_t {
    kCGRenderingIntentDefault = 0,
    kCGRenderingIntentAbsoluteColorimetric = 1,
    kCGRenderingIntentRelativeColorimetric = 2,
    kCGRenderingIntentPerceptual = 3,
    kCGRenderingIntentSaturation = 4,
};

// The bytes behind an image.
class CGDataProvider : public CFObject {
public:
    explicit CGDataProvider(std::vector<std::uint8_t> bytes)
        : bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}
    // Shares the bytes of an image.
    explicit CGDataProvider(std::shared_ptr<const std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {}
    const std::shared_ptr<const std::vector<std::uint8_t>>& bytes() const { return bytes_; }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

using CGDataProviderRef = std::shared_ptr<const CGDataProvider>;

class CGImage : public CFObject {
public:
    // Colour components of the decode array: one low and one high value for each of red, green and blue.
    using Decode = std::array<double, 6>;

    struct Layout {
        std::size_t width = 0;
        std::size_t height = 0;
        std::size_t bitsPerComponent = 8;
        std::size_t bitsPerPixel = 32;
        std::size_t bytesPerRow = 0;
        CGBitmapInfo bitmapInfo = kCGImageAlphaPremultipliedLast;
    };

    // An sRGB image of RGBA rows with premultiplied alpha, or, with no pixels, of its size only.
    CGImage(std::size_t width, std::size_t height, std::vector<std::uint8_t> pixels = {});
    CGImage(const Layout& layout, CGColorSpaceRef colorSpace, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
            std::optional<Decode> decode, bool shouldInterpolate, CGColorRenderingIntent intent);

    std::size_t width() const { return layout_.width; }
    std::size_t height() const { return layout_.height; }
    std::size_t bitsPerComponent() const { return layout_.bitsPerComponent; }
    std::size_t bitsPerPixel() const { return layout_.bitsPerPixel; }
    std::size_t bytesPerRow() const { return layout_.bytesPerRow; }
    CGBitmapInfo bitmapInfo() const { return layout_.bitmapInfo; }
    CGImageAlphaInfo alphaInfo() const { return static_cast<CGImageAlphaInfo>(layout_.bitmapInfo & kCGBitmapAlphaInfoMask); }
    const Layout& layout() const { return layout_; }
    const CGColorSpaceRef& colorSpace() const { return colorSpace_; }
    const std::optional<Decode>& decode() const { return decode_; }
    bool shouldInterpolate() const { return shouldInterpolate_; }
    CGColorRenderingIntent renderingIntent() const { return intent_; }

    // False for an image of its size only.
    bool hasPixels() const { return !pixels().empty(); }
    // Rows top first, `bytesPerRow` apart; empty when the image has no pixels.
    const std::vector<std::uint8_t>& pixels() const;
    const std::shared_ptr<const std::vector<std::uint8_t>>& sharedPixels() const { return bytes_; }

private:
    Layout layout_;
    CGColorSpaceRef colorSpace_;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    std::optional<Decode> decode_;
    bool shouldInterpolate_ = true;
    CGColorRenderingIntent intent_ = kCGRenderingIntentDefault;
};

using CGImageRef = std::shared_ptr<const CGImage>;

CGDataProviderRef CGDataProviderCreateWithCFData(std::vector<std::uint8_t> bytes);
// The bytes of an image, or nothing for an image of its size only.
std::optional<std::vector<std::uint8_t>> CGDataProviderCopyData(const CGDataProviderRef& provider);

// Null when the description does not fit together: a zero size, components other than 8 bits, 24 bits per pixel
// with alpha or 32 without, an unknown layout, rows shorter than a pixel row, too few bytes, or no colour space.
// `decode`, when given, holds six values (low and high for red, green and blue).
CGImageRef CGImageCreate(std::size_t width, std::size_t height, std::size_t bitsPerComponent, std::size_t bitsPerPixel,
                         std::size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo,
                         const CGDataProviderRef& provider, const double* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent);

// The part of the image inside `rect` (in pixels, rows top first), made whole and clipped to the image; it shares
// the image's layout and colour space. Null when nothing of the image is inside or the image has no pixels.
CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, const CGRect& rect);

inline std::size_t CGImageGetWidth(const CGImageRef& image) { return image ? image->width() : 0; }
inline std::size_t CGImageGetHeight(const CGImageRef& image) { return image ? image->height() : 0; }
inline std::size_t CGImageGetBitsPerComponent(const CGImageRef& image) { return image ? image->bitsPerComponent() : 0; }
inline std::size_t CGImageGetBitsPerPixel(const CGImageRef& image) { return image ? image->bitsPerPixel() : 0; }
inline std::size_t CGImageGetBytesPerRow(const CGImageRef& image) { return image ? image->bytesPerRow() : 0; }
inline CGBitmapInfo CGImageGetBitmapInfo(const CGImageRef& image) { return image ? image->bitmapInfo() : 0; }
inline CGImageAlphaInfo CGImageGetAlphaInfo(const CGImageRef& image) {
    return image ? image->alphaInfo() : kCGImageAlphaNone;
}
inline CGBitmapInfo CGImageGetByteOrderInfo(const CGImageRef& image) {
    return image ? image->bitmapInfo() & kCGBitmapByteOrderMask : 0;
}
inline CGColorSpaceRef CGImageGetColorSpace(const CGImageRef& image) { return image ? image->colorSpace() : nullptr; }
// Null when the image has no decode array.
inline const double* CGImageGetDecode(const CGImageRef& image) {
    return image && image->decode() ? image->decode()->data() : nullptr;
}
inline bool CGImageGetShouldInterpolate(const CGImageRef& image) { return image && image->shouldInterpolate(); }
inline CGColorRenderingIntent CGImageGetRenderingIntent(const CGImageRef& image) {
    return image ? image->renderingIntent() : kCGRenderingIntentDefault;
}
// Null for an image of its size only.
CGDataProviderRef CGImageGetDataProvider(const CGImageRef& image);
