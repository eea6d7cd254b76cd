#include "Platform/CoreGraphics/Types/CGPath.hpp"

#include <algorithm>

namespace {

// A quarter of an ellipse as one cubic curve: its control points lie this share of the radius from its ends.
constexpr CGFloat quarterEllipseControl = 0.5522847498;

} // namespace

void CGPath::moveToPoint(CGPoint point) { elements_.push_back({CGPathElementType::moveToPoint, {point}}); }

void CGPath::addLineToPoint(CGPoint point) { elements_.push_back({CGPathElementType::addLineToPoint, {point}}); }

void CGPath::addCurveToPoint(CGPoint control1, CGPoint control2, CGPoint end) {
    elements_.push_back({CGPathElementType::addCurveToPoint, {control1, control2, end}});
}

void CGPath::closeSubpath() { elements_.push_back({CGPathElementType::closeSubpath, {}}); }

void CGPath::addRect(CGRect rect) { addRoundedRect(rect, 0, 0); }

void CGPath::addRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight) {
    rect = CGRectStandardize(rect);
    const CGFloat left = CGRectGetMinX(rect), right = CGRectGetMaxX(rect);
    const CGFloat top = CGRectGetMinY(rect), bottom = CGRectGetMaxY(rect);
    const CGFloat rx = std::clamp(cornerWidth, 0.0, rect.size.width / 2);
    const CGFloat ry = std::clamp(cornerHeight, 0.0, rect.size.height / 2);
    const CGFloat kx = rx * quarterEllipseControl, ky = ry * quarterEllipseControl;
    const bool rounded = rx > 0 && ry > 0;
    moveToPoint(CGPointMake(left + (rounded ? rx : 0), top));
    const auto corner = [&](CGPoint from, CGPoint control1, CGPoint control2, CGPoint to) {
        addLineToPoint(from);
        if (rounded) {
            addCurveToPoint(control1, control2, to);
        }
    };
    if (!rounded) {
        addLineToPoint(CGPointMake(right, top));
        addLineToPoint(CGPointMake(right, bottom));
        addLineToPoint(CGPointMake(left, bottom));
        closeSubpath();
        return;
    }
    corner(CGPointMake(right - rx, top), CGPointMake(right - rx + kx, top), CGPointMake(right, top + ry - ky),
           CGPointMake(right, top + ry));
    corner(CGPointMake(right, bottom - ry), CGPointMake(right, bottom - ry + ky),
           CGPointMake(right - rx + kx, bottom), CGPointMake(right - rx, bottom));
    corner(CGPointMake(left + rx, bottom), CGPointMake(left + rx - kx, bottom), CGPointMake(left, bottom - ry + ky),
           CGPointMake(left, bottom - ry));
    corner(CGPointMake(left, top + ry), CGPointMake(left, top + ry - ky), CGPointMake(left + rx - kx, top),
           CGPointMake(left + rx, top));
    closeSubpath();
}

void CGPath::addEllipseInRect(CGRect rect) {
    rect = CGRectStandardize(rect);
    addRoundedRect(rect, rect.size.width / 2, rect.size.height / 2);
}

CGMutablePathRef CGPathCreateMutable() { return std::make_shared<CGPath>(); }

CGPathRef CGPathCreateWithRect(CGRect rect) {
    auto path = CGPathCreateMutable();
    path->addRect(rect);
    return path;
}

CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight) {
    auto path = CGPathCreateMutable();
    path->addRoundedRect(rect, cornerWidth, cornerHeight);
    return path;
}

CGPathRef CGPathCreateWithEllipseInRect(CGRect rect) {
    auto path = CGPathCreateMutable();
    path->addEllipseInRect(rect);
    return path;
}
