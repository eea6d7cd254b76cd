/*
 * Makes thumbnails in two reductions: the decoder first skips pixels by a whole factor, then a
 * high-quality draw brings the frame to its exact size. The plan is worked out from the frame's
 * properties before any pixels are decoded. The same orientation value feeds the plan and the
 * drawing transform, so the sides swap in both or in neither.
 */
#include "Utils/Images/CGImageSource+Downsampling.hpp"

#include "Platform/CoreGraphics/CGBitmapContext.hpp"

#include <algorithm>
#include <cmath>

namespace Utils {

namespace {

// A positive finite pixel size below 2^63.
std::optional<double> pixelSize(const CFValue* value) {
    // A boolean is refused whatever its value, even where it would pass as a number.
    if (!value || !value->isNumber() || value->getIf<bool>()) {
        return std::nullopt;
    }
    auto size = value->doubleValue();
    if (!size || !std::isfinite(*size) || !(*size > 0) || *size >= 0x1p63) {
        return std::nullopt;
    }
    return size;
}

} // namespace

DownsamplingPlan downsamplingPlan(double pixelWidth, double pixelHeight, std::int64_t orientation, CGSize maximum) {
    // The maximum applies to the upright image, so stored 4000 × 3000 with orientation 6 is
    // planned as 3000 × 4000.
    if (orientation >= 5 && orientation <= 8) {
        std::swap(pixelWidth, pixelHeight);
    }
    DownsamplingPlan plan;
    // For 3000 × 4000 within 400 × 400 the smallest ratio is 0.1, giving 300 × 400. The 1.0
    // prevents enlarging.
    plan.scale = std::min({1.0, maximum.width / pixelWidth, maximum.height / pixelHeight});
    // Rounding down keeps within the maximum, but a very thin frame could reach 0, and a bitmap
    // needs at least one pixel.
    plan.width = static_cast<std::size_t>(std::max(1.0, std::floor(pixelWidth * plan.scale)));
    plan.height = static_cast<std::size_t>(std::max(1.0, std::floor(pixelHeight * plan.scale)));
    for (int factor : {8, 4, 2}) {
        // Tried from the largest down. Scale 0.1 takes 8 (0.8); scale 0.2 refuses 8 (1.6) and
        // takes 4 (0.8).
        if (factor * plan.scale <= 1) {
            plan.subsampleFactor = factor;
            break;
        }
    }
    return plan;
}

// Each matrix flips or turns about the origin, and its offsets move the result back into the unit
// square. Orientation 6 maps (x, y) to (y, 1 - x), so the stored top left (0, 1) lands at the top
// right (1, 1).
CGAffineTransform orientationTransform(std::int64_t orientation) {
    switch (orientation) {
    case 2:
        return CGAffineTransformMake(-1, 0, 0, 1, 1, 0);
    case 3:
        return CGAffineTransformMake(-1, 0, 0, -1, 1, 1);
    case 4:
        return CGAffineTransformMake(1, 0, 0, -1, 0, 1);
    case 5:
        return CGAffineTransformMake(0, -1, -1, 0, 1, 1);
    case 6:
        return CGAffineTransformMake(0, -1, 1, 0, 0, 1);
    case 7:
        return CGAffineTransformMake(0, 1, 1, 0, 0, 0);
    case 8:
        return CGAffineTransformMake(0, 1, -1, 0, 1, 0);
    default:
        return CGAffineTransformIdentity;
    }
}

CGImageRef downsampledImage(const CGImageSourceRef& source, std::ptrdiff_t index, CGSize maximum) {
    if (!source || index < 0 || static_cast<std::size_t>(index) >= CGImageSourceGetCount(source) ||
        !std::isfinite(maximum.width) || !std::isfinite(maximum.height) || !(maximum.width > 0) ||
        !(maximum.height > 0)) {
        return nullptr;
    }
    auto frame = static_cast<std::size_t>(index);
    auto properties = CGImageSourceCopyPropertiesAtIndex(source, frame, nullptr);
    if (!properties) {
        return nullptr;
    }
    auto width = pixelSize(properties->valueForKey(kCGImagePropertyPixelWidth));
    auto height = pixelSize(properties->valueForKey(kCGImagePropertyPixelHeight));
    if (!width || !height) {
        return nullptr;
    }
    const CFValue* orientationValue = properties->valueForKey(kCGImagePropertyOrientation);
    // A missing or non-integer orientation counts as 1, already upright.
    auto orientation = orientationValue ? orientationValue->int64Value().value_or(1) : 1;
    auto plan = downsamplingPlan(*width, *height, orientation, maximum);

    auto options = CFValueCreate(CFValue(CFValue::Dictionary{
        {kCGImageSourceShouldCache, CFValue(false)},
        {kCGImageSourceSubsampleFactor, CFValue(static_cast<std::int64_t>(plan.subsampleFactor))},
    }));
    auto decoded = CGImageSourceCreateImageAtIndex(source, frame, options);
    if (!decoded) {
        return nullptr;
    }
    auto space = CGColorSpaceCreateWithName(CGColorSpaceIsWideGamutRGB(CGImageGetColorSpace(decoded))
                                                ? kCGColorSpaceDisplayP3
                                                : kCGColorSpaceSRGB);
    if (!space) {
        return nullptr;
    }
    auto context = CGBitmapContextCreate(nullptr, plan.width, plan.height, 8, 0, space,
                                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
    if (!context) {
        return nullptr;
    }
    CGContextSetInterpolationQuality(context, kCGInterpolationHigh);
    // Source pixels replace the bitmap's, alpha included, instead of being blended with it.
    CGContextSetBlendMode(context, kCGBlendModeCopy);
    // The transform added last acts first: the unit square is turned upright, then stretched to
    // the target size. In the other order a quarter turn would apply width and height to the wrong
    // sides.
    CGContextScaleCTM(context, static_cast<double>(plan.width), static_cast<double>(plan.height));
    CGContextConcatCTM(context, orientationTransform(orientation));
    // Drawing into the unit square makes the decoded size irrelevant, so the result has the
    // planned size even if the decoder ignored the subsample factor.
    CGContextDrawImage(context, CGRectMake(0, 0, 1, 1), decoded);
    return CGBitmapContextCreateImage(context);
}

} // namespace Utils
