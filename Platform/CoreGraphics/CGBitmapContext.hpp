#pragma once

#include "Platform/CoreGraphics/Types/CGAffineTransform.hpp"
#include "Platform/CoreGraphics/Types/CGColorSpace.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Drawing into bitmaps: a bitmap context owns its pixels (8 bits per component, 32 bits per pixel, alpha
// premultiplied or skipped) and draws images, fills and clips with a transform. Its space has its origin at the
// bottom-left corner and y growing upwards; its first row of bytes is the top row.

enum CGInterpolationQuality : std::int32_t {
    kCGInterpolationDefault = 0,
    kCGInterpolationNone = 1,
    kCGInterpolationLow = 2,
    kCGInterpolationHigh = 3,
    kCGInterpolationMedium = 4,
};

enum CGBlendMode : std::int32_t {
    kCGBlendModeNormal = 0,
    kCGBlendModeClear = 16,
    kCGBlendModeCopy = 17,
};

class CGContext;
using CGContextRef = std::shared_ptr<CGContext>;

// `data` must be null: the context allocates zeroed pixels of its own. `bytesPerRow` 0 lets the context choose
// (rows padded to 16 bytes). Null for a zero or too large size, components other than 8 bits, no colour space,
// rows too short, or a layout the context cannot draw in: alpha premultiplied or skipped, first with 32-bit
// little-endian order or last with big-endian or default order.
CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                   std::size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo);
// A copy of the pixels as they are now.
CGImageRef CGBitmapContextCreateImage(const CGContextRef& context);
std::size_t CGBitmapContextGetWidth(const CGContextRef& context);
std::size_t CGBitmapContextGetHeight(const CGContextRef& context);
std::size_t CGBitmapContextGetBytesPerRow(const CGContextRef& context);
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& context);
CGColorSpaceRef CGBitmapContextGetColorSpace(const CGContextRef& context);
// The pixels, rows top first; null for a null context.
const std::uint8_t* CGBitmapContextGetData(const CGContextRef& context);

void CGContextSaveGState(const CGContextRef& context);
void CGContextRestoreGState(const CGContextRef& context);
void CGContextSetInterpolationQuality(const CGContextRef& context, CGInterpolationQuality quality);
CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& context);
void CGContextSetBlendMode(const CGContextRef& context, CGBlendMode mode);
void CGContextSetAlpha(const CGContextRef& context, CGFloat alpha);
void CGContextSetRGBFillColor(const CGContextRef& context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);

// The transform from user space to the context's pixels; each change applies before the current one.
CGAffineTransform CGContextGetCTM(const CGContextRef& context);
void CGContextScaleCTM(const CGContextRef& context, CGFloat sx, CGFloat sy);
void CGContextTranslateCTM(const CGContextRef& context, CGFloat tx, CGFloat ty);
void CGContextConcatCTM(const CGContextRef& context, const CGAffineTransform& transform);

// The current path, in user space at the time each point is added.
void CGContextBeginPath(const CGContextRef& context);
void CGContextMoveToPoint(const CGContextRef& context, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(const CGContextRef& context, CGFloat x, CGFloat y);
// A line from the current point to where an arc of `radius` touches the line towards (x1, y1), then that arc,
// which also touches the line from (x1, y1) to (x2, y2). Only the line when the three points are in one line or
// the radius is 0.
void CGContextAddArcToPoint(const CGContextRef& context, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2,
                            CGFloat radius);
void CGContextAddRect(const CGContextRef& context, const CGRect& rect);
void CGContextClosePath(const CGContextRef& context);
// Narrows the clip to the current path (non-zero winding, or even-odd) and clears the path.
void CGContextClip(const CGContextRef& context);
void CGContextEOClip(const CGContextRef& context);
// Fills the current path (non-zero winding) with the fill colour and clears the path.
void CGContextFillPath(const CGContextRef& context);
void CGContextFillRect(const CGContextRef& context, const CGRect& rect);
// Makes the rectangle fully transparent, clip permitting.
void CGContextClearRect(const CGContextRef& context, const CGRect& rect);

// Draws the image upright into the rectangle (its top row along the rectangle's high y edge), through the
// transform and the clip. An image of its size only draws nothing.
void CGContextDrawImage(const CGContextRef& context, const CGRect& rect, const CGImageRef& image);

// MARK: Antialiasing and gradients

// Off: fills and clips cover whole pixels only (a pixel is in when its centre is).
void CGContextSetShouldAntialias(const CGContextRef& context, bool shouldAntialias);

using CGGradientDrawingOptions = std::uint32_t;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsBeforeStartLocation = 1;
inline constexpr CGGradientDrawingOptions kCGGradientDrawsAfterEndLocation = 2;

// Colour stops (red, green, blue, alpha) at locations 0…1.
struct CGGradient {
    struct Stop {
        CGFloat location;
        CGFloat red, green, blue, alpha;
    };
    std::vector<Stop> stops;
};
using CGGradientRef = std::shared_ptr<const CGGradient>;

// `components` holds four numbers per stop; `locations` null spreads the stops evenly. Null for fewer than two
// stops or no colour space.
CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* components,
                                                  const CGFloat* locations, std::size_t count);
// Through the clip: along the line from start to end (constant across it), or between two circles. The stand-in
// always spreads the end colours past both ends, as if both options were given; drawings here that ask for less
// end in a clear colour, which looks the same.
void CGContextDrawLinearGradient(const CGContextRef& context, const CGGradientRef& gradient, CGPoint startPoint,
                                 CGPoint endPoint, CGGradientDrawingOptions options);
void CGContextDrawRadialGradient(const CGContextRef& context, const CGGradientRef& gradient, CGPoint startCenter,
                                 CGFloat startRadius, CGPoint endCenter, CGFloat endRadius,
                                 CGGradientDrawingOptions options);
