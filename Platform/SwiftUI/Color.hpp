#pragma once

#include "Platform/AppKit/NSColor.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <cstddef>
#include <variant>

namespace SwiftUI {

// A colour value of the declarative UI framework: components in an RGB colour space with an opacity, or an
// application-kit colour (which may follow the appearance). It becomes concrete only when resolved in an
// environment.
class Color {
public:
    enum class RGBColorSpace { sRGB, sRGBLinear, displayP3 };

    // A colour resolved for drawing: gamma-encoded sRGB, single precision.
    struct Resolved {
        float red = 0;
        float green = 0;
        float blue = 0;
        float opacity = 1;
        friend bool operator==(const Resolved&, const Resolved&) = default;
    };

    Color(RGBColorSpace colorSpace, double red, double green, double blue, double opacity = 1);
    // `Color(nsColor:)`.
    explicit Color(NSColor color);

    static Color black() { return Color(RGBColorSpace::sRGB, 0, 0, 0); }
    static Color white() { return Color(RGBColorSpace::sRGB, 1, 1, 1); }
    static Color clear() { return Color(RGBColorSpace::sRGB, 0, 0, 0, 0); }

    // Appearance-dependent colours take the variant of the environment's colour scheme.
    Resolved resolve(const EnvironmentValues& environment) const;

    // `NSColor(_:)`: the application-kit colour of this colour, in its own colour space (linear components
    // encoded into sRGB); an application-kit colour is returned as it is.
    NSColor nsColor() const;

    // Component colours by space and values; application-kit colours by their own equality.
    friend bool operator==(const Color&, const Color&);
    std::size_t hashValue() const;

private:
    struct Components {
        RGBColorSpace space;
        double red;
        double green;
        double blue;
        double opacity;
        friend bool operator==(const Components&, const Components&) = default;
    };
    std::variant<Components, NSColor> storage_;

public:
    // The system's colours, which follow the colour scheme. One value each, so each compares equal to itself.
    // `primary`, `secondary` and `tertiary` are the primary, secondary and tertiary content (label) colours.
    static Color primary();
    static Color secondary();
    static Color tertiary();
    static Color red();
    static Color orange();
    static Color yellow();
    static Color green();
    static Color mint();
    static Color teal();
    static Color cyan();
    static Color blue();
    static Color indigo();
    static Color purple();
    static Color pink();
    static Color brown();
    static Color gray();
    // `Color.accentColor`: the system accent, the blue of the scheme unless the user picked another.
    static Color accentColor();
};

} // namespace SwiftUI

template <> struct std::hash<SwiftUI::Color> {
    std::size_t operator()(const SwiftUI::Color& color) const noexcept { return color.hashValue(); }
};
