/*
 * Holds the helpers the layer sets share: the phase of a repeating animation, lookups of presets
 * by size and theme, the fallback chain for brightness and saturation, and the packing of the blob
 * shader's arguments. The functions keep no state of their own and read what they need from the
 * given spec.
 */
#include "BorderBeamKit/Layers/BeamLayerSupport.hpp"

#include "BorderBeamKit/Support/BeamLookup.hpp"

#include <cmath>
#include <string>

namespace BorderBeamKit {

// Time 7 with period 2 makes 3.5 turns and gives 0.5; time -7 gives -0.5. The period must not be
// zero.
double beamPhase(double time, double period) {
    double turns = time / period;
    return turns - std::trunc(turns);
}

const BeamSpec::ThemeColors* beamThemeColors(const BeamSpec& spec, BeamSize size, std::string_view theme) {
    // The lookup goes by size first and then by theme. The second path text includes the size, so
    // a logged miss tells which level lacked the entry.
    const auto* themes = beamEntry(spec.sizeThemePresets, rawValue(size), "\"sizeThemePresets\"");
    return themes ? beamEntry(*themes, theme, "\"sizeThemePresets\" → \"" + std::string(rawValue(size)) + "\"")
                  : nullptr;
}

const BeamSpec::SizeConfig* beamSizePreset(const BeamSpec& spec, BeamSize size) {
    return beamEntry(spec.sizePresets, rawValue(size), "\"sizePresets\"");
}

double resolvedBrightness(const std::optional<double>& configured, const BeamSpec::ThemeColors& colors,
                          const BeamSpec& spec) {
    // A configured value wins even when it is 0, since only an absent value falls through to the
    // next source.
    return configured.value_or(colors.brightness.value_or(spec.defaults.brightnessFallback));
}

double resolvedSaturation(const std::optional<double>& configured, const BeamSpec::ThemeColors& colors) {
    return configured.value_or(colors.saturation);
}

std::vector<float> matrixValues(const BeamColorMatrix& matrix) {
    return std::vector<float>(matrix.begin(), matrix.end());
}

std::vector<SwiftUI::Shader::Argument> blobLayerArguments(CGSize size, double radius, double borderWidth, double fill,
                                                          double innerEdge, double clip, std::vector<float> shape,
                                                          std::vector<float> blobs, const BeamColorMatrix& matrix,
                                                          double opacity) {
    using Argument = SwiftUI::Shader::Argument;
    // The shader receives these by position, so their order and types must stay matched to the
    // parameters of beamBlobLayer. The two lists are moved in, as they are not used afterwards.
    return {Argument::float2(0, 0),
            Argument::float2(size.width, size.height),
            Argument::floatValue(radius),
            Argument::floatValue(borderWidth),
            Argument::floatValue(fill),
            Argument::floatValue(innerEdge),
            Argument::floatValue(clip),
            Argument::floatArray(std::move(shape)),
            Argument::floatArray(std::move(blobs)),
            Argument::floatArray(matrixValues(matrix)),
            Argument::floatValue(opacity)};
}

} // namespace BorderBeamKit
