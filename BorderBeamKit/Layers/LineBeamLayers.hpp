#pragma once

#include "BorderBeamKit/BeamFade.hpp"
#include "BorderBeamKit/BeamOptions.hpp"
#include "BorderBeamKit/Layers/BeamLayer.hpp"
#include "BorderBeamKit/Parameters/BeamSpec.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BorderBeamKit {

// What the container hands the line set for a frame.
struct LineBeamConfig {
    BeamColorVariant variant = BeamColorVariant::colorful;
    // "dark" or "light".
    std::string theme = "dark";
    bool staticColors = false;
    double duration = 0;
    std::optional<double> borderRadius;
    std::optional<double> brightness;
    std::optional<double> saturation;
    // Already capped at "lineHueRangeCap".
    double hueRange = 0;
    // In [0, 1].
    double strength = 0;
    std::shared_ptr<const BeamSpec> spec;

    friend bool operator==(const LineBeamConfig&, const LineBeamConfig&) = default;
};

// The keyframe values of one frame.
struct LineKeyframeSample {
    double travelX = 0;
    double travelW = 0;
    double breathe = 0;
    double spike = 0;
    double spike2 = 0;
    double edgeFade = 0;
    friend bool operator==(const LineKeyframeSample&, const LineKeyframeSample&) = default;
};

// A keyframe table at `phase` (0…1): 0 for an empty table, the first value up to the first position, the last after
// the last (and for a phase that is not a number), each segment linear or on the ease-in-out curve. Entries with
// fewer than two numbers are left out (logged once).
double sampleKeyframes(const BeamStopList& table, double phase, bool eased);
// Every table at its own phase: the fractional part of time / (its duration scale × duration).
LineKeyframeSample sampleLineKeyframes(const BeamSpec::KeyframeTables& keyframes, double time, double duration);

// The line-shaped beam: a short band of light sliding along the bottom edge, drawn as three "beamBlobLayer" layers
// (inner glow, line, bloom). Holds no state: each frame comes from the configuration, the fade, the time and the
// size.
struct LineBeamLayers {
    LineBeamConfig config;
    BeamFade fade;

    // "sizeThemePresets" → "line" → theme; null (logged) when the file has none.
    const BeamSpec::ThemeColors* themeColors() const;
    // Blob lists of 14 numbers a blob for the frame's keyframes, beam centre x and layer size.
    std::vector<float> innerBlobs(const LineKeyframeSample& sample, double centreX, CGSize size) const;
    std::vector<float> lineBlobs(const LineKeyframeSample& sample, double centreX, CGSize size) const;
    std::vector<float> bloomBlobs(const LineKeyframeSample& sample, double centreX, CGSize size) const;

    // The layers at time t (seconds since 2001), for a view of `size` at fade factor f. A layer whose parameters
    // the file lacks is left out.
    BeamLayerStack layerStack(double time, CGSize size, double fadeOpacity) const;
    // A frame at `date`: the frozen time and full fade when a frozen time is given, else the date and the fade.
    BeamLayerStack frame(Foundation::Date date, std::optional<double> frozenTime, CGSize size) const;
};

} // namespace BorderBeamKit
