#include "Platform/CoreGraphics/CGBitmapContext.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

namespace {

struct GraphicsState {
    // User space to the context's pixels (origin bottom-left), in Qt's row-vector order.
    QTransform ctm;
    CGInterpolationQuality interpolation = kCGInterpolationDefault;
    CGBlendMode blendMode = kCGBlendModeNormal;
    CGFloat alpha = 1;
    QColor fillColor = QColor(0, 0, 0, 255);
    bool antialias = true;
    // In the context's pixels, each narrowing the ones before it.
    std::vector<QPainterPath> clips;
};

} // namespace

class CGContext {
public:
    CGContext(std::size_t width, std::size_t height, std::size_t bytesPerRow, CGColorSpaceRef space,
              CGBitmapInfo bitmapInfo, QImage::Format format)
        : width_(width), height_(height), bytesPerRow_(bytesPerRow), space_(std::move(space)),
          bitmapInfo_(bitmapInfo), bytes_(bytesPerRow * height, 0),
          image_(bytes_.data(), static_cast<int>(width), static_cast<int>(height),
                 static_cast<qsizetype>(bytesPerRow), format),
          flip_(1, 0, 0, -1, 0, static_cast<double>(height)) {}

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    const CGColorSpaceRef& colorSpace() const { return space_; }
    CGBitmapInfo bitmapInfo() const { return bitmapInfo_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    GraphicsState& state() { return states_.back(); }
    void save() { states_.push_back(states_.back()); }
    void restore() {
        if (states_.size() > 1) {
            states_.pop_back();
        }
    }

    // The current path, in the context's pixels.
    QPainterPath& path() { return path_; }
    std::optional<QPointF>& currentPoint() { return currentPoint_; }
    QPointF toDevice(CGFloat x, CGFloat y) { return state().ctm.map(QPointF(x, y)); }
    std::optional<QPointF> currentUserPoint() {
        bool invertible = false;
        auto inverse = state().ctm.inverted(&invertible);
        if (!currentPoint_ || !invertible) {
            return std::nullopt;
        }
        return inverse.map(*currentPoint_);
    }
    void clearPath() {
        path_ = QPainterPath();
        currentPoint_.reset();
    }

    // Paints through the clip, blend mode and alpha; `draw` works in the context's pixels with y up.
    template <class Draw> void paint(Draw draw) {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing, state().antialias);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, state().interpolation != kCGInterpolationNone);
        bool first = true;
        for (const auto& clip : state().clips) {
            painter.setClipPath(flip_.map(clip), first ? Qt::ReplaceClip : Qt::IntersectClip);
            first = false;
        }
        switch (state().blendMode) {
        case kCGBlendModeCopy:
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            break;
        case kCGBlendModeClear:
            painter.setCompositionMode(QPainter::CompositionMode_Clear);
            break;
        default:
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        }
        painter.setOpacity(std::clamp(state().alpha, 0.0, 1.0));
        draw(painter, flip_);
    }

private:
    std::size_t width_;
    std::size_t height_;
    std::size_t bytesPerRow_;
    CGColorSpaceRef space_;
    CGBitmapInfo bitmapInfo_;
    std::vector<std::uint8_t> bytes_;
    QImage image_;
    // The context's pixels with y up to Qt's with y down.
    QTransform flip_;
    std::vector<GraphicsState> states_{GraphicsState{}};
    QPainterPath path_;
    std::optional<QPointF> currentPoint_;
};

namespace {

bool drawableLayout(CGBitmapInfo bitmapInfo) {
    auto alpha = bitmapInfo & kCGBitmapAlphaInfoMask;
    return alpha == kCGImageAlphaPremultipliedFirst || alpha == kCGImageAlphaPremultipliedLast ||
           alpha == kCGImageAlphaNoneSkipFirst || alpha == kCGImageAlphaNoneSkipLast;
}

bool isFinite(const QTransform& t) {
    for (double value : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()}) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

QTransform qTransform(const CGAffineTransform& t) {
    return QTransform(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

void fill(CGContext& context, const QPainterPath& path) {
    auto color = context.state().fillColor;
    context.paint([&](QPainter& painter, const QTransform& flip) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(flip.map(path));
    });
}

QPainterPath devicePath(CGContext& context, const CGRect& rect) {
    QPainterPath path;
    auto r = CGRectStandardize(rect);
    path.moveTo(context.toDevice(r.origin.x, r.origin.y));
    path.lineTo(context.toDevice(r.origin.x + r.size.width, r.origin.y));
    path.lineTo(context.toDevice(r.origin.x + r.size.width, r.origin.y + r.size.height));
    path.lineTo(context.toDevice(r.origin.x, r.origin.y + r.size.height));
    path.closeSubpath();
    return path;
}

void clip(const CGContextRef& context, Qt::FillRule rule) {
    if (!context) {
        return;
    }
    auto path = context->path();
    path.setFillRule(rule);
    context->state().clips.push_back(path);
    context->clearPath();
}

} // namespace

CGContextRef CGBitmapContextCreate(void* data, std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                   std::size_t bytesPerRow, const CGColorSpaceRef& space, CGBitmapInfo bitmapInfo) {
    constexpr auto intMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
    if (data != nullptr || width == 0 || height == 0 || width > intMax || height > intMax || bitsPerComponent != 8 ||
        !space || !drawableLayout(bitmapInfo)) {
        return nullptr;
    }
    auto format = CoreGraphicsBridge::qImageFormat(32, bitmapInfo);
    if (!format || width > CoreGraphicsBridge::maximumBufferBytes / 4) {
        return nullptr;
    }
    if (bytesPerRow == 0) {
        bytesPerRow = (width * 4 + 15) / 16 * 16;
    }
    if (bytesPerRow < width * 4 || bytesPerRow % 4 != 0 || height > CoreGraphicsBridge::maximumBufferBytes / bytesPerRow) {
        return nullptr;
    }
    return std::make_shared<CGContext>(width, height, bytesPerRow, space, bitmapInfo, *format);
}

CGImageRef CGBitmapContextCreateImage(const CGContextRef& context) {
    if (!context) {
        return nullptr;
    }
    return CGImageCreate(context->width(), context->height(), 8, 32, context->bytesPerRow(), context->colorSpace(),
                         context->bitmapInfo(), CGDataProviderCreateWithCFData(context->bytes()), nullptr, true,
                         kCGRenderingIntentDefault);
}

std::size_t CGBitmapContextGetWidth(const CGContextRef& context) { return context ? context->width() : 0; }
std::size_t CGBitmapContextGetHeight(const CGContextRef& context) { return context ? context->height() : 0; }
std::size_t CGBitmapContextGetBytesPerRow(const CGContextRef& context) {
    return context ? context->bytesPerRow() : 0;
}
CGBitmapInfo CGBitmapContextGetBitmapInfo(const CGContextRef& context) { return context ? context->bitmapInfo() : 0; }
CGColorSpaceRef CGBitmapContextGetColorSpace(const CGContextRef& context) {
    return context ? context->colorSpace() : nullptr;
}
const std::uint8_t* CGBitmapContextGetData(const CGContextRef& context) {
    return context ? context->bytes().data() : nullptr;
}

void CGContextSaveGState(const CGContextRef& context) {
    if (context) {
        context->save();
    }
}

void CGContextRestoreGState(const CGContextRef& context) {
    if (context) {
        context->restore();
    }
}

void CGContextSetInterpolationQuality(const CGContextRef& context, CGInterpolationQuality quality) {
    if (context) {
        context->state().interpolation = quality;
    }
}

CGInterpolationQuality CGContextGetInterpolationQuality(const CGContextRef& context) {
    return context ? context->state().interpolation : kCGInterpolationDefault;
}

void CGContextSetBlendMode(const CGContextRef& context, CGBlendMode mode) {
    if (context) {
        context->state().blendMode = mode;
    }
}

void CGContextSetAlpha(const CGContextRef& context, CGFloat alpha) {
    if (context) {
        context->state().alpha = alpha;
    }
}

void CGContextSetRGBFillColor(const CGContextRef& context, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    if (context) {
        context->state().fillColor = QColor::fromRgbF(static_cast<float>(std::clamp(red, 0.0, 1.0)),
                                                      static_cast<float>(std::clamp(green, 0.0, 1.0)),
                                                      static_cast<float>(std::clamp(blue, 0.0, 1.0)),
                                                      static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    }
}

CGAffineTransform CGContextGetCTM(const CGContextRef& context) {
    if (!context) {
        return CGAffineTransformIdentity;
    }
    const auto& t = context->state().ctm;
    return CGAffineTransformMake(t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy());
}

void CGContextScaleCTM(const CGContextRef& context, CGFloat sx, CGFloat sy) {
    if (context) {
        context->state().ctm = QTransform::fromScale(sx, sy) * context->state().ctm;
    }
}

void CGContextTranslateCTM(const CGContextRef& context, CGFloat tx, CGFloat ty) {
    if (context) {
        context->state().ctm = QTransform::fromTranslate(tx, ty) * context->state().ctm;
    }
}

void CGContextConcatCTM(const CGContextRef& context, const CGAffineTransform& transform) {
    if (context) {
        context->state().ctm = qTransform(transform) * context->state().ctm;
    }
}

void CGContextBeginPath(const CGContextRef& context) {
    if (context) {
        context->clearPath();
    }
}

void CGContextMoveToPoint(const CGContextRef& context, CGFloat x, CGFloat y) {
    if (context) {
        auto point = context->toDevice(x, y);
        context->path().moveTo(point);
        context->currentPoint() = point;
    }
}

void CGContextAddLineToPoint(const CGContextRef& context, CGFloat x, CGFloat y) {
    if (!context || !context->currentPoint()) {
        return;
    }
    auto point = context->toDevice(x, y);
    context->path().lineTo(point);
    context->currentPoint() = point;
}

void CGContextAddArcToPoint(const CGContextRef& context, CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2,
                            CGFloat radius) {
    if (!context) {
        return;
    }
    auto start = context->currentUserPoint();
    if (!start) {
        return;
    }
    QPointF corner(x1, y1);
    QPointF toStart = *start - corner;
    QPointF toEnd = QPointF(x2, y2) - corner;
    double startLength = std::hypot(toStart.x(), toStart.y());
    double endLength = std::hypot(toEnd.x(), toEnd.y());
    if (radius <= 0 || startLength == 0 || endLength == 0) {
        CGContextAddLineToPoint(context, x1, y1);
        return;
    }
    QPointF u = toStart / startLength;
    QPointF v = toEnd / endLength;
    double cross = u.x() * v.y() - u.y() * v.x();
    double dot = u.x() * v.x() + u.y() * v.y();
    if (std::abs(cross) < 1e-12) {
        CGContextAddLineToPoint(context, x1, y1);
        return;
    }
    // The arc's centre lies on the bisector of the corner's angle.
    double half = std::acos(std::clamp(dot, -1.0, 1.0)) / 2;
    double tangentDistance = radius / std::tan(half);
    QPointF tangentStart = corner + u * tangentDistance;
    QPointF tangentEnd = corner + v * tangentDistance;
    QPointF bisector = u + v;
    bisector /= std::hypot(bisector.x(), bisector.y());
    QPointF centre = corner + bisector * (radius / std::sin(half));

    CGContextAddLineToPoint(context, tangentStart.x(), tangentStart.y());
    double a0 = std::atan2(tangentStart.y() - centre.y(), tangentStart.x() - centre.x());
    double a1 = std::atan2(tangentEnd.y() - centre.y(), tangentEnd.x() - centre.x());
    double sweep = a1 - a0;
    while (sweep > std::numbers::pi) {
        sweep -= 2 * std::numbers::pi;
    }
    while (sweep <= -std::numbers::pi) {
        sweep += 2 * std::numbers::pi;
    }
    // Cubic pieces of at most a quarter turn each.
    int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / (std::numbers::pi / 2) - 1e-9)));
    double step = sweep / pieces;
    double k = 4.0 / 3.0 * std::tan(step / 4);
    auto on = [&](double angle) { return centre + QPointF(std::cos(angle), std::sin(angle)) * radius; };
    auto tangent = [&](double angle) { return QPointF(-std::sin(angle), std::cos(angle)) * (k * radius); };
    for (int i = 0; i < pieces; ++i) {
        double from = a0 + step * i;
        double to = i + 1 == pieces ? a1 : from + step;
        QPointF p0 = on(from);
        QPointF p3 = i + 1 == pieces ? tangentEnd : on(to);
        QPointF c1 = p0 + tangent(from);
        QPointF c2 = p3 - tangent(to);
        context->path().cubicTo(context->toDevice(c1.x(), c1.y()), context->toDevice(c2.x(), c2.y()),
                                context->toDevice(p3.x(), p3.y()));
    }
    context->currentPoint() = context->toDevice(tangentEnd.x(), tangentEnd.y());
}

void CGContextAddRect(const CGContextRef& context, const CGRect& rect) {
    if (context) {
        auto path = devicePath(*context, rect);
        context->path().addPath(path);
        context->currentPoint() = path.elementAt(0);
    }
}

void CGContextClosePath(const CGContextRef& context) {
    if (!context || !context->currentPoint()) {
        return;
    }
    context->path().closeSubpath();
    context->currentPoint() = context->path().currentPosition();
}

void CGContextClip(const CGContextRef& context) { clip(context, Qt::WindingFill); }

void CGContextEOClip(const CGContextRef& context) { clip(context, Qt::OddEvenFill); }

void CGContextFillPath(const CGContextRef& context) {
    if (!context) {
        return;
    }
    auto path = context->path();
    path.setFillRule(Qt::WindingFill);
    fill(*context, path);
    context->clearPath();
}

void CGContextFillRect(const CGContextRef& context, const CGRect& rect) {
    if (context) {
        fill(*context, devicePath(*context, rect));
    }
}

void CGContextClearRect(const CGContextRef& context, const CGRect& rect) {
    if (!context) {
        return;
    }
    auto path = devicePath(*context, rect);
    context->paint([&](QPainter& painter, const QTransform& flip) {
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setOpacity(1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(flip.map(path));
    });
}

void CGContextDrawImage(const CGContextRef& context, const CGRect& rect, const CGImageRef& image) {
    if (!context || !image || CGRectIsNull(rect)) {
        return;
    }
    QImage source = CoreGraphicsBridge::qImage(*image);
    if (source.isNull() || rect.size.width == 0 || rect.size.height == 0) {
        return;
    }
    if (source.format() != QImage::Format_ARGB32_Premultiplied) {
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    double width = source.width();
    double height = source.height();
    // Image pixels (rows top first) to user space, upright in the rectangle.
    QTransform placement(rect.size.width / width, 0, 0, -rect.size.height / height, rect.origin.x,
                         rect.origin.y + rect.size.height);
    QTransform ctm = context->state().ctm;
    auto quality = context->state().interpolation;
    context->paint([&](QPainter& painter, const QTransform& flip) {
        QTransform full = placement * ctm * flip;
        if (!isFinite(full)) {
            return;
        }
        // Reducing first by averaging areas keeps a strong reduction from skipping pixels.
        double scaleX = std::hypot(full.m11(), full.m12());
        double scaleY = std::hypot(full.m21(), full.m22());
        if (quality != kCGInterpolationNone && quality != kCGInterpolationLow && (scaleX < 1 || scaleY < 1)) {
            int reducedWidth = scaleX < 1 ? std::max(1, static_cast<int>(std::lround(width * scaleX))) : source.width();
            int reducedHeight =
                scaleY < 1 ? std::max(1, static_cast<int>(std::lround(height * scaleY))) : source.height();
            source = source.scaled(reducedWidth, reducedHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            full = QTransform::fromScale(width / reducedWidth, height / reducedHeight) * full;
        }
        painter.setTransform(full);
        painter.drawImage(QPointF(0, 0), source);
    });
}

// MARK: Antialiasing and gradients

void CGContextSetShouldAntialias(const CGContextRef& context, bool shouldAntialias) {
    if (context) {
        context->state().antialias = shouldAntialias;
    }
}

CGGradientRef CGGradientCreateWithColorComponents(const CGColorSpaceRef& space, const CGFloat* components,
                                                  const CGFloat* locations, std::size_t count) {
    if (!space || components == nullptr || count < 2) {
        return nullptr;
    }
    auto gradient = std::make_shared<CGGradient>();
    for (std::size_t i = 0; i < count; ++i) {
        CGFloat location = locations ? locations[i] : static_cast<CGFloat>(i) / static_cast<CGFloat>(count - 1);
        gradient->stops.push_back({location, components[i * 4], components[i * 4 + 1], components[i * 4 + 2],
                                   components[i * 4 + 3]});
    }
    return gradient;
}

namespace {

// The end colours spread past both ends (see the header). `makeGradient` takes the flip into Qt's pixels.
template <class MakeGradient> void fillWithGradient(CGContext& context, MakeGradient makeGradient, const CGGradient& gradient) {
    QPainterPath everywhere;
    everywhere.addRect(QRectF(0, 0, static_cast<double>(context.width()), static_cast<double>(context.height())));
    context.paint([&](QPainter& painter, const QTransform& flip) {
        auto qtGradient = makeGradient(flip);
        for (const auto& stop : gradient.stops) {
            qtGradient.setColorAt(std::clamp(stop.location, 0.0, 1.0),
                                  QColor::fromRgbF(static_cast<float>(stop.red), static_cast<float>(stop.green),
                                                   static_cast<float>(stop.blue), static_cast<float>(stop.alpha)));
        }
        qtGradient.setSpread(QGradient::PadSpread);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qtGradient);
        painter.drawPath(flip.map(everywhere));
    });
}

} // namespace

void CGContextDrawLinearGradient(const CGContextRef& context, const CGGradientRef& gradient, CGPoint startPoint,
                                 CGPoint endPoint, CGGradientDrawingOptions options) {
    if (!context || !gradient) {
        return;
    }
    auto start = context->toDevice(startPoint.x, startPoint.y);
    auto end = context->toDevice(endPoint.x, endPoint.y);
    (void)options;
    fillWithGradient(*context, [&](const QTransform& flip) { return QLinearGradient(flip.map(start), flip.map(end)); },
                     *gradient);
}

void CGContextDrawRadialGradient(const CGContextRef& context, const CGGradientRef& gradient, CGPoint startCenter,
                                 CGFloat startRadius, CGPoint endCenter, CGFloat endRadius,
                                 CGGradientDrawingOptions options) {
    if (!context || !gradient) {
        return;
    }
    // Radii are in user space; the context's scale is uniform where this is used.
    auto scale = std::hypot(context->state().ctm.m11(), context->state().ctm.m12());
    auto start = context->toDevice(startCenter.x, startCenter.y);
    auto end = context->toDevice(endCenter.x, endCenter.y);
    (void)options;
    fillWithGradient(*context, [&](const QTransform& flip) {
        return QRadialGradient(flip.map(end), endRadius * scale, flip.map(start), startRadius * scale);
    }, *gradient);
}
