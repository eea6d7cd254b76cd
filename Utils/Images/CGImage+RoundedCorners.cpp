/*
 * Rounds corners by drawing the image through a clip path into a new bitmap of the same pixel
 * size. The path is one closed outline, and each corner adds either an arc or two straight lines
 * to it.
 */
#include "Utils/Images/CGImage+RoundedCorners.hpp"

#include "Platform/CoreGraphics/CGBitmapContext.hpp"

namespace Utils {

CGImageRef roundingCorners(const CGImageRef& image, RectCorner corners, double radius) {
    if (!image) {
        return nullptr;
    }
    auto context = CGBitmapContextCreate(nullptr, image->width(), image->height(), 8, 0, CGColorSpaceCreateDeviceRGB(),
                                         kCGImageAlphaPremultipliedLast | kCGBitmapByteOrder32Big);
    if (!context) {
        return nullptr;
    }
    auto rect = CGRectMake(0, 0, static_cast<double>(image->width()), static_cast<double>(image->height()));
    double minX = CGRectGetMinX(rect), midX = CGRectGetMidX(rect), maxX = CGRectGetMaxX(rect);
    double minY = CGRectGetMinY(rect), midY = CGRectGetMidY(rect), maxY = CGRectGetMaxY(rect);
    // One step of the outline: the corner point and the middle of the edge that follows it. The y
    // axis points up, so the top corners lie at maxY.
    struct Turn {
        RectCorner corner;
        CGPoint at;
        CGPoint next;
    };
    // Round the outline from the middle of the left edge: top left, top right, bottom right, bottom left.
    const Turn turns[] = {
        {RectCorner::topLeft, {minX, maxY}, {midX, maxY}},
        {RectCorner::topRight, {maxX, maxY}, {maxX, midY}},
        {RectCorner::bottomRight, {maxX, minY}, {midX, minY}},
        {RectCorner::bottomLeft, {minX, minY}, {minX, midY}},
    };
    CGContextBeginPath(context);
    CGContextMoveToPoint(context, minX, midY);
    for (const auto& turn : turns) {
        if (corners.contains(turn.corner)) {
            // Draws a line to where the arc starts, then the arc. For a 100 × 60 image with radius
            // 10, the top left goes from (0, 30) to (0, 50) and curves to (10, 60); the next turn
            // continues from there.
            CGContextAddArcToPoint(context, turn.at.x, turn.at.y, turn.next.x, turn.next.y, radius);
        } else {
            CGContextAddLineToPoint(context, turn.at.x, turn.at.y);
            CGContextAddLineToPoint(context, turn.next.x, turn.next.y);
        }
    }
    CGContextClosePath(context);
    // The clip must be set before drawing, as it affects only later drawing. Pixels outside it
    // keep the new bitmap's transparent black.
    CGContextClip(context);
    CGContextDrawImage(context, rect, image);
    return CGBitmapContextCreateImage(context);
}

} // namespace Utils
