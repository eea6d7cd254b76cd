/*
 * Creates bitmap images, checks their descriptions against the bytes supplied, and cuts parts out
 * of them. Pixel bytes sit in shared, immutable vectors, so an image and its data provider can
 * refer to the same storage without copying. Cropping is the exception: it copies the wanted rows
 * into a new buffer and passes that through the same checked creation path. Failures are reported
 * as null references.
 */
#include "Platform/CoreGraphics/Types/CGImage.hpp"

#include <cstring>
#include <limits>

namespace {

// Gives `pixels()` something that outlives the call to refer to when an image has no bytes.
const std::vector<std::uint8_t>& noPixels() {
    static const std::vector<std::uint8_t> empty;
    return empty;
}

bool knownLayout(std::size_t bitsPerPixel, CGBitmapInfo bitmapInfo) {
    if ((bitmapInfo & ~(kCGBitmapAlphaInfoMask | kCGBitmapByteOrderMask)) != 0) {
        return false;
    }
    auto alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
    auto order = bitmapInfo & kCGBitmapByteOrderMask;
    if (bitsPerPixel == 24) {
        return alpha == kCGImageAlphaNone && order == kCGBitmapByteOrderDefault;
    }
    // Four-byte pixels need an alpha or skipped byte, so alpha values 1 to 6 pass while 0 and the
    // alpha-only 7 fail. The 16-bit byte orders are refused too.
    return bitsPerPixel == 32 && alpha != kCGImageAlphaNone && alpha <= kCGImageAlphaNoneSkipFirst &&
           (order == kCGBitmapByteOrderDefault || order == kCGBitmapByteOrder32Little ||
            order == kCGBitmapByteOrder32Big);
}

} // namespace

// The size of `pixels` is not checked here: callers pass either width * 4 * height bytes or none.
// An empty vector is stored as a null pointer, which the data provider functions test for.
CGImage::CGImage(std::size_t width, std::size_t height, std::vector<std::uint8_t> pixels)
    : layout_{width, height, 8, 32, width * 4, kCGImageAlphaPremultipliedLast},
      colorSpace_(CGColorSpaceCreateWithName(kCGColorSpaceSRGB)),
      bytes_(pixels.empty() ? nullptr : std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))) {}

CGImage::CGImage(const Layout& layout, CGColorSpaceRef colorSpace,
                 std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::optional<Decode> decode,
                 bool shouldInterpolate, CGColorRenderingIntent intent)
    : layout_(layout), colorSpace_(std::move(colorSpace)), bytes_(std::move(bytes)), decode_(decode),
      shouldInterpolate_(shouldInterpolate), intent_(intent) {}

const std::vector<std::uint8_t>& CGImage::pixels() const {
    return bytes_ ? *bytes_ : noPixels();
}

CGDataProviderRef CGDataProviderCreateWithCFData(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const CGDataProvider>(std::move(bytes));
}

std::optional<std::vector<std::uint8_t>> CGDataProviderCopyData(const CGDataProviderRef& provider) {
    if (!provider || !provider->bytes()) {
        return std::nullopt;
    }
    return *provider->bytes();
}

CGImageRef CGImageCreate(std::size_t width, std::size_t height, std::size_t bitsPerComponent, std::size_t bitsPerPixel,
                         std::size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo,
                         const CGDataProviderRef& provider, const double* decode, bool shouldInterpolate,
                         CGColorRenderingIntent intent) {
    if (width == 0 || height == 0 || bitsPerComponent != 8 || !knownLayout(bitsPerPixel, bitmapInfo) || !space ||
        !provider || !provider->bytes()) {
        return nullptr;
    }
    std::size_t pixelRow = bitsPerPixel / 8;
    // Dividing first detects an overflow before the multiplication below could wrap.
    if (width > std::numeric_limits<std::size_t>::max() / pixelRow) {
        return nullptr;
    }
    pixelRow *= width;
    // The order of these tests matters: the first ensures bytesPerRow is not zero before the
    // division, and the second that the sum in the third cannot wrap. The last row needs no
    // padding: two 4-byte pixels per row, 12 bytes apart over 3 rows, need 2 * 12 + 8 = 32 bytes,
    // not 36.
    if (bytesPerRow < pixelRow || height - 1 > (std::numeric_limits<std::size_t>::max() - pixelRow) / bytesPerRow ||
        provider->bytes()->size() < (height - 1) * bytesPerRow + pixelRow) {
        return nullptr;
    }
    std::optional<CGImage::Decode> decodeArray;
    if (decode) {
        decodeArray.emplace();
        // Reads six doubles from `decode`, so a shorter array would be read past its end.
        for (std::size_t i = 0; i < decodeArray->size(); ++i) {
            (*decodeArray)[i] = decode[i];
        }
    }
    CGImage::Layout layout{width, height, bitsPerComponent, bitsPerPixel, bytesPerRow, bitmapInfo};
    return std::make_shared<const CGImage>(layout, space, provider->bytes(), decodeArray, shouldInterpolate, intent);
}

CGDataProviderRef CGImageGetDataProvider(const CGImageRef& image) {
    if (!image || !image->sharedPixels()) {
        return nullptr;
    }
    return std::make_shared<const CGDataProvider>(image->sharedPixels());
}

CGImageRef CGImageCreateWithImageInRect(const CGImageRef& image, const CGRect& rect) {
    if (!image || !image->hasPixels()) {
        return nullptr;
    }
    auto bounds = CGRectMake(0, 0, static_cast<double>(image->width()), static_cast<double>(image->height()));
    // Rounding comes before clipping, so both inputs have whole edges and the casts below lose
    // nothing. In an image 3 wide, x = 1.5 with width 2 becomes 1 to 4, then 1 to 3.
    auto part = CGRectIntersection(CGRectIntegral(rect), bounds);
    // Must precede the casts, as the infinite origin of a null result does not fit an integer.
    if (CGRectIsEmpty(part)) {
        return nullptr;
    }
    auto x = static_cast<std::size_t>(part.origin.x);
    auto y = static_cast<std::size_t>(part.origin.y);
    auto width = static_cast<std::size_t>(part.size.width);
    auto height = static_cast<std::size_t>(part.size.height);
    std::size_t pixelBytes = image->bitsPerPixel() / 8;
    // The copy is packed tightly, dropping any row padding of the source.
    std::size_t rowBytes = width * pixelBytes;
    std::vector<std::uint8_t> bytes(rowBytes * height);
    const auto& source = image->pixels();
    for (std::size_t row = 0; row < height; ++row) {
        // The source offset uses the source's own row distance: with 16-byte rows and 4-byte
        // pixels, x = 1 and y = 2 start at 2 * 16 + 4 = 36.
        std::memcpy(bytes.data() + row * rowBytes, source.data() + (y + row) * image->bytesPerRow() + x * pixelBytes,
                    rowBytes);
    }
    return CGImageCreate(width, height, image->bitsPerComponent(), image->bitsPerPixel(), rowBytes, image->colorSpace(),
                         image->bitmapInfo(), CGDataProviderCreateWithCFData(std::move(bytes)),
                         CGImageGetDecode(image), image->shouldInterpolate(), image->renderingIntent());
}
