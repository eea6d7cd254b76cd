#include "Platform/AppKit/NSBitmapImageRep.hpp"

NSBitmapImageRep::NSBitmapImageRep(NSSize size, std::int64_t pixelsWide, std::int64_t pixelsHigh,
                                   std::int64_t samplesPerPixel, bool hasAlpha, std::string colorSpaceName,
                                   CGContextRef context, CGImageRef image)
    : NSImageRep(size, pixelsWide, pixelsHigh), samplesPerPixel_(samplesPerPixel), hasAlpha_(hasAlpha),
      colorSpaceName_(std::move(colorSpaceName)), context_(std::move(context)), image_(std::move(image)) {}

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::initWithBitmapDataPlanes(
    unsigned char** planes, std::int64_t pixelsWide, std::int64_t pixelsHigh, std::int64_t bitsPerSample,
    std::int64_t samplesPerPixel, bool hasAlpha, bool isPlanar, std::string_view colorSpaceName,
    std::int64_t bytesPerRow, std::int64_t bitsPerPixel) {
    bool rgb = colorSpaceName == NSDeviceRGBColorSpace || colorSpaceName == NSCalibratedRGBColorSpace;
    if (planes != nullptr || pixelsWide <= 0 || pixelsHigh <= 0 || bitsPerSample != 8 || isPlanar || !rgb ||
        samplesPerPixel != (hasAlpha ? 4 : 3) || bytesPerRow < 0 || (bitsPerPixel != 0 && bitsPerPixel != 32)) {
        return nullptr;
    }
    // Alpha last and premultiplied, as the representation stores it by default.
    CGBitmapInfo layout = hasAlpha ? CGBitmapInfo{kCGImageAlphaPremultipliedLast} : CGBitmapInfo{kCGImageAlphaNoneSkipLast};
    auto context = CGBitmapContextCreate(nullptr, static_cast<std::size_t>(pixelsWide),
                                         static_cast<std::size_t>(pixelsHigh), 8,
                                         static_cast<std::size_t>(bytesPerRow), CGColorSpaceCreateDeviceRGB(), layout);
    if (!context) {
        return nullptr;
    }
    NSSize size{static_cast<CGFloat>(pixelsWide), static_cast<CGFloat>(pixelsHigh)};
    return std::make_shared<NSBitmapImageRep>(size, pixelsWide, pixelsHigh, samplesPerPixel, hasAlpha,
                                              std::string(colorSpaceName), std::move(context), nullptr);
}

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::initWithCGImage(const CGImageRef& image) {
    if (!image) {
        return nullptr;
    }
    auto wide = static_cast<std::int64_t>(image->width());
    auto high = static_cast<std::int64_t>(image->height());
    auto alpha = image->alphaInfo();
    bool hasAlpha = alpha != kCGImageAlphaNone && alpha != kCGImageAlphaNoneSkipFirst && alpha != kCGImageAlphaNoneSkipLast;
    return std::make_shared<NSBitmapImageRep>(NSSize{static_cast<CGFloat>(wide), static_cast<CGFloat>(high)}, wide, high,
                                              hasAlpha ? 4 : 3, hasAlpha, NSCalibratedRGBColorSpace, nullptr, image);
}

std::int64_t NSBitmapImageRep::bytesPerRow() const {
    return static_cast<std::int64_t>(context_ ? CGBitmapContextGetBytesPerRow(context_) : image_->bytesPerRow());
}

CGImageRef NSBitmapImageRep::CGImage() const {
    return context_ ? CGBitmapContextCreateImage(context_) : image_;
}
