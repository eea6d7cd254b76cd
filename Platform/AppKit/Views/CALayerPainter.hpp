#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/QuartzCore/CALayer.hpp"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>

class QPainter;

// Draws a layer's presentation values into a rectangle: opacity, transform about the centre, the fill (a
// gradient for a gradient layer) in the rounded rectangle of its corner radius, curve and masked corners, the border,
// the sublayers at their frames, and the mask's alpha. Backdrops and filters are drawn as what they tint: a
// backdrop layer is its fill over a light translucent veil.
void CALayerPaint(QPainter& painter, const CALayer& layer, const QRectF& rect);

// The rounded rectangle of a layer's corners in `rect`.
QPainterPath CALayerShape(const CALayer& layer, const QRectF& rect);

// A rounded rectangle with `radius` (at most half the shorter side) at the `corners` given: quarter circles, or
// with `continuous` the curve that leaves each edge gradually, 1.53 radii before the corner, turning into the
// circle as the sides grow too short for that. Layers and shapes round their corners with it.
QPainterPath CARoundedRectPath(const QRectF& rect, double radius, bool continuous,
                               CACornerMask corners = kCALayerAllCorners);

QColor QColorFromCAColor(const CAColor& color);
// A box blur of `radius` pixels, twice across and down: near enough to a Gaussian of that radius for a picture.
QImage boxBlurred(const QImage& source, int radius);
CAColor CAColorFromNSColor(const NSColor& color);
QColor QColorFromNSColor(const NSColor& color);
