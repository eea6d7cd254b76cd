#include "Utils/Images/FeatheredMaskImage.hpp"

#include "Platform/CoreGraphics/CGBitmapContext.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace Utils {

namespace {

// A rectangle whose edges sit on device pixels (halves away from zero).
CGRect snappedToPixels(CGRect rect, double scale) {
    auto snap = [scale](double value) { return std::round(value * scale) / scale; };
    auto minX = snap(CGRectGetMinX(rect));
    auto minY = snap(CGRectGetMinY(rect));
    auto maxX = snap(CGRectGetMaxX(rect));
    auto maxY = snap(CGRectGetMaxY(rect));
    return CGRectMake(minX, minY, maxX - minX, maxY - minY);
}

void clipTo(const CGContextRef& context, CGRect rect, double scale) {
    CGContextBeginPath(context);
    CGContextAddRect(context, snappedToPixels(rect, scale));
    CGContextClip(context);
}

std::optional<std::int64_t> pixelCount(double points, double scale) {
    auto pixels = std::ceil(points * scale);
    // 2^63 is the first double past the signed 64-bit range.
    if (!std::isfinite(pixels) || pixels < 0 || pixels >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(pixels);
}

} // namespace

CGImageRef makeFeatheredMaskImage(double width, double height, double scale, double featherWidth, double cornerRadius) {
    auto pixelWidth = pixelCount(width, scale);
    auto pixelHeight = pixelCount(height, scale);
    if (!pixelWidth || !pixelHeight || *pixelWidth > std::numeric_limits<std::int64_t>::max() / 4) {
        return nullptr;
    }
    auto pw = static_cast<std::size_t>(*pixelWidth);
    auto ph = static_cast<std::size_t>(*pixelHeight);
    auto context = CGBitmapContextCreate(nullptr, pw, ph, 8, 4 * pw, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast);
    if (!context) {
        return nullptr;
    }
    CGContextSetShouldAntialias(context, false);

    // White whose alpha falls by smoothstep from the inner edge (t = 0) to the outer edge (t = 1).
    constexpr int stopCount = 65;
    std::vector<CGFloat> components;
    std::vector<CGFloat> locations;
    for (int i = 0; i < stopCount; ++i) {
        double t = static_cast<double>(i) / (stopCount - 1);
        locations.push_back(t);
        components.insert(components.end(), {1, 1, 1, 1 - (3 - 2 * t) * t * t});
    }
    auto gradient = CGGradientCreateWithColorComponents(CGColorSpaceCreateDeviceRGB(), components.data(),
                                                        locations.data(), stopCount);
    if (!gradient) {
        return nullptr;
    }

    const double w = width, h = height, s = scale, f = featherWidth;
    CGContextScaleCTM(context, s, s);
    auto inner = CGRectInset(CGRectMake(0, 0, w, h), f, f);
    const double r = std::min({std::max(cornerRadius, 0.0), CGRectGetWidth(inner) / 2, CGRectGetHeight(inner) / 2});
    const double minX = CGRectGetMinX(inner), minY = CGRectGetMinY(inner);
    const double maxX = CGRectGetMaxX(inner), maxY = CGRectGetMaxY(inner);
    const double innerWidth = CGRectGetWidth(inner), innerHeight = CGRectGetHeight(inner);

    CGContextSetRGBFillColor(context, 1, 1, 1, 1);
    CGContextFillRect(context, snappedToPixels(CGRectMake(minX + r, minY, innerWidth - 2 * r, innerHeight), s));
    CGContextFillRect(context, snappedToPixels(CGRectMake(minX, minY + r, innerWidth, innerHeight - 2 * r), s));

    constexpr auto bothEnds = kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation;
    struct SideFeather {
        CGRect clip;
        CGPoint start;
        CGPoint end;
    };
    const SideFeather sides[] = {
        {CGRectMake(minX + r, maxY, innerWidth - 2 * r, f), CGPointMake(0, maxY), CGPointMake(0, h)},
        {CGRectMake(minX + r, 0, innerWidth - 2 * r, f), CGPointMake(0, minY), CGPointMake(0, 0)},
        {CGRectMake(0, minY + r, f, innerHeight - 2 * r), CGPointMake(minX, 0), CGPointMake(0, 0)},
        {CGRectMake(maxX, minY + r, f, innerHeight - 2 * r), CGPointMake(maxX, 0), CGPointMake(w, 0)},
    };
    for (const auto& side : sides) {
        CGContextSaveGState(context);
        clipTo(context, side.clip, s);
        CGContextDrawLinearGradient(context, gradient, side.start, side.end, bothEnds);
        CGContextRestoreGState(context);
    }

    struct CornerFeather {
        CGRect clip;
        CGPoint centre;
    };
    const CornerFeather corners[] = {
        {CGRectMake(0, 0, minX + r, minY + r), CGPointMake(minX + r, minY + r)},
        {CGRectMake(maxX - r, 0, w - (maxX - r), minY + r), CGPointMake(maxX - r, minY + r)},
        {CGRectMake(0, maxY - r, minX + r, h - (maxY - r)), CGPointMake(minX + r, maxY - r)},
        {CGRectMake(maxX - r, maxY - r, w - (maxX - r), h - (maxY - r)), CGPointMake(maxX - r, maxY - r)},
    };
    for (const auto& corner : corners) {
        CGContextSaveGState(context);
        clipTo(context, corner.clip, s);
        CGContextDrawRadialGradient(context, gradient, corner.centre, r, corner.centre, r + f,
                                    kCGGradientDrawsBeforeStartLocation);
        CGContextRestoreGState(context);
    }

    const double pointWidth = static_cast<double>(pw) / s, pointHeight = static_cast<double>(ph) / s, pixel = 1 / s;
    for (auto ring : {CGRectMake(0, 0, pointWidth, pixel), CGRectMake(0, pointHeight - pixel, pointWidth, pixel),
                      CGRectMake(0, 0, pixel, pointHeight), CGRectMake(pointWidth - pixel, 0, pixel, pointHeight)}) {
        CGContextClearRect(context, ring);
    }
    return CGBitmapContextCreateImage(context);
}

} // namespace Utils
