#pragma once

#include "BorderBeamKit/BeamColorMatrix.hpp"
#include "BorderBeamKit/BeamOptions.hpp"
#include "BorderBeamKit/Layers/BeamLayer.hpp"
#include "BorderBeamKit/Parameters/BeamSpec.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace BorderBeamKit {

// The fractional part of time / period, taken toward zero so it keeps the sign of the time. All of it in double:
// the time is about 8e8 seconds since 2001, far beyond what single precision holds to a frame.
double beamPhase(double time, double period);

// "sizeThemePresets" → size → theme and "sizePresets" → size; null (logged once) when the file has no entry.
const BeamSpec::ThemeColors* beamThemeColors(const BeamSpec& spec, BeamSize size, std::string_view theme);
const BeamSpec::SizeConfig* beamSizePreset(const BeamSpec& spec, BeamSize size);

// The configured value, else the theme preset's, else (brightness only) the file's fallback.
double resolvedBrightness(const std::optional<double>& configured, const BeamSpec::ThemeColors& colors,
                          const BeamSpec& spec);
double resolvedSaturation(const std::optional<double>& configured, const BeamSpec::ThemeColors& colors);

std::vector<float> matrixValues(const BeamColorMatrix& matrix);

// The 11 arguments of "beamBlobLayer" (origin offset (0, 0) first), numbers in single precision.
std::vector<SwiftUI::Shader::Argument> blobLayerArguments(CGSize size, double radius, double borderWidth, double fill,
                                                          double innerEdge, double clip, std::vector<float> shape,
                                                          std::vector<float> blobs, const BeamColorMatrix& matrix,
                                                          double opacity);

} // namespace BorderBeamKit
