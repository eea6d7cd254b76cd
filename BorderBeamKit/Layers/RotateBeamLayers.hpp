#pragma once

#include "BorderBeamKit/BeamColorMatrix.hpp"
#include "BorderBeamKit/BeamFade.hpp"
#include "BorderBeamKit/BeamOptions.hpp"
#include "BorderBeamKit/Layers/BeamLayer.hpp"
#include "BorderBeamKit/Parameters/BeamSpec.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BorderBeamKit {

// What the container hands the rotate set for a frame.
struct RotateBeamConfig {
    // `sm` or `md`.
    BeamSize size = BeamSize::md;
    BeamColorVariant variant = BeamColorVariant::colorful;
    std::string theme = "dark";
    bool staticColors = false;
    double duration = 0;
    std::optional<double> borderRadius;
    std::optional<double> brightness;
    std::optional<double> saturation;
    double hueRange = 0;
    double strength = 0;
    std::shared_ptr<const BeamSpec> spec;

    friend bool operator==(const RotateBeamConfig&, const RotateBeamConfig&) = default;
};

// The values of one frame that do not depend on the size.
struct RotateFrameValues {
    double phase = 0;
    BeamColorMatrix matrixA{};
    BeamColorMatrix matrixB{};
    double intensity = 0;
    friend bool operator==(const RotateFrameValues&, const RotateFrameValues&) = default;
};

// Gradient records of 8 numbers [width, height, centre x and y as fractions, red, green, blue, alpha] from palette
// blobs; a blob whose colour does not read is left out. Sizes are multiplied by `sizeScale` and rounded (halves
// away from zero) unless it is exactly 1. The alpha is the colour's own when `useColorAlpha`, else `alpha`.
std::vector<float> rotateGradientRecords(const std::vector<BeamSpec::GradientBlob>& blobs, double alpha,
                                         bool useColorAlpha, double sizeScale);
// [position / 100, value] for each stop; a stop with fewer than two numbers is left out (logged once).
std::vector<float> rotateStopValues(const BeamStopList& stops);

// The rotating beam: a ring of light whose bright part turns around the border once per duration, drawn as three
// "beamRotateLayer" layers (inner, border, bloom).
struct RotateBeamLayers {
    RotateBeamConfig config;
    BeamFade fade;

    // Look-ups in the parameter set; null (logged once) when the file lacks the entry.
    const BeamSpec::ThemeColors* themeColors() const;
    const BeamSpec::SizeConfig* sizePreset() const;
    std::vector<float> borderGradient() const;
    std::vector<float> innerGradient() const;

    RotateFrameValues frameValues(double time, double fadeOpacity) const;
    BeamLayerStack layerStack(CGSize size, double phase, double intensity, const BeamColorMatrix& matrixA,
                              const BeamColorMatrix& matrixB) const;
    BeamLayerStack frame(Foundation::Date date, std::optional<double> frozenTime, CGSize size) const;
};

} // namespace BorderBeamKit
