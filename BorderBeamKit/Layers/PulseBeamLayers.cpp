/*
 * Turns a pulse configuration into a stack of layers for the blob shader. `frame` settles the time
 * and the fade, then `layerStack` looks up the theme colours, size preset and theme section,
 * evaluates the oscillators once and builds a blob list for each layer. Blobs start as
 * `PulseBlobDef` values with positions in fractions of the layer, and become flat records of 14
 * floats once the layer's size is known. Nothing is kept between frames, so the same time, size
 * and fade give the same stack. The look-ups dereference `config.spec`, which must therefore be
 * set first.
 */
#include "BorderBeamKit/Layers/PulseBeamLayers.hpp"

#include "BorderBeamKit/BeamColorMatrix.hpp"
#include "BorderBeamKit/Layers/BeamLayerSupport.hpp"
#include "BorderBeamKit/Support/BeamLookup.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace BorderBeamKit {

namespace {

// The pulse set's shapes need no elliptic mask.
const std::vector<float> noShapeMask{0, 0, 1, 1, 0.5f, 0.5f, 0};

// The fallback is the resting value: callers pass 1 for factors and 0 for offsets, so an
// oscillator the theme section lacks leaves its blobs still instead of hiding them.
double valueOr(const std::map<std::string, double, std::less<>>& values, const std::string& name, double fallback) {
    auto found = values.find(name);
    return found == values.end() ? fallback : found->second;
}

void append(std::vector<float>& list, std::initializer_list<double> values) {
    for (double value : values) {
        list.push_back(static_cast<float>(value));
    }
}

// A percentage text alone: every "%" removed, read, divided by 100.
std::optional<double> percentage(const std::string& text) {
    // "25%" gives 0.25, and so does "25", since the division does not depend on the sign being
    // there. Text that does not read as a number gives nothing, and `make` then keeps the
    // palette's position.
    std::string digits;
    for (char c : text) {
        if (c != '%') {
            digits.push_back(c);
        }
    }
    auto number = beamNumber(digits);
    return number ? std::optional(*number / 100) : std::nullopt;
}

// Region and quad come from the caller because a palette blob has neither. A colour that does not
// parse becomes the default `BeamRGBA`, so the blob stays in the list and later ones keep their
// index.
PulseBlobDef paletteBlob(const BeamSpec::GradientBlob& blob, std::int64_t region, std::string quad) {
    PulseBlobDef definition;
    definition.region = region;
    definition.quad = std::move(quad);
    std::tie(definition.w, definition.h) = beamSizePair(blob.size);
    std::tie(definition.xFrac, definition.yFrac) = beamPercentPair(blob.pos);
    definition.color = BeamRGBA::parse(blob.color).value_or(BeamRGBA{});
    definition.fadeEnd = 1;
    return definition;
}

} // namespace

std::optional<PulseBlobDef> PulseBlobDef::make(const BeamSpec::PulseGradientEntry& entry,
                                               const std::vector<BeamSpec::GradientBlob>& palette) {
    // A negative index is refused before the cast, which would wrap it to a huge unsigned value.
    // With a palette of 9 blobs the valid indices are 0 to 8.
    if (entry.ci < 0 || static_cast<std::size_t>(entry.ci) >= palette.size()) {
        logShortBeamEntry("a pulse gradient entry whose \"ci\" " + std::to_string(entry.ci) +
                          " lies outside a palette of " + std::to_string(palette.size()));
        return std::nullopt;
    }
    PulseBlobDef definition = paletteBlob(palette[static_cast<std::size_t>(entry.ci)], entry.region, entry.quad);
    // The entry's size replaces the palette's unconditionally, while each coordinate is replaced
    // on its own, so an entry with only "x" keeps the palette's y.
    definition.w = entry.w;
    definition.h = entry.h;
    if (entry.x) {
        definition.xFrac = percentage(*entry.x).value_or(definition.xFrac);
    }
    if (entry.y) {
        definition.yFrac = percentage(*entry.y).value_or(definition.yFrac);
    }
    return definition;
}

std::map<std::string, double, std::less<>> pulseOscillatorValues(const std::vector<BeamSpec::Oscillator>& oscillators,
                                                                 double time, double timeScale) {
    std::map<std::string, double, std::less<>> values;
    for (const auto& oscillator : oscillators) {
        // Delay and period stretch together, so a longer duration slows the motion without
        // changing how the oscillators are staggered. The value starts at a, reaches b half a
        // period later and returns: with a = 0.8 and b = 1.2 it is 1.0 at a quarter period and 1.2
        // at a half. Before the delay has passed the turn is negative, which the cosine takes as
        // well, so the value still lies between a and b.
        double turn = 2 * std::numbers::pi * (time - oscillator.delay * timeScale) / (oscillator.period * timeScale);
        values[oscillator.prop] = oscillator.a + (oscillator.b - oscillator.a) * (1 - std::cos(turn)) / 2;
    }
    return values;
}

std::vector<float> pulseBlobRecords(const std::vector<PulseBlobDef>& blobs,
                                    const std::map<std::string, double, std::less<>>& values, CGSize size, CGSize scale) {
    std::vector<float> list;
    list.reserve(blobs.size() * 14);
    for (const auto& blob : blobs) {
        double widthFactor = 1;
        double heightFactor = 1;
        double offsetX = 0;
        double offsetY = 0;
        // Region 3 reads "bw3", "bh3", "bx3" and "by3", and "bgh" scales the heights of all
        // numbered regions together. Region 0, used by the corner accents, keeps its size and
        // place.
        if (blob.region >= 1) {
            std::string n = std::to_string(blob.region);
            widthFactor = valueOr(values, "bw" + n, 1);
            heightFactor = valueOr(values, "bh" + n, 1) * valueOr(values, "bgh", 1);
            offsetX = valueOr(values, "bx" + n, 0);
            offsetY = valueOr(values, "by" + n, 0);
        }
        double opacity = valueOr(values, "bop-" + blob.quad, 1);
        // Only region 0 brings its colour's alpha into the record, which is how the accents get
        // their theme alpha. For numbered regions the palette colour's alpha has no effect.
        if (blob.region == 0) {
            opacity *= blob.color.a;
        }
        // Distances to the nearest vertical and horizontal edge decide the side flag: 1 when the
        // blob is closer to the left or right edge. In a 200 × 100 layer a blob at (0.1, 0.5) has
        // dx = 20 and dy = 50, so it gets 1. Ties get 0, and so do blobs in a corner, where both
        // distances are 0.
        double dx = std::min(blob.xFrac, 1 - blob.xFrac) * size.width;
        double dy = std::min(blob.yFrac, 1 - blob.yFrac) * size.height;
        double side = dy > 0 && dx < dy ? 1 : 0;
        // The record holds size, centre, colour and centre alpha, then the falloff as two position
        // and alpha pairs, the end position and the side flag. The alphas lie on a straight ramp
        // to zero at `fadeEnd`: opacity 0.9 with `fadeEnd` 0.6 gives 0.6 at 0.2 and 0.3 at 0.4.
        // The scale changes the blob's size but not its centre, and the offsets are added
        // unscaled.
        append(list, {blob.w * widthFactor * scale.width, blob.h * heightFactor * scale.height,
                      blob.xFrac * size.width + offsetX, blob.yFrac * size.height + offsetY, blob.color.r, blob.color.g,
                      blob.color.b, opacity, blob.fadeEnd / 3, opacity * 2 / 3, blob.fadeEnd * 2 / 3, opacity / 3,
                      blob.fadeEnd, side});
    }
    return list;
}

std::vector<float> pulseBloomRecords(const std::vector<PulseBlobDef>& blobs, CGSize size, CGSize scale,
                                     double frozenBloomAlpha) {
    std::vector<float> list;
    list.reserve(blobs.size() * 14);
    double e = frozenBloomAlpha;
    for (const auto& blob : blobs) {
        // Same layout as `pulseBlobRecords`, with the ramp fixed to end at 1 and the side flag at
        // 0. An alpha of 0.6 gives 0.4 at one third and 0.2 at two thirds. Region, quad and the
        // colour's own alpha are ignored.
        append(list, {blob.w * scale.width, blob.h * scale.height, blob.xFrac * size.width, blob.yFrac * size.height,
                      blob.color.r, blob.color.g, blob.color.b, e, 1.0 / 3, e * 2 / 3, 2.0 / 3, e / 3, 1, 0});
    }
    return list;
}

const BeamSpec::ThemeColors* PulseBeamLayers::themeColors() const {
    return beamThemeColors(*config.spec, config.size, config.theme);
}

const BeamSpec::SizeConfig* PulseBeamLayers::sizePreset() const {
    return beamSizePreset(*config.spec, config.size);
}

const BeamSpec::PulseThemeSection* PulseBeamLayers::themeSection() const {
    // Any size other than `pulseOutside` reads the inner table, and the label follows the same
    // choice so that it names the table really searched.
    bool outside = config.size == BeamSize::pulseOutside;
    const auto& sections = outside ? config.spec->pulse.outside : config.spec->pulse.inner;
    return beamEntry(sections, config.theme, outside ? "\"pulse\" → \"outside\"" : "\"pulse\" → \"inner\"");
}

double PulseBeamLayers::huePeriod() const {
    const auto& periods = config.spec->pulse.huePeriod;
    auto found = periods.find(rawValue(config.size));
    return found == periods.end() ? 16.0 : found->second;
}

// The returned pointer leads into the parameter set, so it is valid only while `config.spec` keeps
// that set alive. It is null when the variant has no entry.
const std::vector<BeamSpec::GradientBlob>* PulseBeamLayers::palette() const {
    const auto* palette = beamEntry(config.spec->palettes.border, rawValue(config.variant), "\"palettes\" → \"border\"");
    return palette ? &palette->border : nullptr;
}

std::vector<PulseBlobDef> PulseBeamLayers::ringBlobs() const {
    std::vector<PulseBlobDef> blobs;
    const auto* list = palette();
    if (!list) {
        return blobs;
    }
    const auto& ringMap = config.spec->pulse.ringMap;
    for (std::size_t index = 0; index < list->size(); ++index) {
        // Palette and "ringMap" are paired by index, so once the map runs out no later blob can
        // have an entry and the loop stops. A palette of 9 with a map of 7 yields the first 7
        // blobs.
        if (index >= ringMap.size()) {
            logShortBeamEntry("a \"ringMap\" shorter than the \"border\" palette of \"" +
                              std::string(rawValue(config.variant)) + "\"");
            break;
        }
        blobs.push_back(paletteBlob((*list)[index], ringMap[index].region, ringMap[index].quad));
    }
    return blobs;
}

std::vector<PulseBlobDef> PulseBeamLayers::gradientBlobs(const std::vector<BeamSpec::PulseGradientEntry>& entries) const {
    std::vector<PulseBlobDef> blobs;
    const auto* list = palette();
    if (!list) {
        return blobs;
    }
    for (const auto& entry : entries) {
        if (auto blob = PulseBlobDef::make(entry, *list)) {
            blobs.push_back(std::move(*blob));
        }
    }
    return blobs;
}

std::vector<PulseBlobDef> PulseBeamLayers::innerBlobs() const {
    std::vector<PulseBlobDef> blobs = ringBlobs();
    const auto& sizes = config.spec->pulse.innerSizes;
    std::vector<PulseBlobDef> inner;
    for (std::size_t index = 0; index < blobs.size(); ++index) {
        // The size is looked up by the ring index, not by the length of `inner`. If entry 2 is
        // unusable, blob 2 is dropped and blob 3 still takes entry 3.
        if (index >= sizes.size() || sizes[index].size() < 2) {
            logShortBeamEntry("no \"innerSizes\" entry of two numbers for ring blob " + std::to_string(index));
            continue;
        }
        blobs[index].w = sizes[index][0];
        blobs[index].h = sizes[index][1];
        inner.push_back(std::move(blobs[index]));
    }
    const auto& accent = config.spec->pulse.innerCornerAccent;
    bool dark = config.theme == "dark";
    // The accents are white on the dark theme and black on any other. They are added even when the
    // palette is missing and the ring is empty.
    double grey = dark ? 1 : 0;
    BeamRGBA color{grey, grey, grey, accent.alpha.forTheme(config.theme)};
    const std::array<std::pair<const char*, std::pair<double, double>>, 4> corners{
        {{"tl", {0, 0}}, {"tr", {1, 0}}, {"bl", {0, 1}}, {"br", {1, 1}}}};
    for (const auto& [quad, position] : corners) {
        // The values follow the field order of `PulseBlobDef`, so reordering its fields changes
        // their meaning here. Region 0 holds the accent still, while its quad lets the "bop-"
        // value of that corner vary its opacity. `fadeStop` is a percentage: 60 becomes 0.6.
        inner.push_back({0, quad, accent.sizePx, accent.sizePx, position.first, position.second, color,
                         accent.fadeStop / 100});
    }
    return inner;
}

BeamLayerStack PulseBeamLayers::layerStack(double time, CGSize size, double fadeOpacity) const {
    const BeamSpec& spec = *config.spec;
    const auto* colors = themeColors();
    const auto* preset = sizePreset();
    const auto* section = themeSection();
    if (!colors || !preset || !section) {
        return {};
    }
    // At a duration of 2.3 the oscillator periods apply as written; 4.6 makes them twice as long.
    // The hue period below is not scaled.
    double timeScale = config.duration / 2.3;
    auto values = pulseOscillatorValues(section->oscillators, time, timeScale);
    double hue = config.staticColors || config.reduceMotion ? 0 : 360 * beamPhase(time, huePeriod());
    double brightness = resolvedBrightness(config.brightness, *colors, spec);
    double saturation = resolvedSaturation(config.saturation, *colors);
    BeamColorMatrix matrixA = beamColorMatrix(hue, brightness, saturation);
    // Used by the two glow layers only, so the glow tuning leaves the stroke and the inner set
    // unchanged.
    BeamColorMatrix matrixB = beamColorMatrix(hue, config.tuning.glowBrightness.value_or(brightness),
                                              config.tuning.glowSaturate.value_or(saturation));
    double intensity = fadeOpacity * config.strength *
                       (config.variant == BeamColorVariant::mono ? spec.defaults.monoOpacityMultiplier : 1);
    double radius = config.borderRadius.value_or(preset->borderRadius);
    double borderWidth = preset->borderWidth;
    const auto& tuning = config.tuning;

    BeamLayerStack layers;
    auto add = [&](CGSize layerSize, std::vector<SwiftUI::Shader::Argument> arguments, double blur, CGSize scale) {
        layers.push_back({std::string(beamBlobLayerFunction), std::move(arguments), layerSize, blur, scale});
    };
    // Here `part` has no influence: inner glow, ring stroke and bloom go into one stack. The
    // tuning's size scale reaches only the inner glow's blobs.
    if (config.size != BeamSize::pulseOutside) {
        double k = tuning.innerSizeScale;
        add(size,
            blobLayerArguments(size, radius, borderWidth, 1, spec.rotate.innerEdgeMaskPx, 1, noShapeMask,
                               pulseBlobRecords(innerBlobs(), values, size, {k, k}), matrixA,
                               colors->innerOpacity * intensity * tuning.innerOpacity),
            0, {1, 1});
        add(size,
            blobLayerArguments(size, radius, borderWidth, 0, 0, 0, noShapeMask,
                               pulseBlobRecords(ringBlobs(), values, size, {1, 1}), matrixA,
                               colors->strokeOpacity * intensity * tuning.strokeOpacity),
            0, {1, 1});
        add(size,
            blobLayerArguments(size, radius, borderWidth, 0, 0, 0, noShapeMask,
                               pulseBloomRecords(gradientBlobs(spec.pulse.innerBloom), size, {1, 1},
                                                 section->frozenBloomAlpha),
                               matrixA, colors->bloomOpacity * intensity * tuning.bloomOpacity),
            tuning.bloomBlur.value_or(spec.pulse.innerBloomBlurPx), {1, 1});
        return layers;
    }

    const auto& constants = spec.pulse.outsideConstants;
    // The ratio to the reference size is clamped before the boost, so the boost can carry the
    // result past the limit. With a reference width of 300, a maximum of 1.5 and a boost of 1.2, a
    // 600 wide view gives 2, then 1.5, then 1.8.
    auto clamped = [&](double value) { return std::min(std::max(value, constants.scaleClamp.min), constants.scaleClamp.max); };
    CGSize scale{tuning.glowBoost * clamped(size.width / constants.referenceSize.w),
                 tuning.glowBoost * clamped(size.height / constants.referenceSize.h)};
    double core = constants.coreInsetPx;
    double bloom = constants.bloomInsetPx;
    if (part == PulseBeamPart::glow) {
        CGSize glowScale{constants.glowScale.x, constants.glowScale.y};
        // The inset is added on both sides, so a width of 200 with an inset of 20 becomes 240, and
        // the corner radius grows by the same inset to stay parallel to the view's. Blob fractions
        // are then taken of this enlarged size.
        CGSize bloomSize{size.width + 2 * bloom, size.height + 2 * bloom};
        add(bloomSize,
            blobLayerArguments(bloomSize, radius + bloom, 1, 1, 0, 0, noShapeMask,
                               pulseBloomRecords(gradientBlobs(spec.pulse.outerBloom), bloomSize, scale,
                                                 section->frozenBloomAlpha),
                               matrixB, colors->bloomOpacity * intensity * tuning.bloomOpacity),
            tuning.bloomBlur.value_or(constants.bloomBlurPx.forTheme(config.theme)), glowScale);
        CGSize coreSize{size.width + 2 * core, size.height + 2 * core};
        add(coreSize,
            blobLayerArguments(coreSize, radius + core, 1, 1, 0, 0, noShapeMask,
                               pulseBlobRecords(gradientBlobs(spec.pulse.outerCore), values, coreSize, scale), matrixB,
                               colors->innerOpacity * intensity * tuning.innerOpacity),
            tuning.coreBlur.value_or(constants.glowBlurPx.forTheme(config.theme)), glowScale);
        return layers;
    }
    // Reached for `stroke` and `all` alike. It reuses the core's gradient entries at the view's
    // own size, unblurred, with a border width of 1 in place of the preset's.
    add(size,
        blobLayerArguments(size, radius, 1, 0, 0, 0, noShapeMask,
                           pulseBlobRecords(gradientBlobs(spec.pulse.outerCore), values, size, scale), matrixA,
                           colors->strokeOpacity * intensity * tuning.strokeOpacity),
        0, {1, 1});
    return layers;
}

BeamLayerStack PulseBeamLayers::frame(Foundation::Date date, std::optional<double> frozenTime, CGSize size) const {
    // A frozen time wins over reduce motion. Without one, reduce motion pins the oscillators at
    // time 0, yet the fade still follows the real date, so the beam can appear and disappear.
    double time = frozenTime.value_or(config.reduceMotion ? 0.0 : date.timeIntervalSinceReferenceDate);
    double fadeOpacity = frozenTime ? 1.0 : fade.value(date);
    return layerStack(time, size, fadeOpacity);
}

} // namespace BorderBeamKit
