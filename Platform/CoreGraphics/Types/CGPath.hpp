#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <array>
#include <memory>
#include <vector>

// A path as its elements in user-space points: moves, straight lines, cubic curves and closes. Shared as an
// immutable `CGPathRef` once made (a layer's shadow path, say).
enum class CGPathElementType { moveToPoint, addLineToPoint, addCurveToPoint, closeSubpath };

struct CGPathElement {
    CGPathElementType type = CGPathElementType::moveToPoint;
    // A move or a line: its point first; a curve: both control points, then its end.
    std::array<CGPoint, 3> points{};
    friend bool operator==(const CGPathElement&, const CGPathElement&) = default;
};

class CGPath {
public:
    const std::vector<CGPathElement>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }

    void moveToPoint(CGPoint point);
    void addLineToPoint(CGPoint point);
    void addCurveToPoint(CGPoint control1, CGPoint control2, CGPoint end);
    void closeSubpath();
    void addRect(CGRect rect);
    // Quarter ellipses of the corner's width and height (at most half the rectangle's) at every corner.
    void addRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight);
    void addEllipseInRect(CGRect rect);

    friend bool operator==(const CGPath&, const CGPath&) = default;

private:
    std::vector<CGPathElement> elements_;
};

using CGPathRef = std::shared_ptr<const CGPath>;
using CGMutablePathRef = std::shared_ptr<CGPath>;

CGMutablePathRef CGPathCreateMutable();
CGPathRef CGPathCreateWithRect(CGRect rect);
CGPathRef CGPathCreateWithRoundedRect(CGRect rect, CGFloat cornerWidth, CGFloat cornerHeight);
CGPathRef CGPathCreateWithEllipseInRect(CGRect rect);
