#include "Utils/Views/FeatheredBlurBackground.hpp"

#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/ObjCRuntime/ObjCRuntime.hpp"
#include "Platform/QuartzCore/CATransaction.hpp"
#include "Utils/Images/FeatheredMaskImage.hpp"
#include "Utils/Views/ViewBackground.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>

#include <cmath>

namespace Utils {

namespace {

// The private variable blur, found by name; null when the class or the filter type is missing.
std::shared_ptr<CAFilter> makeVariableBlurFilter() {
    Class filterClass = NSClassFromString("CAFilter");
    if (filterClass == nullptr) {
        return nullptr;
    }
    IMP make = class_getClassMethodImplementation(filterClass, NSSelectorFromString("filterWithType:"));
    if (!make) {
        return nullptr;
    }
    auto made = objc_objectFromAny(make({}, {std::any(std::string("variableBlur"))}));
    return std::dynamic_pointer_cast<CAFilter>(made);
}

std::shared_ptr<CALayer> firstSublayerNamed(const CALayer& layer, const std::string& name) {
    for (const auto& sublayer : layer.sublayers()) {
        if (sublayer->name() == name) {
            return sublayer;
        }
    }
    return nullptr;
}

} // namespace

FeatheredBlurView::FeatheredBlurView(FeatheredBlurConfiguration configuration, QWidget* parent)
    : NSView(parent), configuration_(std::move(configuration)), material_(new MaterialView::NSMaterialView()) {
    setWantsLayer(true);
    setDeclinesHitTests(true);
    material_->setIsContentView(true);
    material_->setState(NSVisualEffectState::active);
    material_->setBlendingGroup(nullptr);
    material_->setRimOpacity(0);
    material_->setScale(1.0);
    applyMaterialEffect();
    material_->setParent(this);
    material_->show();
}

void FeatheredBlurView::setConfiguration(FeatheredBlurConfiguration configuration) {
    bool changed = !(configuration == configuration_);
    configuration_ = std::move(configuration);
    if (changed) {
        setNeedsLayout();
    }
}

void FeatheredBlurView::setNeedsLayout() {
    if (!needsLayout_) {
        needsLayout_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
}

bool FeatheredBlurView::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        layoutIfNeeded();
    }
    return NSView::event(event);
}

void FeatheredBlurView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    needsLayout_ = true;
    layoutIfNeeded();
}

void FeatheredBlurView::layoutIfNeeded() {
    if (!needsLayout_) {
        return;
    }
    needsLayout_ = false;
    updateFeatheredBlur();
}

void FeatheredBlurView::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    renderedSize_ = CGSizeZero;
    setNeedsLayout();
}

void FeatheredBlurView::viewDidChangeBackingProperties() { setNeedsLayout(); }

double FeatheredBlurView::backingScale() const {
    auto window = nsWindow();
    return window ? window->backingScaleFactor() : 1.0;
}

void FeatheredBlurView::applyMaterialEffect() {
    MaterialView::MaterialStyle style;
    style.backgroundColor = [] { return NSColor::clearColor(); };
    style.tintColor = [tint = configuration_.tintColor] { return tint; };
    style.saturationFactor = 1.0;
    style.brightnessFactor = 0.0;
    style.blurRadius = 0.0;
    style.bleedAmount = configuration_.blurRadius;
    MaterialView::MaterialEffect effect;
    effect.active = style;
    effect.inactive = style;
    material_->setEffect(std::move(effect));
}

void FeatheredBlurView::updateFeatheredBlur() {
    const double scale = backingScale();
    const double f = configuration_.featherWidth;
    const double w = width(), h = height();
    if (!(w > 2 * f && h > 2 * f) || !std::isfinite(w) || !std::isfinite(h)) {
        return;
    }
    auto size = CGSizeMake(w, h);
    if (CGSizeEqualToSize(renderedSize_, size) && renderedScale_ == scale && renderedConfiguration_ == configuration_) {
        return;
    }
    material_->setGeometry(rect());
    if (!renderedConfiguration_ || !(*renderedConfiguration_ == configuration_)) {
        applyMaterialEffect();
    }
    material_->layoutLayers();

    auto container = firstSublayerNamed(*material_->layer(), "container");
    if (!container) {
        return;
    }
    auto backdrop = firstSublayerNamed(*container, "backdrop");
    auto tint = firstSublayerNamed(*container, "tint");
    if (!backdrop || !tint) {
        return;
    }
    bool maskStale = !blurMaskImage_ || !CGSizeEqualToSize(renderedSize_, size) || renderedScale_ != scale ||
                     !renderedConfiguration_ || renderedConfiguration_->featherWidth != f ||
                     renderedConfiguration_->cornerRadius != configuration_.cornerRadius;
    if (maskStale) {
        blurMaskImage_ = makeFeatheredMaskImage(w, h, scale, f, configuration_.cornerRadius);
    }
    if (!blurMaskImage_) {
        return;
    }
    auto filter = makeVariableBlurFilter();
    if (!filter) {
        // The next layout tries again: nothing counts as rendered.
        material_->hide();
        return;
    }

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    material_->show();
    backdrop->setValueForKey("allowsSubstituteColor", 0.0);
    auto previous = variableFilter_;
    variableFilter_ = filter;
    std::vector<std::shared_ptr<CAFilter>> filters;
    for (const auto& each : backdrop->filters()) {
        if (each != previous) {
            filters.push_back(each);
        }
    }
    filter->setValueForKey("inputRadius", configuration_.blurRadius);
    filter->setImageForKey("inputMaskImage", blurMaskImage_);
    filter->setValueForKey("inputNormalizeEdges", 1.0);
    filters.push_back(filter);
    backdrop->setFilters(std::move(filters));
    material_->setMaskImage(nullptr);
    container->setMask(nullptr);
    auto tintMask = tint->mask() ? tint->mask() : CALayer::layer();
    tintMask->setFrame(tint->bounds());
    tintMask->setContentsScale(scale);
    tintMask->setContents(blurMaskImage_);
    tint->setMask(tintMask);

    const double d = configuration_.dimmingAmount;
    double opacity = d > 0 ? (d > 1 ? 1.0 : static_cast<double>(static_cast<float>(d))) : 0;
    if (opacity > 0) {
        if (!dimmingLayer_) {
            dimmingLayer_ = CALayer::layer();
            dimmingLayer_->setName("featheredBlurDimming");
            dimmingLayer_->setBackgroundColor(CAColor{0, 0, 0, 1});
            dimmingLayer_->setMask(CALayer::layer());
        }
        if (dimmingLayer_->superlayer() != container) {
            dimmingLayer_->removeFromSuperlayer();
            container->addSublayer(dimmingLayer_);
        }
        dimmingLayer_->setFrame(container->bounds());
        dimmingLayer_->setOpacity(opacity);
        const auto& mask = dimmingLayer_->mask();
        mask->setFrame(dimmingLayer_->bounds());
        mask->setContentsScale(scale);
        mask->setContents(blurMaskImage_);
    } else if (dimmingLayer_) {
        dimmingLayer_->removeFromSuperlayer();
    }
    CATransaction::commit();
    renderedSize_ = size;
    renderedScale_ = scale;
    renderedConfiguration_ = configuration_;
}

FeatheredBlurView* featheredBlurBackground(QWidget* view, FeatheredBlurConfiguration configuration) {
    auto* blur = new FeatheredBlurView(std::move(configuration));
    placeViewBehind(view, blur);
    return blur;
}

} // namespace Utils
