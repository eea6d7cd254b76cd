/*
 * Draws the line beam, a group of coloured blobs that travels along the bottom edge. A frame
 * starts from a time, which the keyframe tables turn into one sample of position, width, height
 * and opacity factors. That sample places both the blobs and the elliptical masks, so they move
 * together. The blob lists, masks and colour matrices are then packed into up to three shader
 * layers: inner glow, line and bloom. Missing presets give no layers, and a broken mask entry
 * removes only the layers that use it.
 */
#include "BorderBeamKit/Layers/LineBeamLayers.hpp"

#include "BorderBeamKit/BeamColorMatrix.hpp"
#include "BorderBeamKit/BeamCurves.hpp"
#include "BorderBeamKit/Layers/BeamLayerSupport.hpp"
#include "BorderBeamKit/Parameters/BeamRGBA.hpp"
#include "BorderBeamKit/Support/BeamLookup.hpp"

#include <cmath>
#include <numbers>

namespace BorderBeamKit {

namespace {

struct StopPair {
    double position = 0;
    double alpha = 0;
};

// The stop rule: the first stop gives the colour and centre alpha; three (position, alpha) pairs follow, the last
// always at alpha 0.
std::array<StopPair, 3> threeStops(const std::vector<StopPair>& stops) {
    // The first stop's position is not used; its alpha stands for the centre.
    double a0 = stops.empty() ? 0 : stops[0].alpha;
    switch (stops.size()) {
    case 0:
    case 1:
        // With no end position given, the fade reaches 0 at position 1 in equal thirds. A centre
        // alpha of 0.9 gives (1/3, 0.6), (2/3, 0.3) and (1, 0).
        return {{{1.0 / 3, a0 * 2 / 3}, {2.0 / 3, a0 / 3}, {1, 0}}};
    case 2: {
        // The same thirds, squeezed to end at the second stop, whose own alpha is ignored. Centre
        // alpha 0.9 and position 0.6 give (0.2, 0.6), (0.4, 0.3) and (0.6, 0).
        double p1 = stops[1].position;
        return {{{p1 / 3, a0 * 2 / 3}, {p1 * 2 / 3, a0 / 3}, {p1, 0}}};
    }
    case 3:
        // A midpoint at half the alpha fills the missing pair: stops at 0.2 with alpha 0.6 and at
        // 0.8 give (0.2, 0.6), (0.5, 0.3) and (0.8, 0).
        return {{{stops[1].position, stops[1].alpha},
                 {(stops[1].position + stops[2].position) / 2, stops[1].alpha / 2},
                 {stops[2].position, 0}}};
    default:
        // Stops after the fourth are dropped, and the fourth counts as alpha 0 whatever it holds.
        return {{{stops[1].position, stops[1].alpha}, {stops[2].position, stops[2].alpha}, {stops[3].position, 0}}};
    }
}

// Adds one blob as 14 numbers: the head holds width, height, centre x, centre y, red, green and
// blue, then come the centre alpha and three stop pairs. Callers must pass exactly seven head
// values, or the blobs after this one in the flat list would be read out of step.
void appendBlob(std::vector<float>& list, std::initializer_list<double> head, double alpha,
                const std::array<StopPair, 3>& stops) {
    for (double value : head) {
        list.push_back(static_cast<float>(value));
    }
    for (double value : {alpha, stops[0].position, stops[0].alpha, stops[1].position, stops[1].alpha,
                         stops[2].position, 0.0}) {
        list.push_back(static_cast<float>(value));
    }
}

// A palette blob's colour with its default stops; nothing when the colour does not read.
void appendPaletteBlob(std::vector<float>& list, const BeamSpec::LineBlob& blob, const LineKeyframeSample& sample,
                       double centreX, double centreY) {
    auto color = BeamRGBA::parse(blob.color);
    if (!color) {
        return;
    }
    // The sample scales the blob's size but not its offset, so blobs keep their spacing while they
    // stretch. A single stop makes threeStops fade the colour's own alpha in thirds.
    appendBlob(list, {blob.sizeW * sample.travelW, blob.sizeH * sample.breathe, centreX + blob.offsetX, centreY,
                      color->r, color->g, color->b},
               color->a, threeStops({{0, color->a}}));
}

// Packs a mask as seven numbers: centre, animated width and height, the soft stop and a closing 1.
// The soft stop's position is a percentage, so 40 becomes 0.4, while its second number is passed
// on unchanged. An empty result tells the caller to leave out the layers that need this mask.
std::optional<std::vector<float>> shapeMask(const BeamSpec::MaskEllipse& ellipse, const LineKeyframeSample& sample,
                                            double centreX, double centreY, std::string_view name) {
    if (ellipse.softStop.size() < 2) {
        logShortBeamEntry("a \"softStop\" of \"" + std::string(name) + "\" with fewer than two numbers");
        return std::nullopt;
    }
    return std::vector<float>{static_cast<float>(centreX), static_cast<float>(centreY),
                              static_cast<float>(ellipse.w * sample.travelW), static_cast<float>(ellipse.h * sample.breathe),
                              static_cast<float>(ellipse.softStop[0] / 100), static_cast<float>(ellipse.softStop[1]), 1.0f};
}

// Picks the animated factor a bloom gradient names for its width or height. The "inv-" forms
// mirror the value about 1, so a spike of 1.3 gives 0.7 and one blob shrinks as another grows. An
// unknown name gives 1, which leaves the base size unchanged.
double multFactor(const std::string& name, const LineKeyframeSample& sample) {
    if (name == "spike") {
        return sample.spike;
    }
    if (name == "spike2") {
        return sample.spike2;
    }
    if (name == "inv-spike") {
        return 2 - sample.spike;
    }
    if (name == "inv-spike2") {
        return 2 - sample.spike2;
    }
    if (name == "h") {
        return sample.breathe;
    }
    if (name == "w") {
        return sample.travelW;
    }
    return 1;
}

} // namespace

// Reads a table of (percent, value) entries at a phase from 0 to 1. Positions must ascend, because
// the first entry at or past the phase ends the search. With entries (0, 10) and (50, 20), phase
// 0.25 becomes 25, halfway between them, and gives 15 without easing.
double sampleKeyframes(const BeamStopList& table, double phase, bool eased) {
    double p = phase * 100;
    const std::vector<double>* previous = nullptr;
    for (const auto& entry : table) {
        if (entry.size() < 2) {
            logShortBeamEntry("a keyframe entry with fewer than two numbers");
            continue;
        }
        if (!previous) {
            // At or before the first entry its value holds; there is nothing earlier to blend
            // from, which also covers a negative phase.
            if (entry[0] >= p) {
                return entry[1];
            }
        } else if (entry[0] >= p) {
            const auto& a = *previous;
            // The previous entry lies before p and this one at or after it, so u is above 0 and at
            // most 1.
            double u = entry[0] > a[0] ? (p - a[0]) / (entry[0] - a[0]) : 1;
            // Easing works within one pair of entries, so the motion slows down at each keyframe
            // rather than only at the ends of the table.
            if (eased) {
                u = beamEaseInOut(u);
            }
            return a[1] + (entry[1] - a[1]) * u;
        }
        previous = &entry;
    }
    // Past the last usable entry its value holds; a table without one gives 0.
    return previous ? (*previous)[1] : 0;
}

// Each track repeats with its own period, its scale times the duration: scale 2 and duration 3
// make a period of 6, so time 9 is at phase 0.5. Position and width share the travel phase and
// cannot drift apart. The breathe and spike tracks are eased, the others linear.
LineKeyframeSample sampleLineKeyframes(const BeamSpec::KeyframeTables& keyframes, double time, double duration) {
    const auto& scale = keyframes.durationScale;
    double travel = beamPhase(time, scale.travel * duration);
    return {sampleKeyframes(keyframes.travel.x, travel, false),
            sampleKeyframes(keyframes.travel.w, travel, false),
            sampleKeyframes(keyframes.breathe, beamPhase(time, scale.breathe * duration), true),
            sampleKeyframes(keyframes.spike, beamPhase(time, scale.spike * duration), true),
            sampleKeyframes(keyframes.spike2, beamPhase(time, scale.spike2 * duration), true),
            sampleKeyframes(keyframes.edgeFade, beamPhase(time, scale.edgeFade * duration), false)};
}

const BeamSpec::ThemeColors* LineBeamLayers::themeColors() const {
    return beamThemeColors(*config.spec, BeamSize::line, config.theme);
}

std::vector<float> LineBeamLayers::innerBlobs(const LineKeyframeSample& sample, double centreX, CGSize size) const {
    std::vector<float> list;
    const auto* blobs = beamEntry(config.spec->palettes.lineInner, rawValue(config.variant), "\"palettes\" → \"lineInner\"");
    if (!blobs) {
        return list;
    }
    for (const auto& blob : *blobs) {
        // The offset's sign is dropped, so these blobs are never centred below the bottom edge: at
        // height 100, offsets of 8 and -8 both give 92.
        appendPaletteBlob(list, blob, sample, centreX, size.height - std::fabs(blob.offsetY));
    }
    return list;
}

std::vector<float> LineBeamLayers::lineBlobs(const LineKeyframeSample& sample, double centreX, CGSize size) const {
    std::vector<float> list;
    const auto& line = config.spec->line;
    // Looked up directly rather than through beamEntry, so a theme without a highlight is simply
    // passed over.
    if (auto found = line.whiteHighlight.find(config.theme); found != line.whiteHighlight.end()) {
        const auto& highlight = found->second;
        std::vector<StopPair> stops;
        bool complete = true;
        for (const auto& stop : highlight.stops) {
            // One short stop rejects the whole highlight, since dropping only that stop would
            // change which rule threeStops picks.
            complete = complete && stop.size() >= 2;
            if (stop.size() >= 2) {
                stops.push_back({stop[0] / 100, stop[1]});
            }
        }
        if (!complete) {
            logShortBeamEntry("a \"whiteHighlight\" stop with fewer than two numbers");
        } else if (!stops.empty()) {
            double grey = highlight.onBlack.value_or(false) ? 0 : 1;
            // The highlight goes into the list ahead of the palette blobs.
            appendBlob(list, {highlight.w * sample.travelW, highlight.h * sample.breathe, centreX,
                              size.height + highlight.yOffset, grey, grey, grey},
                       stops[0].alpha, threeStops(stops));
        }
    }
    const auto* themes = beamEntry(config.spec->palettes.line, rawValue(config.variant), "\"palettes\" → \"line\"");
    const auto* blobs = themes ? beamEntry(*themes, config.theme,
                                           "\"palettes\" → \"line\" → \"" + std::string(rawValue(config.variant)) + "\"")
                               : nullptr;
    if (blobs) {
        for (const auto& blob : *blobs) {
            // Here the offset keeps its sign, so a positive one places the centre below the bottom
            // edge.
            appendPaletteBlob(list, blob, sample, centreX, size.height + blob.offsetY);
        }
    }
    return list;
}

std::vector<float> LineBeamLayers::bloomBlobs(const LineKeyframeSample& sample, double centreX, CGSize size) const {
    std::vector<float> list;
    const auto* themes =
        beamEntry(config.spec->line.bloomGradients, rawValue(config.variant), "\"line\" → \"bloomGradients\"");
    const auto* gradients =
        themes ? beamEntry(*themes, config.theme,
                           "\"line\" → \"bloomGradients\" → \"" + std::string(rawValue(config.variant)) + "\"")
               : nullptr;
    if (!gradients) {
        return list;
    }
    for (const auto& gradient : *gradients) {
        // Without a stop there is no colour to take, and front() below needs at least one.
        if (gradient.stops.empty()) {
            continue;
        }
        double width = gradient.w.base * multFactor(gradient.w.mult, sample);
        double height = gradient.h.base * multFactor(gradient.h.mult, sample);
        // A gradient with its own percentage stays at a fixed place, 25 in a width of 320 giving
        // 80; one without it follows the beam.
        double x = gradient.xPct ? *gradient.xPct / 100 * size.width : centreX;
        std::vector<StopPair> stops;
        for (const auto& stop : gradient.stops) {
            stops.push_back({stop.pos, stop.a});
        }
        const auto& first = gradient.stops.front();
        // The colour channels are stored on a 0 to 255 scale and divided down, while alpha is used
        // as it is. Later stops contribute only position and alpha.
        appendBlob(list, {width, height, x, size.height + gradient.yOffPx, first.r / 255, first.g / 255, first.b / 255},
                   first.a, threeStops(stops));
    }
    return list;
}

// Builds the layers for one moment. The time drives both keyframes and hue, and the fade only
// scales opacity, so starting or reversing a fade does not disturb the motion.
BeamLayerStack LineBeamLayers::layerStack(double time, CGSize size, double fadeOpacity) const {
    const BeamSpec& spec = *config.spec;
    const auto* colors = themeColors();
    const auto* preset = beamSizePreset(spec, BeamSize::line);
    if (!colors || !preset) {
        return {};
    }
    LineKeyframeSample sample = sampleLineKeyframes(spec.line.keyframes, time, config.duration);

    // With static colours both matrices stay the identity, so the configured brightness and
    // saturation have no effect either.
    BeamColorMatrix matrixA = beamIdentityMatrix;
    BeamColorMatrix matrixB = beamIdentityMatrix;
    if (!config.staticColors) {
        double range = config.hueRange;
        // The angle swings smoothly between minus and plus the range: with a range of 30 it is -30
        // at time 0, 0 after a quarter period and 30 after half.
        double angleA = range * (1 - std::cos(2 * std::numbers::pi * time / spec.defaults.rotateHueShiftPeriod)) - range;
        // The bloom swings over a wider range and on its own period, which is why it needs a
        // second matrix.
        double bloomRange = range + spec.defaults.lineBloomHueRangeBonus;
        double angleB =
            bloomRange * (1 - std::cos(2 * std::numbers::pi * time / spec.defaults.lineBloomHueShiftPeriod)) - bloomRange;
        double brightness = resolvedBrightness(config.brightness, *colors, spec);
        double saturation = resolvedSaturation(config.saturation, *colors);
        matrixA = beamColorMatrix(angleA, brightness, saturation);
        matrixB = beamColorMatrix(angleB, brightness, saturation);
    }

    double centreX = sample.travelX * size.width;
    double centreY = size.height;
    // Fade, edge fade and strength multiply, so any of them at 0 hides all the layers. Each
    // layer's own theme opacity is applied on top.
    double intensity = fadeOpacity * sample.edgeFade * config.strength;
    auto beamMask = shapeMask(spec.line.beamMaskEllipse, sample, centreX, centreY, "beamMaskEllipse");
    auto bloomMask = shapeMask(spec.line.bloomMaskEllipse, sample, centreX, centreY, "bloomMaskEllipse");
    // Static colours leave the bloom unblurred except in the mono variant, which has its own blur
    // amount.
    double bloomBlur = config.staticColors ? (config.variant == BeamColorVariant::mono ? spec.line.monoBloomExtraBlurPx : 0)
                                           : spec.line.bloomBlurPx;
    double radius = config.borderRadius.value_or(preset->borderRadius);
    double borderWidth = preset->borderWidth;

    BeamLayerStack layers;
    auto add = [&](std::vector<SwiftUI::Shader::Argument> arguments, double blur) {
        layers.push_back({std::string(beamBlobLayerFunction), std::move(arguments), size, blur, {1, 1}});
    };
    // The order of the add calls is the drawing order, from inner glow at the bottom to bloom on
    // top. The first two share a mask and drop out together without it; the bloom can still draw.
    if (beamMask) {
        add(blobLayerArguments(size, radius, borderWidth, 1, spec.rotate.innerEdgeMaskPx, 1, *beamMask,
                               innerBlobs(sample, centreX, size), matrixA, colors->innerOpacity * intensity),
            0);
        add(blobLayerArguments(size, radius, borderWidth, 0, 0, 1, *beamMask, lineBlobs(sample, centreX, size), matrixA,
                               colors->strokeOpacity * intensity),
            0);
    }
    if (bloomMask) {
        // Adds the theme's bloom with the wider-swinging matrix and its own mask. A negative blur
        // is passed on as 0.
        add(blobLayerArguments(size, radius, borderWidth, 1, 0, 1, *bloomMask, bloomBlobs(sample, centreX, size),
                               matrixB, colors->bloomOpacity * intensity),
            bloomBlur > 0 ? bloomBlur : 0);
    }
    return layers;
}

BeamLayerStack LineBeamLayers::frame(Foundation::Date date, std::optional<double> frozenTime, CGSize size) const {
    // A frozen time replaces the clock and also skips the fade, so the same time and size give the
    // same layers at any date, at full fade opacity.
    double time = frozenTime.value_or(date.timeIntervalSinceReferenceDate);
    double fadeOpacity = frozenTime ? 1.0 : fade.value(date);
    return layerStack(time, size, fadeOpacity);
}

} // namespace BorderBeamKit
