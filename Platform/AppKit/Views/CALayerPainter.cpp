#include "Platform/AppKit/Views/CALayerPainter.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/QuartzCore/CAFilter.hpp"

#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

template <class T> T presented(const CALayer& layer, const std::string& key, T fallback) {
    auto value = layer.presentationValueForKey(key);
    if (const auto* held = std::get_if<T>(&value)) {
        return *held;
    }
    return fallback;
}

void paintGradient(QPainter& painter, const CAGradientLayer& layer, const QPainterPath& shape, const QRectF& rect) {
    auto colors = presented<std::vector<CAColor>>(layer, "colors", {});
    if (colors.empty()) {
        return;
    }
    auto locations = presented<std::vector<double>>(layer, "locations", {});
    auto start = presented<CGPoint>(layer, "startPoint", CGPointMake(0.5, 0));
    auto end = presented<CGPoint>(layer, "endPoint", CGPointMake(0.5, 1));
    QPointF from(rect.left() + start.x * rect.width(), rect.top() + start.y * rect.height());
    QPointF to(rect.left() + end.x * rect.width(), rect.top() + end.y * rect.height());
    QGradientStops stops;
    for (std::size_t index = 0; index < colors.size(); ++index) {
        double location = locations.size() == colors.size()
                              ? locations[index]
                              : (colors.size() == 1 ? 0.0 : static_cast<double>(index) / static_cast<double>(colors.size() - 1));
        stops.append({std::clamp(location, 0.0, 1.0), QColorFromCAColor(colors[index])});
    }
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (layer.type() == "radial") {
        double radius = std::hypot(to.x() - from.x(), to.y() - from.y());
        QRadialGradient gradient(from, std::max(radius, 0.001));
        gradient.setStops(stops);
        painter.fillPath(shape, gradient);
    } else {
        QLinearGradient gradient(from, to);
        gradient.setStops(stops);
        painter.fillPath(shape, gradient);
    }
}

} // namespace

QColor QColorFromCAColor(const CAColor& color) {
    return QColor::fromRgbF(static_cast<float>(std::clamp(color.red, 0.0, 1.0)),
                            static_cast<float>(std::clamp(color.green, 0.0, 1.0)),
                            static_cast<float>(std::clamp(color.blue, 0.0, 1.0)),
                            static_cast<float>(std::clamp(color.alpha, 0.0, 1.0)));
}

CAColor CAColorFromNSColor(const NSColor& color) {
    CGFloat red = 0, green = 0, blue = 0, alpha = 0;
    color.getRed(&red, &green, &blue, &alpha);
    return CAColor{red, green, blue, alpha};
}

QColor QColorFromNSColor(const NSColor& color) { return QColorFromCAColor(CAColorFromNSColor(color)); }

QPainterPath CALayerShape(const CALayer& layer, const QRectF& rect) {
    return CARoundedRectPath(rect, presented<double>(layer, "cornerRadius", 0),
                             layer.cornerCurve() == kCACornerCurveContinuous, layer.maskedCorners());
}

namespace {

// A corner as ten points (a start, then three cubic curves), each given as distances from the corner point in
// radii: along the edge that arrives at the corner, then along the edge that leaves it.
struct CornerPoint {
    double along = 0;
    double across = 0;
};
using CornerCurve = std::array<CornerPoint, 10>;

// How far along each edge the continuous curve starts.
constexpr double continuousCornerExtent = 1.52866483;

// The continuous corner: it leaves the edge with no jump of curvature and is tighter than a circle at its middle.
constexpr CornerCurve continuousCorner{{{continuousCornerExtent, 0},
                                        {1.08849323, 0},
                                        {0.86840689, 0},
                                        {0.63149399, 0.07491100},
                                        {0.37282392, 0.16905899},
                                        {0.16905899, 0.37282392},
                                        {0.07491100, 0.63149399},
                                        {0, 0.86840689},
                                        {0, 1.08849323},
                                        {0, continuousCornerExtent}}};

// The quarter circle in the same three curves (30 degrees each), so that the two blend point by point.
const CornerCurve& circularCorner() {
    static const CornerCurve corner = [] {
        CornerCurve curve;
        const double pi = std::acos(-1.0);
        const double control = 4.0 / 3.0 * std::tan(pi / 24);
        const auto at = [](double angle) { return CornerPoint{1 - std::sin(angle), 1 - std::cos(angle)}; };
        curve[0] = at(0);
        for (int part = 0; part < 3; ++part) {
            const double from = part * pi / 6, to = (part + 1) * pi / 6;
            const auto start = at(from), end = at(to);
            curve[1 + part * 3] = {start.along - control * std::cos(from), start.across + control * std::sin(from)};
            curve[2 + part * 3] = {end.along + control * std::cos(to), end.across - control * std::sin(to)};
            curve[3 + part * 3] = end;
        }
        return curve;
    }();
    return corner;
}

} // namespace

QPainterPath CARoundedRectPath(const QRectF& rect, double radius, bool continuous, CACornerMask corners) {
    const double half = std::min(rect.width(), rect.height()) / 2;
    radius = std::min(radius, half);
    QPainterPath path;
    if (!(radius > 0) || (corners & kCALayerAllCorners) == 0) {
        path.addRect(rect);
        return path;
    }
    // Layer corners: MinY is the top in a flipped view.
    const bool topLeft = corners & kCALayerMinXMinYCorner, topRight = corners & kCALayerMaxXMinYCorner;
    const bool bottomLeft = corners & kCALayerMinXMaxYCorner, bottomRight = corners & kCALayerMaxXMaxYCorner;
    if (!continuous) {
        const double tl = topLeft ? radius : 0, tr = topRight ? radius : 0;
        const double bl = bottomLeft ? radius : 0, br = bottomRight ? radius : 0;
        path.moveTo(rect.left() + tl, rect.top());
        path.lineTo(rect.right() - tr, rect.top());
        if (tr > 0) {
            path.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
        }
        path.lineTo(rect.right(), rect.bottom() - br);
        if (br > 0) {
            path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
        }
        path.lineTo(rect.left() + bl, rect.bottom());
        if (bl > 0) {
            path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
        }
        path.lineTo(rect.left(), rect.top() + tl);
        if (tl > 0) {
            path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
        }
        path.closeSubpath();
        return path;
    }
    // Where the sides are too short for the whole curve it turns into the circle: a capsule stays a capsule.
    const double smooth = std::clamp((half / radius - 1) / (continuousCornerExtent - 1), 0.0, 1.0);
    CornerCurve curve;
    for (std::size_t index = 0; index < curve.size(); ++index) {
        const auto& circle = circularCorner()[index];
        const auto& smoothed = continuousCorner[index];
        curve[index] = {circle.along + (smoothed.along - circle.along) * smooth,
                        circle.across + (smoothed.across - circle.across) * smooth};
    }
    struct Corner {
        QPointF at;
        // Back along the edge that arrives, and on along the edge that leaves.
        QPointF arriving;
        QPointF leaving;
        bool rounded;
    };
    // Clockwise from the top right.
    const std::array<Corner, 4> ordered{{{rect.topRight(), {-1, 0}, {0, 1}, topRight},
                                         {rect.bottomRight(), {0, -1}, {-1, 0}, bottomRight},
                                         {rect.bottomLeft(), {1, 0}, {0, -1}, bottomLeft},
                                         {rect.topLeft(), {0, 1}, {1, 0}, topLeft}}};
    for (std::size_t index = 0; index < ordered.size(); ++index) {
        const auto& corner = ordered[index];
        const auto point = [&](const CornerPoint& at) {
            return corner.at + radius * (at.along * corner.arriving + at.across * corner.leaving);
        };
        const QPointF start = corner.rounded ? point(curve[0]) : corner.at;
        index == 0 ? path.moveTo(start) : path.lineTo(start);
        if (corner.rounded) {
            for (std::size_t part = 1; part < curve.size(); part += 3) {
                path.cubicTo(point(curve[part]), point(curve[part + 1]), point(curve[part + 2]));
            }
        }
    }
    path.closeSubpath();
    return path;
}

namespace {

// A pixel's four channels in 32-bit lanes of two words (blue and red, green and alpha), so that a box's
// channel sums add and subtract as two numbers.
struct ChannelSums {
    std::uint64_t blueRed = 0;
    std::uint64_t greenAlpha = 0;

    static ChannelSums of(QRgb pixel) {
        const std::uint64_t word = pixel;
        return {(word & 0xff) | (word & 0xff0000) << 16, (word >> 8 & 0xff) | (word & 0xff000000) << 8};
    }
    void add(const ChannelSums& other) {
        blueRed += other.blueRed;
        greenAlpha += other.greenAlpha;
    }
    void subtract(const ChannelSums& other) {
        blueRed -= other.blueRed;
        greenAlpha -= other.greenAlpha;
    }
};

} // namespace

QImage boxBlurred(const QImage& source, int radius) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = image.width(), height = image.height(), count = 2 * radius + 1;
    if (radius <= 0 || image.isNull()) {
        return image;
    }
    // A box's sums over its size, by lookup: each sum is a whole number of at most 255 a pixel.
    std::vector<quint8> mean(static_cast<std::size_t>(255 * count + 1));
    for (std::size_t sum = 0; sum < mean.size(); ++sum) {
        mean[sum] = static_cast<quint8>(sum / static_cast<std::size_t>(count));
    }
    const auto meanOf = [&](const ChannelSums& box) {
        return static_cast<QRgb>(mean[box.blueRed & 0xffffffff]) |
               static_cast<QRgb>(mean[box.greenAlpha & 0xffffffff]) << 8 |
               static_cast<QRgb>(mean[box.blueRed >> 32]) << 16 |
               static_cast<QRgb>(mean[box.greenAlpha >> 32]) << 24;
    };
    // A row reaching past its ends to its end pixels, or the sums down every column.
    std::vector<ChannelSums> line(static_cast<std::size_t>(std::max(width + 2 * radius + 1, width)));
    QImage out(image.size(), image.format());
    for (int pass = 0; pass < 4; ++pass) {
        const auto* in = reinterpret_cast<const QRgb*>(std::as_const(image).constBits());
        auto* written = reinterpret_cast<QRgb*>(out.bits());
        const qsizetype stride = image.bytesPerLine() / 4;
        if (pass % 2 == 0) {
            // Across each row.
            for (int y = 0; y < height; ++y) {
                const QRgb* row = in + y * stride;
                QRgb* target = written + y * stride;
                for (int x = -radius; x <= width + radius; ++x) {
                    line[static_cast<std::size_t>(x + radius)] =
                        ChannelSums::of(row[std::clamp(x, 0, width - 1)]);
                }
                ChannelSums box;
                for (int at = 0; at < count; ++at) {
                    box.add(line[static_cast<std::size_t>(at)]);
                }
                for (int x = 0; x < width; ++x) {
                    target[x] = meanOf(box);
                    box.add(line[static_cast<std::size_t>(x + count)]);
                    box.subtract(line[static_cast<std::size_t>(x)]);
                }
            }
        } else {
            // Down each column, every column a row at a time.
            std::fill(line.begin(), line.begin() + width, ChannelSums{});
            const auto add = [&](int y, bool adding) {
                const QRgb* row = in + std::clamp(y, 0, height - 1) * stride;
                for (int x = 0; x < width; ++x) {
                    auto& box = line[static_cast<std::size_t>(x)];
                    adding ? box.add(ChannelSums::of(row[x])) : box.subtract(ChannelSums::of(row[x]));
                }
            };
            for (int y = -radius; y <= radius; ++y) {
                add(y, true);
            }
            for (int y = 0; y < height; ++y) {
                QRgb* target = written + y * stride;
                for (int x = 0; x < width; ++x) {
                    target[x] = meanOf(line[static_cast<std::size_t>(x)]);
                }
                add(y + radius + 1, true);
                add(y - radius, false);
            }
        }
        std::swap(image, out);
    }
    return image;
}

namespace {

// The blur a backdrop asks for (its Gaussian or variable blur), in points.
double backdropBlurRadius(const CABackdropLayer& layer) {
    double radius = 0;
    for (const char* name : {"gaussianBlur", "variableBlur"}) {
        if (auto filter = layer.filterNamed(name)) {
            auto value = filter->valueForKey("inputRadius");
            if (const auto* number = std::get_if<double>(&value)) {
                radius = std::max(radius, *number);
            }
        }
    }
    return radius;
}

// What lies behind a backdrop, blurred, where the picture drawn so far can be read back (an image); a light
// veil stands for it elsewhere.
void paintBackdrop(QPainter& painter, const CABackdropLayer& layer, const QPainterPath& shape,
                   const QRectF& rect) {
    // The engine's own device: a widget rendered into an image paints through it with the widget as device.
    QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    auto* picture = dynamic_cast<QImage*>(device);
    double radius = backdropBlurRadius(layer);
    const QTransform& toDevice = painter.deviceTransform();
    QRect area = picture && toDevice.type() <= QTransform::TxScale
                     ? toDevice.mapRect(rect).toAlignedRect() & picture->rect()
                     : QRect();
    if (area.isEmpty() || radius <= 0) {
        painter.fillPath(shape, QColor(255, 255, 255, 90));
        return;
    }
    // Blurred at a quarter of the radius a pixel, then smoothly back up: the cost stays small for large radii.
    double pixels = radius * std::abs(toDevice.m11());
    double step = std::max(1.0, pixels / 4);
    QImage small = picture->copy(area).scaled(std::max(1, static_cast<int>(area.width() / step)),
                                              std::max(1, static_cast<int>(area.height() / step)),
                                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage blurred = boxBlurred(small, static_cast<int>(std::lround(pixels / step)))
                         .scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // A variable blur blurs as much as its mask lets it: elsewhere what lies behind stays sharp.
    auto variable = layer.filterNamed("variableBlur");
    if (auto mask = variable ? variable->imageForKey("inputMaskImage") : nullptr) {
        QImage alpha = CoreGraphicsBridge::qImage(*mask);
        if (!alpha.isNull()) {
            QPainter cut(&blurred);
            cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            cut.drawImage(QRect(QPoint(0, 0), area.size()), alpha);
        }
    }
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.drawImage(toDevice.inverted().mapRect(QRectF(area)), blurred);
    painter.restore();
}

// Whether painting the layer leaves every pixel as it was: no backdrop, background, contents, gradient or border,
// and no sublayer that paints. Such a layer's masked picture is all transparent, so it is not drawn at all.
bool paintsNothing(const CALayer& layer) {
    if (layer.isHidden() || presented<double>(layer, "opacity", 1) <= 0) {
        return true;
    }
    if (dynamic_cast<const CABackdropLayer*>(&layer) != nullptr ||
        dynamic_cast<const CAGradientLayer*>(&layer) != nullptr || layer.contents() ||
        presented<double>(layer, "borderWidth", 0) > 0) {
        return false;
    }
    auto background = layer.presentationValueForKey("backgroundColor");
    if (std::holds_alternative<CAColor>(background)) {
        return false;
    }
    return std::all_of(layer.sublayers().begin(), layer.sublayers().end(),
                       [](const auto& sublayer) { return paintsNothing(*sublayer); });
}

// Everything of a layer but its mask and shadow; its opacity too unless the caller applies it.
void paintLayerUnmasked(QPainter& painter, const CALayer& layer, const QRectF& rect, bool withOpacity) {
    painter.save();
    if (withOpacity) {
        painter.setOpacity(painter.opacity() * presented<double>(layer, "opacity", 1));
    }
    auto transform = presented<CGAffineTransform>(layer, "transform", CGAffineTransformIdentity);
    if (transform != CGAffineTransformIdentity) {
        QPointF centre = rect.center();
        painter.translate(centre);
        painter.setTransform(QTransform(transform.a, transform.b, transform.c, transform.d, transform.tx, transform.ty),
                             true);
        painter.translate(-centre);
    }
    auto shape = CALayerShape(layer, rect);
    if (const auto* backdrop = dynamic_cast<const CABackdropLayer*>(&layer)) {
        paintBackdrop(painter, *backdrop, shape, rect);
    }
    auto background = layer.presentationValueForKey("backgroundColor");
    if (const auto* colour = std::get_if<CAColor>(&background)) {
        painter.fillPath(shape, QColorFromCAColor(*colour));
    }
    if (const auto& contents = layer.contents()) {
        QImage image = CoreGraphicsBridge::qImage(*contents);
        if (!image.isNull()) {
            painter.save();
            painter.setClipPath(shape, Qt::IntersectClip);
            painter.drawImage(rect, image);
            painter.restore();
        }
    }
    if (const auto* gradient = dynamic_cast<const CAGradientLayer*>(&layer)) {
        paintGradient(painter, *gradient, shape, rect);
    }
    if (layer.masksToBounds()) {
        painter.setClipPath(shape, Qt::IntersectClip);
    }
    for (const auto& sublayer : layer.sublayers()) {
        auto frame = sublayer->frame();
        CALayerPaint(painter, *sublayer,
                     QRectF(rect.left() + frame.origin.x, rect.top() + frame.origin.y, frame.size.width,
                            frame.size.height));
    }
    double borderWidth = presented<double>(layer, "borderWidth", 0);
    if (borderWidth > 0) {
        painter.setClipping(false);
        QPen pen(QColorFromCAColor(presented<CAColor>(layer, "borderColor", CAColor{})), borderWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        double inset = borderWidth / 2;
        painter.drawPath(CALayerShape(layer, rect.adjusted(inset, inset, -inset, -inset)));
    }
    painter.restore();
}

// A layer that draws only its fill in its shape: its shadow is that shape's, at the fill's alpha, and can be kept.
std::optional<CALayerShadow> shapeShadow(const CALayer& layer, const QRectF& rect, CALayerShadow shadow) {
    if (shadow.path) {
        return shadow;
    }
    const auto background = layer.presentationValueForKey("backgroundColor");
    const auto* fill = std::get_if<CAColor>(&background);
    if (fill == nullptr || dynamic_cast<const CABackdropLayer*>(&layer) != nullptr ||
        dynamic_cast<const CAGradientLayer*>(&layer) != nullptr || layer.contents() || !layer.sublayers().empty() ||
        presented<double>(layer, "borderWidth", 0) > 0 ||
        presented<CGAffineTransform>(layer, "transform", CGAffineTransformIdentity) != CGAffineTransformIdentity) {
        return std::nullopt;
    }
    shadow.color.setAlphaF(static_cast<float>(shadow.color.alphaF() * std::clamp(fill->alpha, 0.0, 1.0)));
    shadow.path = CALayerShape(layer, QRectF(QPointF(0, 0), rect.size()));
    return shadow;
}

// A blank picture of `size` points at `ratio` pixels a point.
QImage blankPicture(QSizeF size, double ratio) {
    QImage picture(QSize(std::max(1, static_cast<int>(std::ceil(size.width() * ratio))),
                         std::max(1, static_cast<int>(std::ceil(size.height() * ratio)))),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    return picture;
}

// The blur in pixels, each of its two passes a way, that stands for a shadow's radius.
int shadowBlurPixels(double radius, double ratio) {
    return std::max(0, static_cast<int>(std::lround(radius * ratio / 2)));
}

// Shadows of paths lately painted: a view repainted for any other reason blurs none of them again.
struct PathShadow {
    QPainterPath path;
    QSize pixels;
    double ratio = 1;
    QRgb color = 0;
    int blur = 0;
    QImage picture;
};

QImage pathShadowPicture(const QPainterPath& path, QSizeF size, double ratio, const QColor& color, int blur, int pad) {
    static std::vector<PathShadow> kept;
    constexpr std::size_t keptLimit = 8;
    const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)) + 2 * pad,
                       static_cast<int>(std::ceil(size.height() * ratio)) + 2 * pad);
    const QRgb rgba = color.rgba();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->pixels == pixels && it->ratio == ratio && it->color == rgba && it->blur == blur && it->path == path) {
            // The latest last, so the oldest goes first.
            std::rotate(it, it + 1, kept.end());
            return kept.back().picture;
        }
    }
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter fill(&picture);
        fill.setRenderHint(QPainter::Antialiasing);
        fill.translate(pad, pad);
        fill.scale(ratio, ratio);
        fill.fillPath(path, color);
    }
    picture = boxBlurred(picture, blur);
    picture.setDevicePixelRatio(ratio);
    if (kept.size() >= keptLimit) {
        kept.erase(kept.begin());
    }
    kept.push_back({path, pixels, ratio, rgba, blur, picture});
    return picture;
}

} // namespace

double CALayerPainterPixelRatio(const QPainter& painter) {
    const QTransform& transform = painter.deviceTransform();
    const double scale =
        std::max(std::hypot(transform.m11(), transform.m12()), std::hypot(transform.m21(), transform.m22()));
    return std::max(scale, 1.0);
}

std::optional<CALayerShadow> CALayerPresentedShadow(const CALayer& layer) {
    const double opacity = std::clamp(presented<double>(layer, "shadowOpacity", 0), 0.0, 1.0);
    const auto color = presented<CAColor>(layer, "shadowColor", CAColor{0, 0, 0, 1});
    const double alpha = opacity * std::clamp(color.alpha, 0.0, 1.0);
    if (!(alpha > 0)) {
        return std::nullopt;
    }
    CALayerShadow shadow;
    shadow.color = QColorFromCAColor(CAColor{color.red, color.green, color.blue, alpha});
    shadow.radius = std::max(0.0, presented<double>(layer, "shadowRadius", 3));
    const auto offset = presented<CGSize>(layer, "shadowOffset", CGSizeMake(0, -3));
    // A positive height lifts the shadow, as on the Mac; the view's y runs down.
    shadow.offset = QPointF(offset.width, -offset.height);
    if (const auto& path = layer.shadowPath()) {
        shadow.path = QPainterPathFromCGPath(*path);
    }
    return shadow;
}

QMarginsF CALayerShadowMargins(const CALayerShadow& shadow) {
    // Two passes of half the radius each way reach the radius; a point more for the antialiased edge.
    const double reach = shadow.radius + 1;
    return QMarginsF(reach + std::max(0.0, -shadow.offset.x()), reach + std::max(0.0, -shadow.offset.y()),
                     reach + std::max(0.0, shadow.offset.x()), reach + std::max(0.0, shadow.offset.y()));
}

CALayerShadowPicture CALayerMakeShadowPicture(const CALayerShadow& shadow, QSizeF size, double ratio,
                                              const QImage* caster) {
    const int blur = shadowBlurPixels(shadow.radius, ratio);
    const int pad = 2 * blur + 1;
    if (shadow.path) {
        return {pathShadowPicture(*shadow.path, size, ratio, shadow.color, blur, pad), pad};
    }
    if (caster == nullptr || caster->isNull()) {
        return {};
    }
    QImage picture(caster->size() + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        QPainter tint(&picture);
        tint.setCompositionMode(QPainter::CompositionMode_Source);
        tint.drawImage(QRectF(QPointF(pad, pad), QSizeF(caster->size())), *caster,
                       QRectF(QPointF(0, 0), QSizeF(caster->size())));
        // The caster's alpha in the shadow's colour.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(picture.rect(), shadow.color);
    }
    picture = boxBlurred(picture, blur);
    picture.setDevicePixelRatio(ratio);
    return {std::move(picture), pad};
}

void CALayerDrawShadowPicture(QPainter& painter, const CALayerShadow& shadow, const QRectF& rect,
                              const CALayerShadowPicture& picture) {
    if (picture.picture.isNull()) {
        return;
    }
    const double inset = picture.pad / picture.picture.devicePixelRatio();
    painter.drawImage(rect.topLeft() + shadow.offset - QPointF(inset, inset), picture.picture);
}

namespace {

// A shadow made and drawn at once, at the painter's pixel ratio (or the caster's).
void paintShadow(QPainter& painter, const CALayerShadow& shadow, const QRectF& rect, const QImage* caster) {
    const double ratio = caster != nullptr && !shadow.path ? caster->devicePixelRatio()
                                                           : CALayerPainterPixelRatio(painter);
    CALayerDrawShadowPicture(painter, shadow, rect, CALayerMakeShadowPicture(shadow, rect.size(), ratio, caster));
}

} // namespace

void CALayerCutByMask(QImage& picture, const CALayer& mask, QImage* scratch) {
    const double ratio = picture.devicePixelRatio();
    QImage own;
    QImage& alpha = scratch != nullptr ? *scratch : own;
    if (alpha.size() != picture.size() || alpha.format() != QImage::Format_ARGB32_Premultiplied) {
        alpha = QImage(picture.size(), QImage::Format_ARGB32_Premultiplied);
    }
    alpha.setDevicePixelRatio(ratio);
    alpha.fill(Qt::transparent);
    {
        QPainter maskPainter(&alpha);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        const auto frame = mask.frame();
        const QRectF whole(QPointF(0, 0), picture.deviceIndependentSize());
        CALayerPaint(maskPainter, mask,
                     frame.size.width > 0 ? QRectF(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height)
                                          : whole);
    }
    QPainter cut(&picture);
    cut.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    cut.drawImage(QPointF(0, 0), alpha);
}

void CALayerPaint(QPainter& painter, const CALayer& layer, const QRectF& rect) {
    const double opacity = presented<double>(layer, "opacity", 1);
    if (layer.isHidden() || opacity <= 0) {
        return;
    }
    const auto& mask = layer.mask();
    auto shadow = CALayerPresentedShadow(layer);
    if (!mask && !shadow) {
        paintLayerUnmasked(painter, layer, rect, true);
        return;
    }
    if (!mask) {
        if (auto cast = shapeShadow(layer, rect, *shadow)) {
            painter.save();
            painter.setOpacity(painter.opacity() * opacity);
            paintShadow(painter, *cast, rect, nullptr);
            painter.restore();
            paintLayerUnmasked(painter, layer, rect, true);
            return;
        }
    }
    if (paintsNothing(layer) && !(shadow && shadow->path)) {
        return;
    }
    // Drawn apart, then cut by the mask's alpha; what is left casts the shadow, and all of it shows at the
    // layer's opacity.
    QImage picture = blankPicture(rect.size(), CALayerPainterPixelRatio(painter));
    {
        QPainter own(&picture);
        own.setRenderHint(QPainter::Antialiasing);
        paintLayerUnmasked(own, layer, QRectF(QPointF(0, 0), rect.size()), false);
    }
    if (mask) {
        CALayerCutByMask(picture, *mask);
    }
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    if (shadow) {
        paintShadow(painter, *shadow, rect, &picture);
    }
    painter.drawImage(rect.topLeft(), picture);
    painter.restore();
}

void CALayerPaintContent(QPainter& painter, const CALayer& layer, const QRectF& rect) {
    if (!layer.isHidden()) {
        paintLayerUnmasked(painter, layer, rect, false);
    }
}

bool CALayerComposesAsGroup(const CALayer& layer) {
    return !layer.isHidden() &&
           (presented<double>(layer, "opacity", 1) < 1 || layer.mask() || CALayerPresentedShadow(layer).has_value());
}

QPainterPath QPainterPathFromCGPath(const CGPath& path) {
    QPainterPath out;
    const auto point = [](const CGPoint& at) { return QPointF(at.x, at.y); };
    for (const auto& element : path.elements()) {
        switch (element.type) {
        case CGPathElementType::moveToPoint:
            out.moveTo(point(element.points[0]));
            break;
        case CGPathElementType::addLineToPoint:
            out.lineTo(point(element.points[0]));
            break;
        case CGPathElementType::addCurveToPoint:
            out.cubicTo(point(element.points[0]), point(element.points[1]), point(element.points[2]));
            break;
        case CGPathElementType::closeSubpath:
            out.closeSubpath();
            break;
        }
    }
    return out;
}
