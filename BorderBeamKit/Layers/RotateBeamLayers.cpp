/*
 * Builds the rotating beam as up to three layers for the rotate shader: inner glow, stroke and
 * bloom. `frame` passes the time and fade to `frameValues`, which reduces them to a phase, an
 * intensity and two colour matrices, and `layerStack` combines these with palettes, masks and
 * opacities from the parameter set. The time acts only through those values. The `sm` size has its
 * own palette and mask, while other sizes derive their inner gradient from the border palette. As
 * `config.spec` is dereferenced throughout, it must be set.
 */
#include "BorderBeamKit/Layers/RotateBeamLayers.hpp"

#include "BorderBeamKit/Layers/BeamLayerSupport.hpp"
#include "BorderBeamKit/Parameters/BeamRGBA.hpp"
#include "BorderBeamKit/Support/BeamLookup.hpp"

#include <cmath>
#include <numbers>

namespace BorderBeamKit {

namespace {

const BeamSpec::SmallPalette* smallPalette(const RotateBeamConfig& config) {
    return beamEntry(config.spec->palettes.small, rawValue(config.variant), "\"palettes\" → \"small\"");
}

const BeamSpec::BorderPalette* borderPalette(const RotateBeamConfig& config) {
    return beamEntry(config.spec->palettes.border, rawValue(config.variant), "\"palettes\" → \"border\"");
}

} // namespace

// Writes 8 numbers a blob: width, height, x, y, red, green, blue and alpha. A blob whose colour
// does not parse is left out whole, which keeps the list a multiple of 8.
std::vector<float> rotateGradientRecords(const std::vector<BeamSpec::GradientBlob>& blobs, double alpha,
                                         bool useColorAlpha, double sizeScale) {
    std::vector<float> list;
    list.reserve(blobs.size() * 8);
    for (const auto& blob : blobs) {
        auto color = BeamRGBA::parse(blob.color);
        if (!color) {
            continue;
        }
        auto [x, y] = beamPercentPair(blob.pos);
        auto [width, height] = beamSizePair(blob.size);
        // Sizes are rounded only when scaled, so a scale of 1 passes fractional sizes through as
        // written. At a scale of 0.5 a width of 35 becomes 17.5 and then 18.
        if (sizeScale != 1) {
            width = std::round(width * sizeScale);
            height = std::round(height * sizeScale);
        }
        for (double value : {width, height, x, y, color->r, color->g, color->b, useColorAlpha ? color->a : alpha}) {
            list.push_back(static_cast<float>(value));
        }
    }
    return list;
}

std::vector<float> rotateStopValues(const BeamStopList& stops) {
    std::vector<float> list;
    list.reserve(stops.size() * 2);
    for (const auto& stop : stops) {
        // Dropping a short stop whole keeps the flat list in pairs. Only the position is a
        // percentage: {25, 0.8} becomes 0.25 and 0.8.
        if (stop.size() < 2) {
            logShortBeamEntry("a rotate stop with fewer than two numbers");
            continue;
        }
        list.push_back(static_cast<float>(stop[0] / 100));
        list.push_back(static_cast<float>(stop[1]));
    }
    return list;
}

const BeamSpec::ThemeColors* RotateBeamLayers::themeColors() const {
    return beamThemeColors(*config.spec, config.size, config.theme);
}

const BeamSpec::SizeConfig* RotateBeamLayers::sizePreset() const {
    return beamSizePreset(*config.spec, config.size);
}

// The colours keep their own alpha here, so the alpha of 1 handed over is not used.
std::vector<float> RotateBeamLayers::borderGradient() const {
    if (config.size == BeamSize::sm) {
        const auto* small = smallPalette(config);
        return small ? rotateGradientRecords(small->border, 1, true, 1) : std::vector<float>{};
    }
    const auto* border = borderPalette(config);
    return border ? rotateGradientRecords(border->border, 1, true, 1) : std::vector<float>{};
}

std::vector<float> RotateBeamLayers::innerGradient() const {
    if (config.size == BeamSize::sm) {
        const auto* small = smallPalette(config);
        return small ? rotateGradientRecords(small->inner, 1, true, 1) : std::vector<float>{};
    }
    const auto* border = borderPalette(config);
    if (!border) {
        return {};
    }
    // Sizes other than `sm` have no inner list of their own: the border blobs are reused with
    // scaled sizes, and one alpha, chosen by variant, replaces the alpha of each colour.
    const auto& derivation = config.spec->rotate.innerGradientDerivation;
    double alpha = config.variant == BeamColorVariant::mono ? derivation.monoAlpha : derivation.alpha;
    return rotateGradientRecords(border->border, alpha, false, derivation.sizeScale);
}

RotateFrameValues RotateBeamLayers::frameValues(double time, double fadeOpacity) const {
    const BeamSpec& spec = *config.spec;
    RotateFrameValues values;
    values.phase = beamPhase(time, config.duration);
    values.intensity = fadeOpacity * config.strength *
                       (config.variant == BeamColorVariant::mono ? spec.defaults.monoOpacityMultiplier : 1);
    const auto* colors = themeColors();
    if (!colors) {
        // Without theme colours the frame has no layers; the matrices are never used.
        values.matrixA = values.matrixB = beamIdentityMatrix;
        return values;
    }
    double brightness = resolvedBrightness(config.brightness, *colors, spec);
    double saturation = resolvedSaturation(config.saturation, *colors);
    // Static colours give the inner glow and stroke the identity matrix, so brightness and
    // saturation do not reach them either. The bloom's matrix still applies both.
    if (config.staticColors) {
        values.matrixA = beamIdentityMatrix;
    } else {
        double range = config.hueRange;
        // This equals −range × cos, a swing instead of a full turn. With a range of 30 the angle
        // is −30 at time 0, 0 after a quarter of the period and 30 after half. Its period is
        // separate from the duration that drives the phase.
        double angle = range * (1 - std::cos(2 * std::numbers::pi * time / spec.defaults.rotateHueShiftPeriod)) - range;
        values.matrixA = beamColorMatrix(angle, brightness, saturation);
    }
    // The bloom keeps a hue angle of 0, so its colours do not swing with the other layers.
    values.matrixB = beamColorMatrix(0, brightness, saturation);
    return values;
}

BeamLayerStack RotateBeamLayers::layerStack(CGSize size, double phase, double intensity, const BeamColorMatrix& matrixA,
                                            const BeamColorMatrix& matrixB) const {
    const BeamSpec& spec = *config.spec;
    const auto* colors = themeColors();
    const auto* preset = sizePreset();
    // Colours and preset are needed by every layer, so without either the stack is empty. The stop
    // tables looked up below are optional: a missing one drops only its own layer.
    if (!colors || !preset) {
        return {};
    }
    bool small = config.size == BeamSize::sm;
    double radius = config.borderRadius.value_or(preset->borderRadius);
    double borderWidth = preset->borderWidth;
    double innerEdge = small ? 0 : spec.rotate.innerEdgeMaskPx;
    auto innerMask = rotateStopValues(small ? spec.rotate.smallMaskStops : spec.rotate.beamMaskStops);
    auto shadow = BeamRGBA::parse(colors->innerShadow).value_or(BeamRGBA{});
    double shadowBlur = small ? spec.rotate.innerShadowBlur.sm : spec.rotate.innerShadowBlur.md;
    // Any theme name other than "dark" counts as light here, whereas the stop tables need an entry
    // under the exact name.
    double light = config.theme == "dark" ? 0 : 1;
    const auto* whiteStops = beamEntry(spec.rotate.whiteGradientStops, config.theme, "\"rotate\" → \"whiteGradientStops\"");
    const auto* bloomStops = beamEntry(spec.rotate.bloomGradientStops, config.theme, "\"rotate\" → \"bloomGradientStops\"");

    using Argument = SwiftUI::Shader::Argument;
    SwiftUI::Color::Resolved clear{0, 0, 0, 0};
    auto arguments = [&](double kind, double edge, std::vector<float> gradient, std::vector<float> ring, double theme,
                         std::vector<float> mask, const BeamColorMatrix& matrix, double opacity,
                         SwiftUI::Color::Resolved shadowColor, double blur) {
        // Shader arguments are matched by position, so their order and types must agree with the
        // shader function's parameters. Size, phase, radius and border width are the same for the
        // three layers; the rest is what tells them apart.
        return std::vector<Argument>{Argument::float2(size.width, size.height),
                                     Argument::floatValue(phase),
                                     Argument::floatValue(radius),
                                     Argument::floatValue(borderWidth),
                                     Argument::floatValue(kind),
                                     Argument::floatValue(edge),
                                     Argument::floatArray(std::move(gradient)),
                                     Argument::floatArray(std::move(ring)),
                                     Argument::floatValue(theme),
                                     Argument::floatArray(std::move(mask)),
                                     Argument::floatArray(matrixValues(matrix)),
                                     Argument::floatValue(opacity),
                                     Argument::color(shadowColor),
                                     Argument::floatValue(blur)};
    };
    BeamLayerStack layers;
    auto add = [&](std::vector<Argument> layerArguments, double blur) {
        layers.push_back({std::string(beamRotateLayerFunction), std::move(layerArguments), size, blur, {1, 1}});
    };
    // Kind 1, the inner glow, is the only layer with a shadow and an inner edge. It takes no ring
    // stops, hence the empty list and the theme value of 0.
    add(arguments(1, innerEdge, innerGradient(), {}, 0, std::move(innerMask), matrixA, colors->innerOpacity * intensity,
                  {static_cast<float>(shadow.r), static_cast<float>(shadow.g), static_cast<float>(shadow.b),
                   static_cast<float>(shadow.a)},
                  shadowBlur),
        0);
    if (whiteStops) {
        // The stroke masks with `beamMaskStops` at every size; only the inner glow switches to the
        // small mask for `sm`.
        add(arguments(0, 0, borderGradient(), rotateStopValues(*whiteStops), light, rotateStopValues(spec.rotate.beamMaskStops),
                      matrixA, colors->strokeOpacity * intensity, clear, 0),
            0);
    }
    if (bloomStops) {
        // The bloom is drawn from its ring stops alone, with empty gradient and mask lists, and is
        // the only layer that is blurred.
        add(arguments(2, 0, {}, rotateStopValues(*bloomStops), light, {}, matrixB, colors->bloomOpacity * intensity, clear, 0),
            spec.rotate.bloomBlurPx);
    }
    return layers;
}

BeamLayerStack RotateBeamLayers::frame(Foundation::Date date, std::optional<double> frozenTime, CGSize size) const {
    // A frozen time replaces the clock for both phase and hue, and skips the fade, so the frame no
    // longer depends on `date`.
    double time = frozenTime.value_or(date.timeIntervalSinceReferenceDate);
    double fadeOpacity = frozenTime ? 1.0 : fade.value(date);
    auto values = frameValues(time, fadeOpacity);
    return layerStack(size, values.phase, values.intensity, values.matrixA, values.matrixB);
}

} // namespace BorderBeamKit
