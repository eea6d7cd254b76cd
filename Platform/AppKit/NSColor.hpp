#pragma once

#include "Platform/AppKit/NSAppearance.hpp"
#include "Platform/AppKit/NSColorSpace.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class NSImage;

enum class NSColorType { componentBased, pattern, catalog };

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
    // The system's backgrounds of text views and of controls such as lists: white in the light appearance, a
    // near-black grey in the dark one. Dynamic, one value each.
    static NSColor textBackgroundColor();
    static NSColor controlBackgroundColor();
    // `windowBackgroundColor`: a window's default background, a light grey in the light appearance and a dark grey
    // in the dark one.
    static NSColor windowBackgroundColor();
    // `textColor`: the colour of text in fields and views, black in the light appearance and white in the dark one.
    static NSColor textColor();
    // `separatorColor`: the hairlines between sections, black at 0.1 in the light appearance and white at 0.1 in
    // the dark one.
    static NSColor separatorColor();

    bool isDynamic() const { return provider_ != nullptr; }
    const std::optional<std::string>& colorName() const { return name_; }
    // Null for a dynamic colour.
    const NSColorSpace* colorSpace() const { return isDynamic() ? nullptr : space_; }

    // The colour a dynamic colour stands for under `appearance`; a fixed colour is itself.
    NSColor resolvedForAppearance(const NSAppearance& appearance) const;
    // The colour in `space`, dynamic colours resolved in the current drawing appearance; nothing for a
    // pattern.
    std::optional<NSColor> colorUsingColorSpace(const NSColorSpace& space) const;

    // `getRed:green:blue:alpha:`: the sRGB components, dynamic colours resolved in the current drawing
    // appearance (a pattern has none: 0, with its alpha).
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

public:
    // `colorWithHue:saturation:brightness:alpha:`: in sRGB.
    static NSColor colorWithHue(CGFloat hue, CGFloat saturation, CGFloat brightness, CGFloat alpha);
    // `colorWithColorSpace:hue:saturation:brightness:alpha:`. The hue is a fraction of the colour circle,
    // taken modulo 1 (hue 1 is red again). In a grey space the brightness is the white level.
    static NSColor colorWithColorSpaceHue(const NSColorSpace& space, CGFloat hue, CGFloat saturation,
                                          CGFloat brightness, CGFloat alpha);
    // `colorWithWhite:alpha:`: in the generic grey space.
    static NSColor colorWithWhite(CGFloat white, CGFloat alpha);
    // `colorWithPatternImage:`: paints an image; it has no components (0, alpha 1) and converts into no
    // space.
    static NSColor colorWithPatternImage(std::shared_ptr<NSImage> image);

    // Component-based for colours with components in a space, catalog for named dynamic colours, pattern for
    // colours that paint an image.
    NSColorType type() const;
    // Null unless a pattern.
    const std::shared_ptr<NSImage>& patternImage() const { return patternImage_; }

    // Hue, saturation and brightness of the components in the colour's own space (dynamic colours resolved
    // first), each 0...1 for components in 0...1; a grey has hue and saturation 0 and its white as
    // brightness.
    CGFloat hueComponent() const;
    CGFloat saturationComponent() const;
    CGFloat brightnessComponent() const;
    // A grey's white level; an RGB colour's luminance is not computed here.
    CGFloat whiteComponent() const;

    // The same colour with another alpha (a dynamic colour stays dynamic).
    NSColor colorWithAlphaComponent(CGFloat alpha) const;

private:
    struct HSB {
        CGFloat hue;
        CGFloat saturation;
        CGFloat brightness;
    };
    HSB hsbComponents() const;

    std::shared_ptr<NSImage> patternImage_;
};
