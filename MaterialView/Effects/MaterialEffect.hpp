#pragma once

#include "Platform/AppKit/NSColor.hpp"

#include <functional>
#include <optional>
#include <string>

namespace MaterialView {

// The compositing filters the presets lay their tint with.
inline constexpr const char* darkenBlendMode = "darkenBlendMode";
inline constexpr const char* lightenBlendMode = "lightenBlendMode";
inline constexpr const char* destOver = "destOver";

// One look of the material. The colours are functions so that they resolve each time they are applied, under the
// appearance the material view makes current.
struct MaterialStyle {
    std::function<NSColor()> backgroundColor;
    std::function<NSColor()> tintColor;
    // A compositing filter name; none lays the tint plainly.
    std::optional<std::string> tintFilter;
    // None leaves the backdrop's current value.
    std::optional<double> saturationFactor;
    std::optional<double> brightnessFactor;
    std::optional<double> blurRadius;
    std::optional<double> bleedAmount;
};

template <class Value> struct RimPair {
    Value inner;
    Value outer;
};

// Up to five looks for the conditions a material can be in, and its two-line rim.
struct MaterialEffect {
    MaterialStyle active;
    std::optional<MaterialStyle> inactive;
    std::optional<MaterialStyle> emphasized;
    std::optional<MaterialStyle> reducedTransparency;
    std::optional<MaterialStyle> increasedContrast;
    RimPair<NSColor> rimColor{NSColor::clearColor(), NSColor::clearColor()};
    RimPair<double> rimWidth{0, 0};

    // The look for these conditions and whether it is opaque (the accessibility looks show a plain fill).
    struct Resolved {
        MaterialStyle style;
        bool isOpaque = false;
    };
    Resolved resolve(bool isActive, bool isEmphasized, bool reduceTransparency, bool increaseContrast) const;
    MaterialStyle style(bool isActive, bool isEmphasized, bool reduceTransparency, bool increaseContrast) const {
        return resolve(isActive, isEmphasized, reduceTransparency, increaseContrast).style;
    }

    // The presets: built once on first use, replaceable by assignment through the reference.
    static MaterialEffect& standard();
    static MaterialEffect& lightTinted();
    static MaterialEffect& lightAdaptive();
    static MaterialEffect& darkAdaptive();
    static MaterialEffect& lightFrosted();
    static MaterialEffect& lightDense();
    static MaterialEffect& lightSheer();
    static MaterialEffect& darkFrosted();
    static MaterialEffect& darkDense();
    static MaterialEffect& accentSelection();
};

// A grey in sRGB; the plain white-and-alpha colour when sRGB cannot give one.
NSColor sRGBWhite(double grey, double alpha);
// The calibrated white and calibrated grey colours the presets are written in.
NSColor calibratedWhite(double white, double alpha);
NSColor calibratedGrey(double grey);
// The system's keyboard focus indicator colour, light and dark.
NSColor keyboardFocusIndicatorColor();

} // namespace MaterialView
