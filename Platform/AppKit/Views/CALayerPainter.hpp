#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/QuartzCore/CALayer.hpp"

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;

// Draws a layer's presentation values into a rectangle: its shadow, opacity, transform about the centre, the fill
// (a gradient for a gradient layer) in the rounded rectangle of its corner radius, corner curve and masked corners,
// the border, the sublayers at their frames, and the mask's alpha. Backdrops and filters are drawn as what they
// tint: a backdrop layer is its fill over a light translucent veil.
void CALayerPaint(QPainter& painter, const CALayer& layer, const QRectF& rect);

// Everything of a layer but its own opacity, mask and shadow: what a view draws under its subviews when it
// applies those three to its whole subtree (NSView does).
void CALayerPaintContent(QPainter& painter, const CALayer& layer, const QRectF& rect);

// Whether a view must draw its subtree as one group under the layer: the layer is shown below full opacity, is
// masked, or casts a shadow.
bool CALayerComposesAsGroup(const CALayer& layer);

// Cuts `picture` (premultiplied, at its pixel ratio) by the alpha of `mask`, drawn at its frame (over the whole
// picture when the mask has no size). The mask is drawn into `scratch` when given (kept from frame to frame).
void CALayerCutByMask(QImage& picture, const CALayer& mask, QImage* scratch = nullptr);

// The rounded rectangle of a layer's corners in `rect`.
QPainterPath CALayerShape(const CALayer& layer, const QRectF& rect);

// A rounded rectangle with `radius` (at most half the shorter side) at the `corners` given: quarter circles, or
// with `continuous` the curve that leaves each edge gradually, 1.53 radii before the corner, turning into the
// circle as the sides grow too short for that. Layers and shapes round their corners with it.
QPainterPath CARoundedRectPath(const QRectF& rect, double radius, bool continuous,
                               CACornerMask corners = kCALayerAllCorners);

// A shadow as a layer casts it now.
struct CALayerShadow {
    // The shadow's colour with its opacity folded into the alpha.
    QColor color;
    // The blur's radius in points, about twice the deviation of the Gaussian it stands for.
    double radius = 0;
    // In the view's coordinates (y down).
    QPointF offset;
    // What casts it, in the coordinates of the rectangle it is cast from (origin at its top-left corner); none:
    // the caster's picture.
    std::optional<QPainterPath> path;
};
// None when the layer casts none (no opacity, or a clear colour).
std::optional<CALayerShadow> CALayerPresentedShadow(const CALayer& layer);
// How far the shadow of a rectangle reaches beyond it on each side.
QMarginsF CALayerShadowMargins(const CALayerShadow& shadow);
// A shadow drawn and blurred, `pad` pixels wider than what casts it on every side.
struct CALayerShadowPicture {
    QImage picture;
    int pad = 0;
};
// The shadow cast by what lies in a rectangle of `size` points at `ratio` pixels a point: the shadow's path, else
// the alpha of `caster` (a picture of the rectangle, at that ratio). Shadows of a path are kept for the next paint
// of the same shadow.
CALayerShadowPicture CALayerMakeShadowPicture(const CALayerShadow& shadow, QSizeF size, double ratio,
                                              const QImage* caster);
// Draws it under what casts it, at `rect`, moved by the shadow's offset.
void CALayerDrawShadowPicture(QPainter& painter, const CALayerShadow& shadow, const QRectF& rect,
                              const CALayerShadowPicture& picture);
// The device pixels a painter draws per point, at least 1.
double CALayerPainterPixelRatio(const QPainter& painter);
QPainterPath QPainterPathFromCGPath(const CGPath& path);

QColor QColorFromCAColor(const CAColor& color);
// A box blur of `radius` pixels, twice across and down: near enough to a Gaussian of that radius for a picture.
QImage boxBlurred(const QImage& source, int radius);
CAColor CAColorFromNSColor(const NSColor& color);
QColor QColorFromNSColor(const NSColor& color);
