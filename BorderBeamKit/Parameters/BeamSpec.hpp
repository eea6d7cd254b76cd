/*
 * Describes the border beam's parameters as nested structs and tables that mirror the JSON tree.
 * Each record exposes its members through a static fields function, and the decoder drives its
 * reading from that alone, so struct and file format change together. A plain member is required
 * and an optional one may be missing; gaps in tables are left to incompleteEntries, since a table
 * accepts the keys it finds. The loading functions build on decode: builtIn decodes the
 * compiled-in text, loadBundled tries the file and falls back to builtIn, and shared keeps one
 * loadBundled result.
 */
#pragma once

#include "Platform/Foundation/Bundle/Bundle.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BorderBeamKit {

// A stop list: each stop a list of numbers, the first a position in percent, the second the value there.
using BeamStopList = std::vector<std::vector<double>>;
// std::less<> lets find take a string_view, such as a theme name, without building a std::string;
// with the default comparison those look-ups would not compile. Iteration follows sorted keys, not
// the order in the file.
template <class T> using BeamTable = std::map<std::string, T, std::less<>>;

// Each record lists its JSON members once, in field order: `fields(record, visit)` calls visit(key, field) for
// every field. The member name is the field name; optional fields may be absent or null.
#define BEAM_FIELD(name) visit(#name, record.name)

// The parameter set of the border beam, read from "beam-spec.json" in the module's resource bundle. The records
// hold the file as it stands: nothing is validated, clamped or defaulted while reading, and members no record
// names are ignored. Colour, percentage and size texts stay text (see BeamRGBA.hpp).
struct BeamSpec {
    // Nested in Defaults under the key "duration", with each of its members required.
    struct DurationDefaults {
        double line = 0;
        double pulse = 0;
        double rotate = 0;
        // R is deduced, so the same list serves a const record as well as one being filled.
        // BEAM_FIELD turns the field name into the JSON key: renaming a field renames the key the
        // file must use, and a field left out of the list keeps its initial value without an
        // error.
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(line), BEAM_FIELD(pulse), BEAM_FIELD(rotate);
        }
        friend bool operator==(const DurationDefaults&, const DurationDefaults&) = default;
    };

    // No member is optional, so a 0 found after decoding was written in the file; the initialisers
    // only hold until then.
    struct Defaults {
        DurationDefaults duration;
        double hueRange = 0;
        double lineHueRangeCap = 0;
        double brightnessFallback = 0;
        double fadeInSeconds = 0;
        double fadeOutSeconds = 0;
        double rotateHueShiftPeriod = 0;
        double lineBloomHueShiftPeriod = 0;
        double lineBloomHueRangeBonus = 0;
        double monoOpacityMultiplier = 0;
        double pulseDriverFps = 0;
        template <class R, class V> static void fields(R& record, V&& visit) {
            // The comma operator runs the visits from left to right, so when several members are
            // bad, the first in this list is the one reported.
            BEAM_FIELD(duration), BEAM_FIELD(hueRange), BEAM_FIELD(lineHueRangeCap), BEAM_FIELD(brightnessFallback),
                BEAM_FIELD(fadeInSeconds), BEAM_FIELD(fadeOutSeconds), BEAM_FIELD(rotateHueShiftPeriod),
                BEAM_FIELD(lineBloomHueShiftPeriod), BEAM_FIELD(lineBloomHueRangeBonus),
                BEAM_FIELD(monoOpacityMultiplier), BEAM_FIELD(pulseDriverFps);
        }
        friend bool operator==(const Defaults&, const Defaults&) = default;
    };

    // width and height may be absent or null, and both cases leave them empty, which differs from
    // a written 0. The radius and border width have to be there.
    struct SizeConfig {
        double borderRadius = 0;
        double borderWidth = 0;
        std::optional<double> width;
        std::optional<double> height;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(borderRadius), BEAM_FIELD(borderWidth), BEAM_FIELD(width), BEAM_FIELD(height);
        }
        friend bool operator==(const SizeConfig&, const SizeConfig&) = default;
    };

    // Looked up by size and then by theme, so one set belongs to one size and theme together.
    struct ThemeColors {
        double strokeOpacity = 0;
        double innerOpacity = 0;
        double bloomOpacity = 0;
        // decode accepts any text here; incompleteEntries reports one that BeamRGBA::parse cannot
        // read.
        std::string innerShadow;
        double saturation = 0;
        std::optional<double> brightness;
        std::optional<double> hairlineOpacity;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(strokeOpacity), BEAM_FIELD(innerOpacity), BEAM_FIELD(bloomOpacity), BEAM_FIELD(innerShadow),
                BEAM_FIELD(saturation), BEAM_FIELD(brightness), BEAM_FIELD(hairlineOpacity);
        }
        friend bool operator==(const ThemeColors&, const ThemeColors&) = default;
    };

    // The three members stay text after decoding. A position written "50% 25%" suits
    // beamPercentPair, which gives 0.5 and 0.25, and a size written "24px 12px" suits
    // beamSizePair, which gives 24 and 12. Of the three, incompleteEntries tries only the colour.
    struct GradientBlob {
        std::string color;
        std::string pos;
        std::string size;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(color), BEAM_FIELD(pos), BEAM_FIELD(size);
        }
        friend bool operator==(const GradientBlob&, const GradientBlob&) = default;
    };

    // Both texts are stored unread, and incompleteEntries does not try to read them either.
    struct SpikePair {
        std::string primary;
        std::string secondary;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(primary), BEAM_FIELD(secondary);
        }
        friend bool operator==(const SpikePair&, const SpikePair&) = default;
    };

    // The number of border blobs is the measure for the pulse lists: ringMap and innerSizes need
    // at least as many rows, and each "ci" must be below it.
    struct BorderPalette {
        std::vector<GradientBlob> border;
        SpikePair spike;
        SpikePair spikeLt;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(border), BEAM_FIELD(spike), BEAM_FIELD(spikeLt);
        }
        friend bool operator==(const BorderPalette&, const BorderPalette&) = default;
    };

    // The two lists are separate and may differ in length, and incompleteEntries measures no pulse
    // list against them.
    struct SmallPalette {
        std::vector<GradientBlob> border;
        std::vector<GradientBlob> inner;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(border), BEAM_FIELD(inner);
        }
        friend bool operator==(const SmallPalette&, const SmallPalette&) = default;
    };

    // Sizes and offsets are numbers here, not texts as in GradientBlob, so a bad one already fails
    // in decode and only the colour text is left to check.
    struct LineBlob {
        std::string color;
        double sizeW = 0;
        double sizeH = 0;
        double offsetX = 0;
        double offsetY = 0;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(color), BEAM_FIELD(sizeW), BEAM_FIELD(sizeH), BEAM_FIELD(offsetX), BEAM_FIELD(offsetY);
        }
        friend bool operator==(const LineBlob&, const LineBlob&) = default;
    };

    // The first level of each table is the colour variant. Only line has a theme below it, so its
    // path is variant, theme, blobs; lineInner ends one level earlier and holds one list whatever
    // the theme.
    struct Palettes {
        BeamTable<BorderPalette> border;
        BeamTable<SmallPalette> small;
        BeamTable<BeamTable<std::vector<LineBlob>>> line;
        BeamTable<std::vector<LineBlob>> lineInner;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(border), BEAM_FIELD(small), BEAM_FIELD(line), BEAM_FIELD(lineInner);
        }
        friend bool operator==(const Palettes&, const Palettes&) = default;
    };

    struct InnerGradientDerivation {
        double sizeScale = 0;
        double alpha = 0;
        double monoAlpha = 0;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(sizeScale), BEAM_FIELD(alpha), BEAM_FIELD(monoAlpha);
        }
        friend bool operator==(const InnerGradientDerivation&, const InnerGradientDerivation&) = default;
    };

    // Fixed members rather than a table, so leaving one out makes decode refuse the file, where a
    // missing table key is only reported by incompleteEntries.
    struct InnerShadowBlur {
        double md = 0;
        double sm = 0;
        template <class R, class V> static void fields(R& record, V&& visit) { BEAM_FIELD(md), BEAM_FIELD(sm); }
        friend bool operator==(const InnerShadowBlur&, const InnerShadowBlur&) = default;
    };

    // The two gradient stop tables are keyed by theme, while the mask stops are single lists
    // without one. An empty stop list raises no problem in incompleteEntries, which looks at the
    // stops that exist.
    struct Rotate {
        BeamTable<BeamStopList> whiteGradientStops;
        BeamTable<BeamStopList> bloomGradientStops;
        BeamStopList beamMaskStops;
        BeamStopList smallMaskStops;
        InnerGradientDerivation innerGradientDerivation;
        double innerEdgeMaskPx = 0;
        InnerShadowBlur innerShadowBlur;
        double bloomBlurPx = 0;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(whiteGradientStops), BEAM_FIELD(bloomGradientStops), BEAM_FIELD(beamMaskStops),
                BEAM_FIELD(smallMaskStops), BEAM_FIELD(innerGradientDerivation), BEAM_FIELD(innerEdgeMaskPx),
                BEAM_FIELD(innerShadowBlur), BEAM_FIELD(bloomBlurPx);
        }
        friend bool operator==(const Rotate&, const Rotate&) = default;
    };

    // The names in durationScale repeat those of the tracks, and the two lists of travel come
    // under a single number there. A new track needs its field, its place in the visit list and a
    // check in incompleteEntries.
    struct KeyframeTables {
        // Decoded as two separate lists, so they may differ in the number and position of their
        // stops.
        struct Travel {
            BeamStopList x;
            BeamStopList w;
            template <class R, class V> static void fields(R& record, V&& visit) { BEAM_FIELD(x), BEAM_FIELD(w); }
            friend bool operator==(const Travel&, const Travel&) = default;
        };
        struct KeyframeDurationScales {
            double travel = 0;
            double edgeFade = 0;
            double breathe = 0;
            double spike = 0;
            double spike2 = 0;
            template <class R, class V> static void fields(R& record, V&& visit) {
                BEAM_FIELD(travel), BEAM_FIELD(edgeFade), BEAM_FIELD(breathe), BEAM_FIELD(spike), BEAM_FIELD(spike2);
            }
            friend bool operator==(const KeyframeDurationScales&, const KeyframeDurationScales&) = default;
        };

        Travel travel;
        BeamStopList edgeFade;
        BeamStopList breathe;
        BeamStopList spike;
        BeamStopList spike2;
        KeyframeDurationScales durationScale;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(travel), BEAM_FIELD(edgeFade), BEAM_FIELD(breathe), BEAM_FIELD(spike), BEAM_FIELD(spike2),
                BEAM_FIELD(durationScale);
        }
        friend bool operator==(const KeyframeTables&, const KeyframeTables&) = default;
    };

    struct MaskEllipse {
        double w = 0;
        double h = 0;
        // One stop, not a list of stops: [60, 1] reads, while [[60, 1]] fails because its element
        // is a list where a number is expected. An empty or one-number list decodes and is then
        // reported by incompleteEntries.
        std::vector<double> softStop;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(w), BEAM_FIELD(h), BEAM_FIELD(softStop);
        }
        friend bool operator==(const MaskEllipse&, const MaskEllipse&) = default;
    };

    struct WhiteHighlight {
        double w = 0;
        double h = 0;
        double yOffset = 0;
        BeamStopList stops;
        // Has three states: true, false and not given. Null in the file counts as not given.
        std::optional<bool> onBlack;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(w), BEAM_FIELD(h), BEAM_FIELD(yOffset), BEAM_FIELD(stops), BEAM_FIELD(onBlack);
        }
        friend bool operator==(const WhiteHighlight&, const WhiteHighlight&) = default;
    };

    // mult is kept as written: decoding asks that it is text and does not interpret it.
    struct BloomMult {
        double base = 0;
        std::string mult;
        template <class R, class V> static void fields(R& record, V&& visit) { BEAM_FIELD(base), BEAM_FIELD(mult); }
        friend bool operator==(const BloomMult&, const BloomMult&) = default;
    };

    // An object with named members rather than a number list, so a stop that lacks a number fails
    // in decode and needs no length check later.
    struct BloomStop {
        double r = 0;
        double g = 0;
        double b = 0;
        double a = 0;
        double pos = 0;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(r), BEAM_FIELD(g), BEAM_FIELD(b), BEAM_FIELD(a), BEAM_FIELD(pos);
        }
        friend bool operator==(const BloomStop&, const BloomStop&) = default;
    };

    // Only xPct may be left out. w and h are objects of their own in the file, so a bare number in
    // their place is refused.
    struct BloomGradient {
        std::optional<double> xPct;
        double yOffPx = 0;
        BloomMult w;
        BloomMult h;
        std::vector<BloomStop> stops;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(xPct), BEAM_FIELD(yOffPx), BEAM_FIELD(w), BEAM_FIELD(h), BEAM_FIELD(stops);
        }
        friend bool operator==(const BloomGradient&, const BloomGradient&) = default;
    };

    struct Line {
        KeyframeTables keyframes;
        MaskEllipse beamMaskEllipse;
        MaskEllipse bloomMaskEllipse;
        // Keyed by theme. A missing theme is accepted without a report, so a look-up here has to
        // allow for no entry.
        BeamTable<WhiteHighlight> whiteHighlight;
        // Keyed by variant and then theme. incompleteEntries wants both levels present but accepts
        // an empty list at the end.
        BeamTable<BeamTable<std::vector<BloomGradient>>> bloomGradients;
        double monoBloomExtraBlurPx = 0;
        double bloomBlurPx = 0;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(keyframes), BEAM_FIELD(beamMaskEllipse), BEAM_FIELD(bloomMaskEllipse),
                BEAM_FIELD(whiteHighlight), BEAM_FIELD(bloomGradients), BEAM_FIELD(monoBloomExtraBlurPx),
                BEAM_FIELD(bloomBlurPx);
        }
        friend bool operator==(const Line&, const Line&) = default;
    };

    // region is an integer field: 2 and 2.0 both read as 2, while 2.5 and "2" are refused.
    struct RingMapEntry {
        std::int64_t region = 0;
        std::string quad;
        template <class R, class V> static void fields(R& record, V&& visit) { BEAM_FIELD(region), BEAM_FIELD(quad); }
        friend bool operator==(const RingMapEntry&, const RingMapEntry&) = default;
    };

    // ci is a zero-based index into the blobs of a variant's border palette. decode takes any
    // 64-bit integer, and incompleteEntries compares it with the palette length. The type is
    // signed, so code that indexes with it must rule out negative values as well as large ones.
    struct PulseGradientEntry {
        std::int64_t ci = 0;
        std::int64_t region = 0;
        std::string quad;
        double w = 0;
        double h = 0;
        // An empty text counts as present; only an absent or null member leaves nothing.
        std::optional<std::string> x;
        std::optional<std::string> y;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(ci), BEAM_FIELD(region), BEAM_FIELD(quad), BEAM_FIELD(w), BEAM_FIELD(h), BEAM_FIELD(x),
                BEAM_FIELD(y);
        }
        friend bool operator==(const PulseGradientEntry&, const PulseGradientEntry&) = default;
    };

    // No member may be left out, the texts included, but an empty text passes, since decoding
    // tests the type and not the content.
    struct Oscillator {
        std::string prop;
        double a = 0;
        double b = 0;
        double period = 0;
        double delay = 0;
        std::string unit;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(prop), BEAM_FIELD(a), BEAM_FIELD(b), BEAM_FIELD(period), BEAM_FIELD(delay), BEAM_FIELD(unit);
        }
        friend bool operator==(const Oscillator&, const Oscillator&) = default;
    };

    // Held once for each theme in the inner and outside tables of Pulse. incompleteEntries checks
    // that the section exists and does not look at its oscillators, so the list may be empty.
    struct PulseThemeSection {
        std::vector<Oscillator> oscillators;
        double frozenBloomAlpha = 0;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(oscillators), BEAM_FIELD(frozenBloomAlpha);
        }
        friend bool operator==(const PulseThemeSection&, const PulseThemeSection&) = default;
    };

    // Two fixed members instead of a table, so a decoded set has a value for both themes and
    // forTheme needs no failure case.
    struct ThemedDouble {
        double dark = 0;
        double light = 0;
        template <class R, class V> static void fields(R& record, V&& visit) { BEAM_FIELD(dark), BEAM_FIELD(light); }
        // The value for a resolved theme name: "dark" picks `dark`, anything else `light`.
        double forTheme(std::string_view theme) const { return theme == "dark" ? dark : light; }
        friend bool operator==(const ThemedDouble&, const ThemedDouble&) = default;
    };

    struct XYScale {
        double x = 0;
        double y = 0;
        template <class R, class V> static void fields(R& record, V&& visit) { BEAM_FIELD(x), BEAM_FIELD(y); }
        friend bool operator==(const XYScale&, const XYScale&) = default;
    };

    struct WHSize {
        double w = 0;
        double h = 0;
        template <class R, class V> static void fields(R& record, V&& visit) { BEAM_FIELD(w), BEAM_FIELD(h); }
        friend bool operator==(const WHSize&, const WHSize&) = default;
    };

    // The two are stored as written, whatever their order. Code that passes them to std::clamp
    // must have min no greater than max, since the standard leaves the other case undefined.
    struct MinMax {
        double min = 0;
        double max = 0;
        template <class R, class V> static void fields(R& record, V&& visit) { BEAM_FIELD(min), BEAM_FIELD(max); }
        friend bool operator==(const MinMax&, const MinMax&) = default;
    };

    // Only alpha varies by theme; sizePx and fadeStop hold one value for both.
    struct CornerAccent {
        double sizePx = 0;
        ThemedDouble alpha;
        double fadeStop = 0;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(sizePx), BEAM_FIELD(alpha), BEAM_FIELD(fadeStop);
        }
        friend bool operator==(const CornerAccent&, const CornerAccent&) = default;
    };

    // The two blurs vary by theme, while the scale, insets, reference size and clamp have one
    // value for both themes.
    struct OutsideConstants {
        XYScale glowScale;
        ThemedDouble glowBlurPx;
        ThemedDouble bloomBlurPx;
        double coreInsetPx = 0;
        double bloomInsetPx = 0;
        WHSize referenceSize;
        MinMax scaleClamp;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(glowScale), BEAM_FIELD(glowBlurPx), BEAM_FIELD(bloomBlurPx), BEAM_FIELD(coreInsetPx),
                BEAM_FIELD(bloomInsetPx), BEAM_FIELD(referenceSize), BEAM_FIELD(scaleClamp);
        }
        friend bool operator==(const OutsideConstants&, const OutsideConstants&) = default;
    };

    // The lists are shared by the colour variants, whose border palettes may differ in length, so
    // ringMap and innerSizes must cover the longest: palettes of 7 and 9 blobs call for 9 rows.
    // Rows beyond that are not reported.
    struct Pulse {
        std::vector<RingMapEntry> ringMap;
        // One row for each border blob, with at least two numbers in it; decode itself accepts
        // rows of any length.
        std::vector<std::vector<double>> innerSizes;
        std::vector<PulseGradientEntry> innerBloom;
        std::vector<PulseGradientEntry> outerCore;
        std::vector<PulseGradientEntry> outerBloom;
        BeamTable<PulseThemeSection> inner;
        BeamTable<PulseThemeSection> outside;
        // Bare numbers under free keys. incompleteEntries does not check which keys are there, so
        // a look-up has to allow for a missing one.
        BeamTable<double> huePeriod;
        double innerBloomBlurPx = 0;
        CornerAccent innerCornerAccent;
        OutsideConstants outsideConstants;
        template <class R, class V> static void fields(R& record, V&& visit) {
            BEAM_FIELD(ringMap), BEAM_FIELD(innerSizes), BEAM_FIELD(innerBloom), BEAM_FIELD(outerCore),
                BEAM_FIELD(outerBloom), BEAM_FIELD(inner), BEAM_FIELD(outside), BEAM_FIELD(huePeriod),
                BEAM_FIELD(innerBloomBlurPx), BEAM_FIELD(innerCornerAccent), BEAM_FIELD(outsideConstants);
        }
        friend bool operator==(const Pulse&, const Pulse&) = default;
    };

    // Has to be present as text, but decode does not compare it with anything.
    std::string specVersion;
    Defaults defaults;
    BeamTable<SizeConfig> sizePresets;
    // Size on the outside, theme on the inside. A missing size is reported once, without a further
    // message for each of its themes.
    BeamTable<BeamTable<ThemeColors>> sizeThemePresets;
    Palettes palettes;
    Rotate rotate;
    Line line;
    Pulse pulse;
    // Decoding starts from this list. A new member has to be added here as well as declared, and
    // unless it is optional, the compiled-in text must have it too, or builtIn can no longer
    // decode its own copy.
    template <class R, class V> static void fields(R& record, V&& visit) {
        BEAM_FIELD(specVersion), BEAM_FIELD(defaults), BEAM_FIELD(sizePresets), BEAM_FIELD(sizeThemePresets),
            BEAM_FIELD(palettes), BEAM_FIELD(rotate), BEAM_FIELD(line), BEAM_FIELD(pulse);
    }
    // Compares the whole tree member by member, with doubles compared exactly. Comparing two
    // RotateBeamConfig values does not come here: they hold a shared pointer, which compares by
    // address, so equal sets loaded separately count as different there.
    friend bool operator==(const BeamSpec&, const BeamSpec&) = default;

    // The set of the process: loaded once, on first use, from any thread; later reads never touch the file.
    static const std::shared_ptr<const BeamSpec>& shared();
    // The bundled file, or the built-in copy when the bundle or the file is missing, unreadable or does not
    // decode; the failure is logged at error level with its cause. Never fails.
    static BeamSpec loadBundled();
    // The same with the bundle given (nothing: the bundle was not found, which the lookup has logged).
    static BeamSpec loadBundled(const std::optional<Foundation::Bundle>& bundle);
    // One set from the file's text. Throws `Foundation::DecodingError` when the text is not JSON, the top level
    // is not an object, a required member is missing or null, or a member has the wrong type (an integer field
    // holding a fraction or a number beyond 64 bits included).
    static BeamSpec decode(std::string_view text);

    // The copy of the shipped file compiled into the library, decoded once, and its text.
    static const BeamSpec& builtIn();
    // The same text that builtIn decodes, so passing it to decode gives a set equal to builtIn.
    static std::string_view builtInText();

    // What the layer sets would miss: a table without an entry for a size, theme or variant they look up,
    // "ringMap" or "innerSizes" shorter than a "border" palette, a "ci" outside it, a stop or keyframe with
    // fewer than two numbers, a colour text that does not read. Empty for a complete set.
    std::vector<std::string> incompleteEntries() const;
};

#undef BEAM_FIELD

} // namespace BorderBeamKit
