/*
 * Turns the container's stored parameters into the configuration of one layer set and asks that
 * set for its layers. The size picks the set, while the configuration builders resolve the theme,
 * fall back to the parameter set's duration and limit the strength. Nothing is cached:
 * borderBeamFrame builds the configuration again on each call with layers mounted, so changed
 * parameters or a new colour scheme take effect at the next frame.
 */
#include "BorderBeamKit/Container/BorderBeamParameters.hpp"

#include <algorithm>

namespace BorderBeamKit {

namespace {

// A strength at or below 0 gives no light; above 1 the same as 1.
double clampedStrength(double strength) {
    // Testing for above 0 first also turns a NaN strength into 0.
    return strength > 0 ? std::min(strength, 1.0) : 0.0;
}

} // namespace

std::string BorderBeamParameters::resolvedThemeName(SwiftUI::ColorScheme colorScheme) const {
    switch (theme) {
    case BeamTheme::dark:
        return "dark";
    case BeamTheme::light:
        return "light";
    case BeamTheme::auto_:
        // Leaves the switch so that the colour scheme decides below.
        break;
    }
    return colorScheme == SwiftUI::ColorScheme::dark ? "dark" : "light";
}

// The mono variant counts as static colours even when staticColors is off. The hue range is capped
// for this set only: with a cap of 13, the default of 30 becomes 13. The spec must not be null,
// because its default duration is read even when a duration is configured.
LineBeamConfig BorderBeamParameters::makeLineConfig(SwiftUI::ColorScheme colorScheme) const {
    return {colorVariant,
            resolvedThemeName(colorScheme),
            colorVariant == BeamColorVariant::mono || staticColors,
            duration.value_or(spec->defaults.duration.line),
            borderRadius,
            brightness,
            saturation,
            std::min(hueRange, spec->defaults.lineHueRangeCap),
            clampedStrength(strength),
            spec};
}

// No hue range is handed on here; this set takes the tuning and the reduce-motion flag instead.
PulseBeamConfig BorderBeamParameters::makePulseConfig(SwiftUI::ColorScheme colorScheme, bool reduceMotion) const {
    return {size,
            colorVariant,
            resolvedThemeName(colorScheme),
            colorVariant == BeamColorVariant::mono || staticColors,
            duration.value_or(spec->defaults.duration.pulse),
            borderRadius,
            brightness,
            saturation,
            clampedStrength(strength),
            reduceMotion,
            tuning,
            spec};
}

// Unlike the line set, this one receives the hue range uncapped.
RotateBeamConfig BorderBeamParameters::makeRotateConfig(SwiftUI::ColorScheme colorScheme) const {
    return {size,
            colorVariant,
            resolvedThemeName(colorScheme),
            colorVariant == BeamColorVariant::mono || staticColors,
            duration.value_or(spec->defaults.duration.rotate),
            borderRadius,
            brightness,
            saturation,
            hueRange,
            clampedStrength(strength),
            spec};
}

BorderBeamFrame borderBeamFrame(const BorderBeamParameters& parameters, const BeamFade& fade, bool mounted,
                                Foundation::Date date, std::optional<double> frozenTime, CGSize size,
                                SwiftUI::ColorScheme colorScheme, bool reduceMotion) {
    BorderBeamFrame frame;
    // An unmounted container returns two empty stacks before any configuration is built.
    if (!mounted) {
        return frame;
    }
    switch (parameters.size) {
    case BeamSize::line:
        frame.inFront = LineBeamLayers{parameters.makeLineConfig(colorScheme), fade}.frame(date, frozenTime, size);
        break;
    case BeamSize::pulseOutside: {
        // One configuration and one fade serve both calls, with the same date and size, so the
        // glow behind the content and the stroke in front stay in step.
        PulseBeamLayers pulse{parameters.makePulseConfig(colorScheme, reduceMotion), fade, PulseBeamPart::glow};
        frame.behind = pulse.frame(date, frozenTime, size);
        pulse.part = PulseBeamPart::stroke;
        frame.inFront = pulse.frame(date, frozenTime, size);
        break;
    }
    case BeamSize::pulseInner:
        frame.inFront = PulseBeamLayers{parameters.makePulseConfig(colorScheme, reduceMotion), fade, PulseBeamPart::all}
                            .frame(date, frozenTime, size);
        break;
    case BeamSize::sm:
    case BeamSize::md:
        frame.inFront = RotateBeamLayers{parameters.makeRotateConfig(colorScheme), fade}.frame(date, frozenTime, size);
        break;
    }
    return frame;
}

} // namespace BorderBeamKit
