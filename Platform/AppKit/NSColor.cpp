#include "Platform/AppKit/NSColor.hpp"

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

NSColor NSColor::colorUsingColorSpace(const NSColorSpace& space) const {
    NSColor resolved = resolvedInCurrentAppearance();
    auto converted = resolved.space_->convertComponents(resolved.components_, space);
    return colorWithColorSpace(space, converted[0], converted[1], converted[2], resolved.alpha_);
}

void NSColor::getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
    NSColor sRGB = colorUsingColorSpace(NSColorSpace::sRGBColorSpace());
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
    return a.space_ == b.space_ && a.components_ == b.components_ && a.alpha_ == b.alpha_;
}
