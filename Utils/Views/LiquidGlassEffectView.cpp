#include "Utils/Views/LiquidGlassEffectView.hpp"

#include "Platform/AppKit/Views/CALayerPainter.hpp"
#include "Platform/QuartzCore/CATransaction.hpp"

#include <QResizeEvent>

namespace Utils {

LiquidGlassEffectView::LiquidGlassEffectView(const LiquidGlassValues& values, QWidget* parent)
    : NSView(parent), values_(values), glassView_(new NSGlassEffectView()) {
    // Creation sends the keys in this order; updates use the declaration order.
    const std::pair<const std::optional<std::int64_t>&, const char*> creationOrder[] = {
        {values.variant, "_variant"},
        {values.interactionState, "_interactionState"},
        {values.contentLensing, "_contentLensing"},
        {values.adaptiveAppearance, "_adaptiveAppearance"},
        {values.useReducedShadowRadius, "_useReducedShadowRadius"},
        {values.scrimState, "_scrimState"},
        {values.subduedState, "_subduedState"},
    };
    for (const auto& [value, key] : creationOrder) {
        if (value) {
            sendGlassKey(key, *value);
        }
    }
    if (values.style) {
        glassView_->setStyle(*values.style);
    }
    if (values.cornerRadius) {
        glassView_->setCornerRadius(*values.cornerRadius);
    }

    layer()->setMasksToBounds(true);
    setNeedsDisplay(true);

    glassView_->layer()->setMasksToBounds(true);
    glassView_->setParent(this);
    glassView_->setGeometry(rect());
    glassView_->show();

    CATransaction::begin();
    CATransaction::setDisableActions(true);
    if (values.cornerRadius) {
        glassView_->layer()->setCornerRadius(*values.cornerRadius);
        layer()->setCornerRadius(*values.cornerRadius);
    }
    layer()->setBackgroundColor(values.tint ? std::optional(CAColorFromNSColor(*values.tint)) : std::nullopt);
    CATransaction::commit();
}

void LiquidGlassEffectView::resizeEvent(QResizeEvent* event) {
    NSView::resizeEvent(event);
    glassView_->setGeometry(rect());
}

void LiquidGlassEffectView::sendGlassKey(const char* key, std::int64_t value) {
    // A key the running system lacks would raise: leave the glass view as it is.
    if (NSGlassEffectView::hasKey(key)) {
        glassView_->setValueForKey(value, key);
    }
}

void LiquidGlassEffectView::setIntegerKey(std::optional<std::int64_t>& stored, std::optional<std::int64_t> value,
                                          const char* key) {
    auto previous = stored;
    stored = value;
    if (value && (!previous || *previous != *value)) {
        sendGlassKey(key, *value);
    }
}

void LiquidGlassEffectView::setVariant(std::optional<std::int64_t> value) { setIntegerKey(values_.variant, value, "_variant"); }
void LiquidGlassEffectView::setScrimState(std::optional<std::int64_t> value) {
    setIntegerKey(values_.scrimState, value, "_scrimState");
}
void LiquidGlassEffectView::setSubduedState(std::optional<std::int64_t> value) {
    setIntegerKey(values_.subduedState, value, "_subduedState");
}
void LiquidGlassEffectView::setInteractionState(std::optional<std::int64_t> value) {
    setIntegerKey(values_.interactionState, value, "_interactionState");
}
void LiquidGlassEffectView::setContentLensing(std::optional<std::int64_t> value) {
    setIntegerKey(values_.contentLensing, value, "_contentLensing");
}
void LiquidGlassEffectView::setAdaptiveAppearance(std::optional<std::int64_t> value) {
    setIntegerKey(values_.adaptiveAppearance, value, "_adaptiveAppearance");
}
void LiquidGlassEffectView::setUseReducedShadowRadius(std::optional<std::int64_t> value) {
    setIntegerKey(values_.useReducedShadowRadius, value, "_useReducedShadowRadius");
}

void LiquidGlassEffectView::setStyle(std::optional<NSGlassEffectViewStyle> value) {
    auto previous = values_.style;
    values_.style = value;
    if (value && (!previous || *previous != *value)) {
        glassView_->setStyle(*value);
    }
}

void LiquidGlassEffectView::setTint(std::optional<NSColor> value) {
    auto previous = values_.tint;
    values_.tint = value;
    if ((!previous && !value) || (previous && value && *previous == *value)) {
        return;
    }
    CATransaction::begin();
    CATransaction::setDisableActions(true);
    layer()->setBackgroundColor(value ? std::optional(CAColorFromNSColor(*value)) : std::nullopt);
    CATransaction::commit();
}

void LiquidGlassEffectView::setCornerRadius(std::optional<double> value) {
    auto previous = values_.cornerRadius;
    values_.cornerRadius = value;
    // NaN never equals anything, so it always counts as a change.
    if (value && (!previous || !(*previous == *value))) {
        glassView_->setCornerRadius(*value);
        glassView_->layer()->setCornerRadius(*value);
        layer()->setCornerRadius(*value);
    }
}

void LiquidGlassEffectView::update(const LiquidGlassValues& values) {
    setVariant(values.variant);
    setScrimState(values.scrimState);
    setSubduedState(values.subduedState);
    setInteractionState(values.interactionState);
    setContentLensing(values.contentLensing);
    setAdaptiveAppearance(values.adaptiveAppearance);
    setUseReducedShadowRadius(values.useReducedShadowRadius);
    setStyle(values.style);
    setTint(values.tint);
    setCornerRadius(values.cornerRadius);
}

} // namespace Utils
