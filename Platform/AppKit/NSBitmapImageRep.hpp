#pragma once

#include "Platform/AppKit/NSImageRep.hpp"
#include "Platform/CoreGraphics/CGBitmapContext.hpp"

#include <memory>
#include <string>
#include <string_view>

inline constexpr const char* NSDeviceRGBColorSpace = "NSDeviceRGBColorSpace";
inline constexpr const char* NSCalibratedRGBColorSpace = "NSCalibratedRGBColorSpace";

// A bitmap representation: pixels of its own that a graphics context can draw into, or an image's pixels.
class NSBitmapImageRep final : public NSImageRep {
public:
    // `initWithBitmapDataPlanes:…`: `planes` must be null (the representation allocates its pixels, cleared).
    // 8 bits per sample, 4 samples with alpha or 3 without, not planar, an RGB colour space; 0 for the row bytes
    // and bits per pixel lets the representation choose. Null for anything else or a size that cannot be made.
    static std::shared_ptr<NSBitmapImageRep> initWithBitmapDataPlanes(unsigned char** planes, std::int64_t pixelsWide,
                                                                      std::int64_t pixelsHigh,
                                                                      std::int64_t bitsPerSample,
                                                                      std::int64_t samplesPerPixel, bool hasAlpha,
                                                                      bool isPlanar, std::string_view colorSpaceName,
                                                                      std::int64_t bytesPerRow,
                                                                      std::int64_t bitsPerPixel);
    // The image's pixels, one point per pixel. Null for a null image.
    static std::shared_ptr<NSBitmapImageRep> initWithCGImage(const CGImageRef& image);

    std::int64_t bitsPerSample() const { return 8; }
    std::int64_t samplesPerPixel() const { return samplesPerPixel_; }
    bool hasAlpha() const { return hasAlpha_; }
    bool isPlanar() const { return false; }
    const std::string& colorSpaceName() const { return colorSpaceName_; }
    std::int64_t bitsPerPixel() const { return 32; }
    std::int64_t bytesPerRow() const;
    CGImageRef CGImage() const override;
    // The context that draws into the pixels; null for a representation of an image.
    const CGContextRef& context() const { return context_; }

    NSBitmapImageRep(NSSize size, std::int64_t pixelsWide, std::int64_t pixelsHigh, std::int64_t samplesPerPixel,
                     bool hasAlpha, std::string colorSpaceName, CGContextRef context, CGImageRef image);

private:
    std::int64_t samplesPerPixel_;
    bool hasAlpha_;
    std::string colorSpaceName_;
    CGContextRef context_;
    CGImageRef image_;
};
