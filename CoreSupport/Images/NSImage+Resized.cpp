/*
 * Draws an image into a new bitmap by making that bitmap the current graphics context for a
 * moment, then wraps it in a new image.
 */
#include "CoreSupport/Images/NSImage+Resized.hpp"

#include "Platform/AppKit/NSBitmapImageRep.hpp"
#include "Platform/AppKit/NSGraphicsContext.hpp"

#include <cmath>
#include <optional>

namespace CoreSupport {

namespace {

std::optional<std::int64_t> wholePixels(double value) {
    // Checked before the cast, which is undefined out of range. Zero and negative counts pass.
    if (!std::isfinite(value) || value >= 0x1p63 || value < -0x1p63) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::trunc(value));
}

} // namespace

std::shared_ptr<NSImage> resized(const std::shared_ptr<NSImage>& image, NSSize size, CGFloat scale) {
    if (!image) {
        return image;
    }
    auto pixelsWide = wholePixels(size.width * scale);
    auto pixelsHigh = wholePixels(size.height * scale);
    if (!pixelsWide || !pixelsHigh) {
        return image;
    }
    auto bitmap = NSBitmapImageRep::initWithBitmapDataPlanes(nullptr, *pixelsWide, *pixelsHigh, 8, 4, true, false,
                                                             NSDeviceRGBColorSpace, 0, 0);
    if (!bitmap) {
        return image;
    }
    NSSize pixelSize{static_cast<CGFloat>(*pixelsWide), static_cast<CGFloat>(*pixelsHigh)};
    // One point per pixel makes the drawing rectangle cover the bitmap exactly: 10 × 10 at scale 2
    // is 20 × 20 in both.
    bitmap->setSize(pixelSize);

    // drawInRect draws into the current context, so the caller's is saved here and restored
    // afterwards.
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrentContext(NSGraphicsContext::graphicsContextWithBitmapImageRep(bitmap));
    // The zero source rectangle means the whole image; copy replaces the bitmap's pixels,
    // transparency included, without blending.
    image->drawInRect(CGRect{CGPointZero, pixelSize}, CGRectZero, NSCompositingOperation::copy, 1.0, false,
                      NSImageHints{{NSImageHintInterpolation,
                                    CFValue(static_cast<std::int64_t>(NSImageInterpolation::high))}});
    NSGraphicsContext::restoreGraphicsState();

    auto result = NSImage::initWithSize(bitmap->size());
    result->addRepresentation(bitmap);
    return result;
}

} // namespace CoreSupport
