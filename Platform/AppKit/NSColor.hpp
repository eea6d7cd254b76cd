#pragma once

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSColorSpace.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// A colour: components in an RGB colour space with an alpha, or a dynamic colour whose provider gives the colour
// for an appearance each time it is asked. Immutable; copies share a dynamic colour's provider.
class NSColor {
public:
    using DynamicProvider = std::function<NSColor(const NSAppearance&)>;

    // `colorWithRed:green:blue:alpha:`: components in sRGB.
    static NSColor colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static NSColor colorWithSRGBRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static NSColor colorWithDisplayP3Red(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha);
    static NSColor colorWithColorSpace(const NSColorSpace& space, CGFloat red, CGFloat green, CGFloat blue,
                                       CGFloat alpha);
    // `colorWithName:dynamicProvider:`.
    static NSColor colorWithName(std::optional<std::string> name, DynamicProvider provider);

    static NSColor blackColor();
    static NSColor whiteColor();
    static NSColor clearColor();

    bool isDynamic() const { return provider_ != nullptr; }
    const std::optional<std::string>& colorName() const { return name_; }
    // Null for a dynamic colour.
    const NSColorSpace* colorSpace() const { return isDynamic() ? nullptr : space_; }

    // The colour a dynamic colour stands for under `appearance`; a fixed colour is itself.
    NSColor resolvedForAppearance(const NSAppearance& appearance) const;
    // The colour in `space`, dynamic colours resolved in the current drawing appearance.
    NSColor colorUsingColorSpace(const NSColorSpace& space) const;

    // `getRed:green:blue:alpha:`: the sRGB components, dynamic colours resolved in the current drawing appearance.
    void getRed(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const;
    // Components in the colour's own space (dynamic colours resolved first).
    CGFloat redComponent() const;
    CGFloat greenComponent() const;
    CGFloat blueComponent() const;
    CGFloat alphaComponent() const;

    // Fixed colours by space and components; dynamic colours by identity of their provider.
    friend bool operator==(const NSColor& a, const NSColor& b);

private:
    NSColor() = default;
    NSColor resolvedInCurrentAppearance() const;

    const NSColorSpace* space_ = &NSColorSpace::sRGBColorSpace();
    NSColorSpace::Components components_{0, 0, 0};
    CGFloat alpha_ = 1;
    std::optional<std::string> name_;
    std::shared_ptr<const DynamicProvider> provider_;
};
