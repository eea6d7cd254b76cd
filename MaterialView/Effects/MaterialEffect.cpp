/*
 * Builds the looks a material can take and picks the one that fits the current conditions. Each
 * preset is a function-local static assembled from the small style helpers, which wrap plain
 * colours in functions so that dynamic ones still resolve at the time of use. `resolve` chooses
 * between the looks an effect carries and derives a replacement from the active look where an
 * accessibility or emphasized look is not given. The presets are shared, mutable objects, so an
 * assignment through a returned reference is seen by later callers, while copies already taken
 * keep their old values.
 */
#include "MaterialView/Effects/MaterialEffect.hpp"

namespace MaterialView {

namespace {

// The accessibility look when no style is given for it: the active background made opaque, no tint.
MaterialStyle opaqueStyleDerivedFrom(const MaterialStyle& active) {
    MaterialStyle style;
    // The colour function is copied, not called, so a dynamic background still follows the
    // appearance at the time it is applied. Factors and tint filter stay unset, since an opaque
    // fill has no backdrop to filter.
    style.backgroundColor = [background = active.backgroundColor] { return background().colorWithAlphaComponent(1.0); };
    style.tintColor = [] { return NSColor::clearColor(); };
    return style;
}

// Raises saturation by a fifth and keeps everything else: a factor of 1.5 becomes 1.8. With no
// factor in the active look, 1.2 is used as the factor itself.
MaterialStyle emphasizedStyleDerivedFrom(const MaterialStyle& active) {
    auto style = active;
    style.saturationFactor = active.saturationFactor ? *active.saturationFactor * 1.2 : 1.2;
    return style;
}

std::function<NSColor()> fixedColor(NSColor color) {
    return [color] { return color; };
}

MaterialStyle plainStyle(NSColor background, NSColor tint, std::optional<std::string> filter) {
    MaterialStyle style;
    style.backgroundColor = fixedColor(background);
    style.tintColor = fixedColor(tint);
    style.tintFilter = std::move(filter);
    return style;
}

MaterialEffect plainEffect(NSColor background, NSColor tint, std::optional<std::string> filter) {
    MaterialEffect effect;
    effect.active = plainStyle(std::move(background), std::move(tint), std::move(filter));
    return effect;
}

// Both colours are sRGB greys with their own alpha, and the blur radius is fixed at 30 for each
// style built here. `filter` must not be null, because it is turned into a `std::string`.
MaterialStyle translucentStyle(double background, double backgroundAlpha, double tint, double tintAlpha,
                               const char* filter, double saturation) {
    auto style = plainStyle(sRGBWhite(background, backgroundAlpha), sRGBWhite(tint, tintAlpha), filter);
    style.saturationFactor = saturation;
    style.blurRadius = 30;
    return style;
}

MaterialStyle opaqueStyle(NSColor background) {
    return plainStyle(std::move(background), NSColor::clearColor(), std::nullopt);
}

} // namespace

// The order of the tests is the priority: increased contrast, reduced transparency, emphasis, then
// inactivity. An emphasized view therefore keeps its emphasized look while inactive; for
// `lightAdaptive` that means saturation 2.2, not 1.2. An inactive view whose effect has no
// inactive look falls through to the active one, and the caller decides what to hide.
MaterialEffect::Resolved MaterialEffect::resolve(bool isActive, bool isEmphasized, bool reduceTransparency,
                                                 bool increaseContrast) const {
    if (increaseContrast) {
        return {increasedContrast ? *increasedContrast : opaqueStyleDerivedFrom(active), true};
    }
    if (reduceTransparency) {
        return {reducedTransparency ? *reducedTransparency : opaqueStyleDerivedFrom(active), true};
    }
    if (isEmphasized) {
        return {emphasized ? *emphasized : emphasizedStyleDerivedFrom(active), false};
    }
    if (!isActive && inactive) {
        return {*inactive, false};
    }
    return {active, false};
}

NSColor sRGBWhite(double grey, double alpha) {
    auto color = NSColor::colorWithColorSpace(NSColorSpace::sRGBColorSpace(), grey, grey, grey, alpha);
    // The conversion back to sRGB serves as a test: an empty result means the colour is not usable
    // there, and the plain white colour with the same grey and alpha stands in.
    if (!color.colorUsingColorSpace(NSColorSpace::sRGBColorSpace())) {
        return NSColor::colorWithWhite(grey, alpha);
    }
    return color;
}

NSColor calibratedWhite(double white, double alpha) { return NSColor::colorWithWhite(white, alpha); }

// Fully opaque, with equal sRGB components.
NSColor calibratedGrey(double grey) { return NSColor::colorWithSRGBRed(grey, grey, grey, 1.0); }

NSColor keyboardFocusIndicatorColor() {
    // A named dynamic colour: the block runs for the appearance in force when the colour is
    // resolved, so one object serves light and dark. Both variants have alpha 0.5.
    return NSColor::colorWithName("keyboardFocusIndicatorColor", [](const NSAppearance& appearance) {
        auto dark = appearance.bestMatchFromAppearancesWithNames({NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) ==
                    NSAppearanceNameDarkAqua;
        return dark ? NSColor::colorWithSRGBRed(0.10, 0.52, 1.0, 0.5)
                                   : NSColor::colorWithSRGBRed(0.0, 0.40, 0.85, 0.5);
    });
}

// No tint filter and no factors, so a view showing it keeps the saturation and blur its backdrop
// already has. The tint has alpha 0 and adds nothing visible.
MaterialEffect& MaterialEffect::standard() {
    static MaterialEffect effect = plainEffect(calibratedWhite(1.0, 0.05), calibratedWhite(1.0, 0.0), std::nullopt);
    return effect;
}

MaterialEffect& MaterialEffect::lightTinted() {
    static MaterialEffect effect = plainEffect(calibratedWhite(1.0, 0.3), calibratedWhite(0.94, 1.0), darkenBlendMode);
    return effect;
}

MaterialEffect& MaterialEffect::lightAdaptive() {
    static MaterialEffect effect = [] {
        MaterialEffect built;
        built.active = translucentStyle(0.9647, 0.45, 0.9333, 0.5, darkenBlendMode, 1.8);
        built.inactive = translucentStyle(0.92, 0.6, 0.9333, 0.7, darkenBlendMode, 1.2);
        built.emphasized = translucentStyle(0.95, 0.55, 0.9, 0.6, darkenBlendMode, 2.2);
        built.reducedTransparency = opaqueStyle(sRGBWhite(0.8784, 1.0));
        built.increasedContrast = opaqueStyle(calibratedGrey(0.8235));
        // The rim widths stay 0, so these colours matter when contrast is increased: the clear
        // inner line is left out, and the outer line, with alpha 0.5, is drawn 1 wide at full
        // alpha.
        built.rimColor = {NSColor::clearColor(), NSColor::whiteColor().colorWithAlphaComponent(0.5)};
        return built;
    }();
    return effect;
}

MaterialEffect& MaterialEffect::darkAdaptive() {
    static MaterialEffect effect = [] {
        MaterialEffect built;
        built.active = translucentStyle(0.2157, 0.45, 0.08627, 0.5, lightenBlendMode, 1.6);
        built.inactive = translucentStyle(0.18, 0.6, 0.08627, 0.7, lightenBlendMode, 1.2);
        built.emphasized = translucentStyle(0.24, 0.55, 0.1, 0.6, lightenBlendMode, 2.0);
        built.reducedTransparency = opaqueStyle(sRGBWhite(0.12, 1.0));
        built.increasedContrast = opaqueStyle(calibratedGrey(0.09804));
        // Both lines have some alpha (0.2 and 0.8), so unlike the light counterpart this rim shows
        // both of them under increased contrast.
        built.rimColor = {NSColor::whiteColor().colorWithAlphaComponent(0.2),
                          NSColor::blackColor().colorWithAlphaComponent(0.8)};
        return built;
    }();
    return effect;
}

MaterialEffect& MaterialEffect::lightFrosted() {
    static MaterialEffect effect = plainEffect(calibratedWhite(0.97, 0.7), calibratedWhite(0.94, 1.0), darkenBlendMode);
    return effect;
}

MaterialEffect& MaterialEffect::lightDense() {
    static MaterialEffect effect = plainEffect(calibratedWhite(0.97, 0.85), calibratedWhite(0.94, 1.0), darkenBlendMode);
    return effect;
}

MaterialEffect& MaterialEffect::lightSheer() {
    static MaterialEffect effect = plainEffect(calibratedWhite(1.0, 0.4), calibratedWhite(0.84, 1.0), darkenBlendMode);
    return effect;
}

MaterialEffect& MaterialEffect::darkFrosted() {
    static MaterialEffect effect = plainEffect(calibratedWhite(0.12, 0.45), calibratedWhite(0.16, 1.0), lightenBlendMode);
    return effect;
}

MaterialEffect& MaterialEffect::darkDense() {
    static MaterialEffect effect = plainEffect(calibratedWhite(0.12, 0.8), calibratedWhite(0.01, 1.0), lightenBlendMode);
    return effect;
}

MaterialEffect& MaterialEffect::accentSelection() {
    static MaterialEffect effect = [] {
        MaterialEffect built;
        // The focus colour is asked for inside the function, at each application, rather than once
        // when the preset is built.
        built.active.backgroundColor = [] { return keyboardFocusIndicatorColor().colorWithAlphaComponent(0.7); };
        built.active.tintColor = [] { return keyboardFocusIndicatorColor(); };
        built.active.tintFilter = destOver;
        return built;
    }();
    return effect;
}

} // namespace MaterialView
