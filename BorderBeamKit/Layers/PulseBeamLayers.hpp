#pragma once

#include "BorderBeamKit/BeamFade.hpp"
#include "BorderBeamKit/BeamOptions.hpp"
#include "BorderBeamKit/Layers/BeamLayer.hpp"
#include "BorderBeamKit/Parameters/BeamRGBA.hpp"
#include "BorderBeamKit/Parameters/BeamSpec.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BorderBeamKit {

// What the container hands the pulse set for a frame.
struct PulseBeamConfig {
    // `pulseOutside` or `pulseInner`.
    BeamSize size = BeamSize::pulseInner;
    BeamColorVariant variant = BeamColorVariant::colorful;
    std::string theme = "dark";
    bool staticColors = false;
    double duration = 0;
    std::optional<double> borderRadius;
    std::optional<double> brightness;
    std::optional<double> saturation;
    double strength = 0;
    bool reduceMotion = false;
    BeamTuning tuning;
    std::shared_ptr<const BeamSpec> spec;

    friend bool operator==(const PulseBeamConfig&, const PulseBeamConfig&) = default;
};

// Which layers a pulse view draws: `pulseInner` draws everything as `all`; `pulseOutside` splits into the glow
// behind the content and the stroke in front (`all` draws the stroke).
enum class PulseBeamPart { all, glow, stroke };

// One blob before animation.
struct PulseBlobDef {
    std::int64_t region = 0;
    std::string quad;
    double w = 0;
    double h = 0;
    double xFrac = 0;
    double yFrac = 0;
    BeamRGBA color;
    double fadeEnd = 1;

    // From a gradient entry and the variant's palette list: its colour and position come from the palette blob at
    // "ci", "x" and "y" replacing the position where they read. Nothing (logged) when "ci" is outside the list.
    static std::optional<PulseBlobDef> make(const BeamSpec::PulseGradientEntry& entry,
                                            const std::vector<BeamSpec::GradientBlob>& palette);

    friend bool operator==(const PulseBlobDef&, const PulseBlobDef&) = default;
};

// The oscillators' values at time t, with the time scale s = duration / 2.3; a later entry replaces an earlier
// one of the same name.
std::map<std::string, double, std::less<>> pulseOscillatorValues(const std::vector<BeamSpec::Oscillator>& oscillators,
                                                                 double time, double timeScale);
// Animated blob records for a layer of (W, H), scale (kx, ky): 14 numbers a blob, side flag last.
std::vector<float> pulseBlobRecords(const std::vector<PulseBlobDef>& blobs,
                                    const std::map<std::string, double, std::less<>>& values, CGSize size, CGSize scale);
// Bloom records: the oscillators play no part; every blob has the centre alpha `frozenBloomAlpha`.
std::vector<float> pulseBloomRecords(const std::vector<PulseBlobDef>& blobs, CGSize size, CGSize scale,
                                     double frozenBloomAlpha);

// The pulsing beam: soft blobs along the border whose sizes, offsets and opacities breathe on cosine oscillators,
// the palette turning slowly in hue, drawn as "beamBlobLayer" layers.
struct PulseBeamLayers {
    PulseBeamConfig config;
    BeamFade fade;
    PulseBeamPart part = PulseBeamPart::all;

    // Look-ups in the parameter set; null (logged once) when the file lacks the entry.
    const BeamSpec::ThemeColors* themeColors() const;
    const BeamSpec::SizeConfig* sizePreset() const;
    const BeamSpec::PulseThemeSection* themeSection() const;
    // Seconds of one full turn of the hue: the size's "huePeriod" entry, 16 without one.
    double huePeriod() const;

    // The variant's "border" palette as ring blobs (each with its "ringMap" entry; one without is left out), as
    // blobs of a gradient list, and as the inner layer's blobs (sizes from "innerSizes", then four corner accents).
    std::vector<PulseBlobDef> ringBlobs() const;
    std::vector<PulseBlobDef> gradientBlobs(const std::vector<BeamSpec::PulseGradientEntry>& entries) const;
    std::vector<PulseBlobDef> innerBlobs() const;

    BeamLayerStack layerStack(double time, CGSize size, double fadeOpacity) const;
    // A frame at `date`: the frozen time and full fade when a frozen time is given; time 0 under reduce motion.
    BeamLayerStack frame(Foundation::Date date, std::optional<double> frozenTime, CGSize size) const;

private:
    const std::vector<BeamSpec::GradientBlob>* palette() const;
};

} // namespace BorderBeamKit
