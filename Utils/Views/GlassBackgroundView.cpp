#include "Utils/Views/GlassBackgroundView.hpp"

#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "Platform/QuartzCore/CATransaction.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "Platform/SwiftUI/Views/Shapes.hpp"
#include "Utils/Views/ViewBackground.hpp"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace Utils {

namespace {

// Resolved in a default environment, not the view's.
NSColor glassTintColor(const SwiftUI::Color& tint) {
    auto resolved = tint.resolve(SwiftUI::EnvironmentValues{});
    return NSColor::colorWithSRGBRed(resolved.red, resolved.green, resolved.blue, resolved.opacity);
}

// The material's own colour under the scheme: a light grey veil in the light appearance, a dark one in the dark, so
// the scheme's text colours stay readable on it.
CAColor materialFill(BlurMaterial material, bool dark) {
    double grey = dark ? 0.12 : 0.96;
    switch (material) {
    case BlurMaterial::ultraThin:
        return {grey, grey, grey, 0.35};
    case BlurMaterial::thin:
        return {grey, grey, grey, 0.5};
    case BlurMaterial::regular:
        return {grey, grey, grey, 0.65};
    case BlurMaterial::thick:
        return {grey, grey, grey, 0.8};
    }
    return {};
}

} // namespace

double glassPlateCornerRadius(std::optional<CGSize> measuredSize, double cornerRadius) {
    if (!measuredSize) {
        return 0;
    }
    return std::min({cornerRadius, measuredSize->width / 2, measuredSize->height / 2});
}

GlassShadow glassShadow(bool shown, double opacity) {
    return GlassShadow{shown ? CAColor{0, 0, 0, opacity} : CAColor{0, 0, 0, 0}, 6};
}

// MARK: - Clip

namespace {

// The view and everything in it drawn into a picture first, the corners then cut away with an antialiased edge: a
// widget's own mask keeps or drops whole pixels, which leaves the rounded edge jagged. The plate's shadow is laid
// under it where the plate does not cover it.
class RoundedClipEffect final : public QGraphicsEffect {
public:
    explicit RoundedClipEffect(QWidget* view) : QGraphicsEffect(view), view_(view) {}

    void setShape(double radius, const GlassShadow& shadow) {
        if (radius == radius_ && shadow.color == shadow_.color && shadow.radius == shadow_.radius) {
            return;
        }
        radius_ = radius;
        shadow_ = shadow;
        updateBoundingRect();
        update();
    }
    QRectF boundingRectFor(const QRectF& rect) const override {
        const auto shadow = plateShadow(rect);
        return shadow ? rect.marginsAdded(CALayerShadowMargins(*shadow)) : rect;
    }

protected:
    void draw(QPainter* painter) override {
        if (!view_ || view_->size().isEmpty()) {
            return;
        }
        // At the resolution the picture ends up at: the device's, times the painter's own scale.
        const QTransform& transform = painter->worldTransform();
        const double scale = std::max(std::hypot(transform.m11(), transform.m12()),
                                      std::hypot(transform.m21(), transform.m22()));
        const double ratio = (painter->device() ? painter->device()->devicePixelRatio() : 1.0) * std::max(scale, 1.0);
        QPixmap pixels((QSizeF(view_->size()) * ratio).toSize());
        pixels.setDevicePixelRatio(ratio);
        pixels.fill(Qt::transparent);
        // With its region given: while the view itself is being rendered, the effect's own source picture would
        // come back empty.
        view_->render(&pixels, QPoint(), QRegion(view_->rect()), QWidget::DrawChildren);
        const QRectF bounds(view_->rect());
        const QPainterPath plate =
            SwiftUI::roundedRectanglePath(bounds, radius_, SwiftUI::RoundedCornerStyle::continuous);
        if (radius_ > 0) {
            QPainterPath outside;
            outside.setFillRule(Qt::OddEvenFill);
            outside.addRect(bounds);
            outside.addPath(plate);
            QPainter cut(&pixels);
            cut.setRenderHint(QPainter::Antialiasing);
            cut.setCompositionMode(QPainter::CompositionMode_Clear);
            cut.fillPath(outside, Qt::black);
        }
        if (auto shadow = plateShadow(bounds)) {
            CALayerDrawShadowPicture(*painter, *shadow, bounds, shadowOutside(*shadow, plate, bounds.size(), ratio));
        }
        painter->drawPixmap(QPointF(0, 0), pixels);
    }

private:
    std::optional<CALayerShadow> plateShadow(const QRectF& bounds) const {
        if (!(shadow_.color.alpha > 0)) {
            return std::nullopt;
        }
        CALayerShadow shadow;
        shadow.color = QColorFromCAColor(shadow_.color);
        shadow.radius = shadow_.radius;
        shadow.path = SwiftUI::roundedRectanglePath(QRectF(QPointF(0, 0), bounds.size()), radius_,
                                                    SwiftUI::RoundedCornerStyle::continuous);
        return shadow;
    }

    // The shadow where the plate leaves it visible: under the plate it is the plate's own business. Kept until the
    // plate's size, radius, shadow or resolution changes.
    const CALayerShadowPicture& shadowOutside(const CALayerShadow& shadow, const QPainterPath& plate, QSizeF size,
                                              double ratio) {
        if (shadowPicture_.picture.isNull() || shadowSize_ != size || shadowRatio_ != ratio ||
            shadowCornerRadius_ != radius_ || shadowColor_ != shadow.color || shadowBlur_ != shadow.radius) {
            shadowPicture_ = CALayerMakeShadowPicture(shadow, size, ratio, nullptr);
            shadowPicture_.picture = shadowPicture_.picture.copy();
            QPainter cut(&shadowPicture_.picture);
            cut.setRenderHint(QPainter::Antialiasing);
            cut.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            const double inset = shadowPicture_.pad / ratio;
            cut.translate(inset, inset);
            cut.fillPath(plate, Qt::black);
            shadowSize_ = size;
            shadowRatio_ = ratio;
            shadowCornerRadius_ = radius_;
            shadowColor_ = shadow.color;
            shadowBlur_ = shadow.radius;
        }
        return shadowPicture_;
    }

    QPointer<QWidget> view_;
    double radius_ = 0;
    GlassShadow shadow_{CAColor{0, 0, 0, 0}, 0};
    CALayerShadowPicture shadowPicture_;
    QSizeF shadowSize_;
    double shadowRatio_ = 0;
    double shadowCornerRadius_ = -1;
    QColor shadowColor_;
    double shadowBlur_ = 0;
};

} // namespace

RoundedContentClip::RoundedContentClip(QWidget* view, double radius, GlassShadow shadow)
    : QObject(view), view_(view), radius_(radius), shadow_(shadow) {
    apply();
}

void RoundedContentClip::setRadius(double radius) {
    if (radius != radius_) {
        radius_ = radius;
        apply();
    }
}

void RoundedContentClip::apply() {
    if (!view_) {
        return;
    }
    // With nothing to cut and no shadow to cast, the view draws straight, at no cost.
    if (radius_ <= 0 && !(shadow_.color.alpha > 0)) {
        if (effect_ && view_->graphicsEffect() == effect_) {
            view_->setGraphicsEffect(nullptr);
        }
        return;
    }
    if (!effect_ || view_->graphicsEffect() != effect_) {
        effect_ = new RoundedClipEffect(view_);
        view_->setGraphicsEffect(effect_);
    }
    static_cast<RoundedClipEffect*>(effect_.data())->setShape(std::max(radius_, 0.0), shadow_);
}

// MARK: - Glass

GlassBackgroundModifier::GlassBackgroundModifier(QWidget* content, double cornerRadius, std::int64_t variant,
                                                 std::optional<SwiftUI::Color> tint, bool shadow)
    : QObject(content), cornerRadius_(cornerRadius), shadow_(glassShadow(shadow, 0.12)) {
    LiquidGlassValues values;
    values.variant = variant;
    if (tint) {
        values.tint = glassTintColor(*tint);
    }
    values.cornerRadius = effectiveCornerRadius();
    glassHost_ = new LiquidGlassEffectView(values);
    glassView_ = glassHost_;
    placeViewBehind(content, glassHost_);
    glassHost_->installEventFilter(this);
    clip_ = new RoundedContentClip(content, effectiveCornerRadius(), shadow_);
    applyRadius();
}

bool GlassBackgroundModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == glassView_ && event->type() == QEvent::Resize) {
        auto size = static_cast<QResizeEvent*>(event)->size();
        measured(CGSizeMake(size.width(), size.height()));
    }
    return false;
}

void GlassBackgroundModifier::measured(CGSize size) {
    // Stored only when it changed, so measuring starts no further layout by itself.
    if (contentSize_ && CGSizeEqualToSize(*contentSize_, size)) {
        return;
    }
    contentSize_ = size;
    ++contentSizeWrites_;
    applyRadius();
}

void GlassBackgroundModifier::applyRadius() {
    auto radius = effectiveCornerRadius();
    if (glassView_) {
        glassHost_->setCornerRadius(radius);
    }
    if (clip_) {
        clip_->setRadius(radius);
    }
}

void GlassBackgroundModifier::setTint(std::optional<SwiftUI::Color> tint) {
    if (glassView_) {
        glassHost_->setTint(tint ? std::optional(glassTintColor(*tint)) : std::nullopt);
    }
}

// MARK: - Blur

BlurBackgroundView::BlurBackgroundView(double cornerRadius, BlurMaterial material, std::optional<NSColor> tint,
                                       bool shadow, SwiftUI::ColorScheme colorScheme)
    : shadow_(glassShadow(shadow, 0.03)) {
    bool dark = colorScheme == SwiftUI::ColorScheme::dark;
    auto shape = [cornerRadius](const std::shared_ptr<CALayer>& layer, const char* name) {
        layer->setName(name);
        layer->setCornerRadius(cornerRadius);
        layer->setCornerCurve(kCACornerCurveContinuous);
    };
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    fill_ = CALayer::layer();
    shape(fill_, "fill");
    fill_->setBackgroundColor(dark ? CAColor{0, 0, 0, 0.2} : CAColor{1, 1, 1, 0.2});
    fill_->setShadowRadius(shadow_.radius);
    fill_->setShadowOffset(CGSizeZero);
    fill_->setShadowOpacity(shadow_.color.alpha);
    material_ = CALayer::layer();
    shape(material_, "material");
    material_->setBackgroundColor(materialFill(material, dark));
    layer()->addSublayer(fill_);
    layer()->addSublayer(material_);
    if (tint) {
        tint_ = CALayer::layer();
        shape(tint_, "tint");
        tint_->setBackgroundColor(CAColorFromNSColor(*tint));
        layer()->addSublayer(tint_);
    }
    outline_ = CALayer::layer();
    shape(outline_, "outline");
    outline_->setBorderWidth(0.5);
    outline_->setBorderColor(dark ? CAColor{1, 1, 1, 0.35} : CAColor{0, 0, 0, 0.35});
    layer()->addSublayer(outline_);
    CATransaction::commit();
}

void BlurBackgroundView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    auto bounds = CGRectMake(0, 0, width(), height());
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    for (const auto& each : {fill_, material_, tint_, outline_}) {
        if (each) {
            each->setFrame(bounds);
        }
    }
    CATransaction::commit();
}

// MARK: - Entry points

bool systemGlassAvailable() {
    return Foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0});
}

QWidget* glassBackground(QWidget* view, double cornerRadius, std::int64_t variant, std::optional<SwiftUI::Color> tint,
                         bool shadow) {
    if (systemGlassAvailable()) {
        new GlassBackgroundModifier(view, cornerRadius, variant, std::move(tint), shadow);
        return view;
    }
    return blurBackground(view, cornerRadius, BlurMaterial::ultraThin, std::move(tint), shadow);
}

QWidget* glassBackground(QWidget* view, const LiquidGlassStyle& style, double cornerRadius, bool shadow) {
    // The blur shows no tint: a style's tint belongs to the glass.
    return glassBackground(view, cornerRadius, style.variant, systemGlassAvailable() ? style.tintColor : std::nullopt,
                           shadow);
}

QWidget* blurBackground(QWidget* view, double cornerRadius, BlurMaterial material, std::optional<SwiftUI::Color> tint,
                        bool shadow) {
    auto scheme = SwiftUI::environment(*view).colorScheme;
    auto* background = new BlurBackgroundView(cornerRadius, material,
                                              tint ? std::optional(tint->nsColor()) : std::nullopt, shadow, scheme);
    placeViewBehind(view, background);
    new RoundedContentClip(view, cornerRadius, background->shadow());
    return view;
}

} // namespace Utils
