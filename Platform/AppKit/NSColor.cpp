#include "Platform/AppKit/NSColor.hpp"

#include <algorithm>
#include <cmath>

NSColor NSColor::colorWithColorSpace(const NSColorSpace& space, CGFloat red, CGFloat green, CGFloat blue,
                                     CGFloat alpha) {
    NSColor color;
    color.space_ = &space;
    color.components_ = {red, green, blue};
    color.alpha_ = alpha;
    return color;
}

NSColor NSColor::colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return colorWithColorSpace(NSColorSpace::sRGBColorSpace(), red, green, blue, alpha);
}

NSColor NSColor::colorWithSRGBRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return colorWithColorSpace(NSColorSpace::sRGBColorSpace(), red, green, blue, alpha);
}

NSColor NSColor::colorWithDisplayP3Red(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return colorWithColorSpace(NSColorSpace::displayP3ColorSpace(), red, green, blue, alpha);
}

NSColor NSColor::colorWithName(std::optional<std::string> name, DynamicProvider provider) {
    NSColor color;
    color.name_ = std::move(name);
    color.provider_ = std::make_shared<const DynamicProvider>(std::move(provider));
    return color;
}

NSColor NSColor::blackColor() { return colorWithRed(0, 0, 0, 1); }
NSColor NSColor::whiteColor() { return colorWithRed(1, 1, 1, 1); }
NSColor NSColor::clearColor() { return colorWithRed(0, 0, 0, 0); }

namespace {

NSColor lightOrDarkColor(const char* name, NSColor light, NSColor dark) {
    return NSColor::colorWithName(name, [light, dark](const NSAppearance& appearance) {
        return appearance.bestMatchFromAppearancesWithNames({NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) ==
                       NSAppearanceNameDarkAqua
                   ? dark
                   : light;
    });
}

} // namespace

NSColor NSColor::textColor() {
    // One colour, so it compares equal to itself.
    static const NSColor color = lightOrDarkColor("textColor", blackColor(), whiteColor());
    return color;
}

NSColor NSColor::separatorColor() {
    static const NSColor color =
        lightOrDarkColor("separatorColor", colorWithSRGBRed(0, 0, 0, 0.1), colorWithSRGBRed(1, 1, 1, 0.1));
    return color;
}

NSColor NSColor::textBackgroundColor() {
    static const NSColor color = lightOrDarkColor("textBackgroundColor", colorWithSRGBRed(1, 1, 1, 1),
                                                  colorWithSRGBRed(30 / 255.0, 30 / 255.0, 30 / 255.0, 1));
    return color;
}

NSColor NSColor::windowBackgroundColor() {
    static const NSColor color = lightOrDarkColor("windowBackgroundColor", colorWithSRGBRed(0.93, 0.93, 0.93, 1),
                                                  colorWithSRGBRed(50 / 255.0, 50 / 255.0, 50 / 255.0, 1));
    return color;
}

NSColor NSColor::controlBackgroundColor() {
    static const NSColor color = lightOrDarkColor("controlBackgroundColor", colorWithSRGBRed(1, 1, 1, 1),
                                                  colorWithSRGBRed(30 / 255.0, 30 / 255.0, 30 / 255.0, 1));
    return color;
}

NSColor NSColor::resolvedForAppearance(const NSAppearance& appearance) const {
    NSColor resolved = *this;
    // A provider may answer with another dynamic colour; a few levels are plenty, and a provider that keeps
    // answering with itself must not recurse forever.
    for (int depth = 0; resolved.isDynamic() && depth < 8; ++depth) {
        resolved = (*resolved.provider_)(appearance);
    }
    if (resolved.isDynamic()) {
        return clearColor();
    }
    return resolved;
}

NSColor NSColor::resolvedInCurrentAppearance() const {
    if (!isDynamic()) {
        return *this;
    }
    return resolvedForAppearance(*NSAppearance::currentDrawingAppearance());
}

std::optional<NSColor> NSColor::colorUsingColorSpace(const NSColorSpace& space) const {
    NSColor resolved = resolvedInCurrentAppearance();
    if (resolved.patternImage_) {
        return std::nullopt;
    }
    auto converted = resolved.space_->convertComponents(resolved.components_, space);
    return colorWithColorSpace(space, converted[0], converted[1], converted[2], resolved.alpha_);
}

void NSColor::getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
    NSColor sRGB =
        colorUsingColorSpace(NSColorSpace::sRGBColorSpace()).value_or(colorWithRed(0, 0, 0, alpha_));
    if (red) {
        *red = sRGB.components_[0];
    }
    if (green) {
        *green = sRGB.components_[1];
    }
    if (blue) {
        *blue = sRGB.components_[2];
    }
    if (alpha) {
        *alpha = sRGB.alpha_;
    }
}

CGFloat NSColor::redComponent() const { return resolvedInCurrentAppearance().components_[0]; }
CGFloat NSColor::greenComponent() const { return resolvedInCurrentAppearance().components_[1]; }
CGFloat NSColor::blueComponent() const { return resolvedInCurrentAppearance().components_[2]; }
CGFloat NSColor::alphaComponent() const { return resolvedInCurrentAppearance().alpha_; }

bool operator==(const NSColor& a, const NSColor& b) {
    if (a.isDynamic() || b.isDynamic()) {
        return a.provider_ == b.provider_;
    }
    return a.space_ == b.space_ && a.components_ == b.components_ && a.alpha_ == b.alpha_ &&
           a.patternImage_ == b.patternImage_;
}

NSColor NSColor::colorWithHue(CGFloat hue, CGFloat saturation, CGFloat brightness, CGFloat alpha) {
    return colorWithColorSpaceHue(NSColorSpace::sRGBColorSpace(), hue, saturation, brightness, alpha);
}

NSColor NSColor::colorWithColorSpaceHue(const NSColorSpace& space, CGFloat hue, CGFloat saturation,
                                        CGFloat brightness, CGFloat alpha) {
    if (space.colorSpaceModel() == NSColorSpaceModel::gray) {
        return colorWithColorSpace(space, brightness, brightness, brightness, alpha);
    }
    // Six sectors of the circle, each blending two primaries.
    CGFloat sector = (hue - std::floor(hue)) * 6;
    if (std::isnan(sector)) {
        // A hue that is not a number (or infinite) has no sector.
        return colorWithColorSpace(space, sector, sector, sector, alpha);
    }
    if (sector >= 6) {
        sector = 0; // a hue just below 1 that rounds up to a full turn
    }
    CGFloat whole = std::floor(sector);
    CGFloat fraction = sector - whole;
    CGFloat p = brightness * (1 - saturation);
    CGFloat q = brightness * (1 - saturation * fraction);
    CGFloat t = brightness * (1 - saturation * (1 - fraction));
    CGFloat v = brightness;
    switch (static_cast<int>(whole)) {
    case 0:
        return colorWithColorSpace(space, v, t, p, alpha);
    case 1:
        return colorWithColorSpace(space, q, v, p, alpha);
    case 2:
        return colorWithColorSpace(space, p, v, t, alpha);
    case 3:
        return colorWithColorSpace(space, p, q, v, alpha);
    case 4:
        return colorWithColorSpace(space, t, p, v, alpha);
    default:
        return colorWithColorSpace(space, v, p, q, alpha);
    }
}

NSColor NSColor::colorWithWhite(CGFloat white, CGFloat alpha) {
    return colorWithColorSpace(NSColorSpace::genericGamma22GrayColorSpace(), white, white, white, alpha);
}

NSColor NSColor::colorWithPatternImage(std::shared_ptr<NSImage> image) {
    NSColor color;
    color.patternImage_ = std::move(image);
    return color;
}

NSColorType NSColor::type() const {
    if (isDynamic()) {
        return NSColorType::catalog;
    }
    return patternImage_ ? NSColorType::pattern : NSColorType::componentBased;
}

NSColor::HSB NSColor::hsbComponents() const {
    NSColor resolved = resolvedInCurrentAppearance();
    if (resolved.patternImage_) {
        return {0, 0, 0};
    }
    auto [red, green, blue] = resolved.components_;
    CGFloat maximum = std::max({red, green, blue});
    CGFloat minimum = std::min({red, green, blue});
    CGFloat delta = maximum - minimum;
    HSB hsb{0, maximum > 0 ? delta / maximum : 0, maximum};
    if (delta > 0) {
        CGFloat hue = 0;
        if (maximum == red) {
            hue = (green - blue) / delta;
        } else if (maximum == green) {
            hue = 2 + (blue - red) / delta;
        } else {
            hue = 4 + (red - green) / delta;
        }
        hue /= 6;
        hsb.hue = hue < 0 ? hue + 1 : hue;
    }
    return hsb;
}

CGFloat NSColor::hueComponent() const {
    return hsbComponents().hue;
}
CGFloat NSColor::saturationComponent() const {
    return hsbComponents().saturation;
}
CGFloat NSColor::brightnessComponent() const {
    return hsbComponents().brightness;
}
CGFloat NSColor::whiteComponent() const {
    return resolvedInCurrentAppearance().components_[0];
}

NSColor NSColor::colorWithAlphaComponent(CGFloat alpha) const {
    if (!isDynamic()) {
        NSColor color = *this;
        color.alpha_ = alpha;
        return color;
    }
    return colorWithName(name_, [provider = provider_, alpha](const NSAppearance& appearance) {
        return (*provider)(appearance).colorWithAlphaComponent(alpha);
    });
}
