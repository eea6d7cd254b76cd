/*
 * Checks the line beam from its keyframe tables to the finished shader arguments. Tables are
 * sampled at a phase taken from the time, the sample scales and places masks and blobs, and these
 * become the arguments of three layers in the order inner glow, stroke and bloom. The middle tests
 * use a small parameter set with constant keyframes, so every expected number can be worked out by
 * hand. The others cover the choice of time and fade for a frame, static colours, and what is left
 * out when the parameter file lacks an entry.
 */
#include "BorderBeamKit/BeamCurves.hpp"
#include "BorderBeamKit/Layers/LineBeamLayers.hpp"
#include "BorderBeamKit/tests/BeamTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace LineBeamLayersTests {

namespace {

using namespace BorderBeamKit;
using namespace BorderBeamTesting;
using Argument = SwiftUI::Shader::Argument;
using Json = nlohmann::json;

TEST(LineBeamLayers, KeyframeSamplingTable) {
    // Table positions are percentages while the phase runs from 0 to 1. Phase 0.25 is position 25,
    // halfway from 0 to 50, so a linear reading of `peak` gives 0.5.
    const BeamStopList peak{{0, 0}, {50, 1}, {100, 0}};
    // Two entries at position 50 make a jump: the value rises from 0 to 1, leaps to 3 and goes on
    // to 5. The table below pins down which side of the jump wins at exactly 50.
    const BeamStopList step{{0, 0}, {50, 1}, {50, 3}, {100, 5}};
    double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        BeamStopList table;
        double phase;
        bool eased;
        double expected;
    };
    // Easing applies within each segment between two entries, not over the whole table, so the
    // eased fall is 1 minus the eased half. In the last case {50} has a position but no value;
    // sampling runs straight from 0 to 100 and gives 0.5.
    const Case cases[] = {
        {"linear rise", peak, 0.25, false, 0.5},
        {"linear fall", peak, 0.75, false, 0.5},
        {"eased rise", peak, 0.25, true, beamEaseInOut(0.5)},
        {"eased fall", peak, 0.75, true, 1 - beamEaseInOut(0.5)},
        {"on an entry", peak, 0.5, true, 1},
        {"one entry", {{30, 7}}, 0.9, false, 7},
        {"one entry before it", {{30, 7}}, 0.1, true, 7},
        {"empty", {}, 0.5, false, 0},
        {"before the first position", {{20, 4}, {80, 8}}, 0.1, false, 4},
        {"after the last position", {{20, 4}, {80, 8}}, 0.9, false, 8},
        {"not a number takes the last", peak, nan, false, 0},
        {"a step at its position takes the first", step, 0.5, false, 1},
        {"a step just past it starts from the second", step, 0.5000001, false, 3},
        {"a short entry is passed over", {{0, 0}, {50}, {100, 1}}, 0.5, false, 0.5},
    };
    for (const auto& entry : cases) {
        EXPECT_NEAR(sampleKeyframes(entry.table, entry.phase, entry.eased), entry.expected, 1e-4) << entry.name;
    }
    // The curve is solved approximately and gives a little under one half at its middle. That is
    // why the cases above compare with beamEaseInOut(0.5) and not with 0.5 itself.
    EXPECT_NEAR(beamEaseInOut(0.5), 0.4998, 1e-4);
}

TEST(LineBeamLayers, EachTableRunsAtItsOwnPhaseOfWallClockTime) {
    BeamSpec::KeyframeTables keyframes;
    keyframes.travel.x = {{0, 0}, {100, 1}};
    keyframes.travel.w = {{0, 0}, {100, 1}};
    keyframes.edgeFade = {{0, 0}, {100, 1}};
    keyframes.breathe = {{0, 0}, {100, 1}};
    keyframes.spike = {{0, 0}, {100, 1}};
    keyframes.spike2 = {{0, 0}, {100, 1}};
    // The scales stretch the duration of 4 s for separate tables. One second past a whole number
    // of cycles, travel at scale 1 stands at 1/4, edgeFade at scale 2 at 1/8, breathe at 0.5 at
    // 1/2 and spike at 4 at 1/16.
    keyframes.durationScale = {1, 2, 0.5, 4, 1};
    // At about 8e8 seconds since 2001 the phases still come out exact: the arithmetic stays in double.
    double time = 800'000'001.0;
    auto sample = sampleLineKeyframes(keyframes, time, 4);
    EXPECT_NEAR(sample.travelX, 0.25, 1e-6);
    EXPECT_NEAR(sample.travelW, 0.25, 1e-6);
    EXPECT_NEAR(sample.edgeFade, 0.125, 1e-6);
    // Breathe and spike are eased, unlike the travel and edge fade values above, which are
    // compared with the plain phase.
    EXPECT_NEAR(sample.breathe, beamEaseInOut(0.5), 1e-6);
    EXPECT_NEAR(sample.spike, beamEaseInOut(0.0625), 1e-6);
    // Before 2001 the phase keeps the sign of the time, so it lies before the first entry.
    EXPECT_EQ(sampleLineKeyframes(keyframes, -1, 4).travelX, 0);
    // A duration of 0 leaves every phase not a number: each table gives its last value.
    auto still = sampleLineKeyframes(keyframes, time, 0);
    EXPECT_EQ(still, (LineKeyframeSample{1, 1, 1, 1, 1, 1}));
}

// A small parameter set whose every value shows in the arguments.
std::shared_ptr<const BeamSpec> smallLineParameterSet() {
    // Each keyframe table has a single entry, so the sample is the same at any time: travel x 0.25
    // and w 2, edge fade 0.8, breathe 0.5, spike 1.5, spike2 1.25. Saturation and brightness of 1
    // with no hue range keep the colour matrix at identity. The blob coloured "nope" and the bloom
    // gradient without stops are there to be left out.
    return beamSpecWith(Json::parse(R"json({
      "defaults": {"lineBloomHueRangeBonus": 0},
      "sizePresets": {"line": {"borderRadius": 6, "borderWidth": 2}},
      "sizeThemePresets": {"line": {"dark": {"strokeOpacity": 0.9, "innerOpacity": 0.5, "bloomOpacity": 0.4,
                                             "saturation": 1, "brightness": 1}}},
      "rotate": {"innerEdgeMaskPx": 7},
      "palettes": {
        "lineInner": {"colorful": [
          {"color": "rgb(255, 0, 0)", "sizeW": 10, "sizeH": 4, "offsetX": -5, "offsetY": -8},
          {"color": "rgba(0, 255, 0, 0.5)", "sizeW": 10, "sizeH": 4, "offsetX": 5, "offsetY": 8},
          {"color": "nope", "sizeW": 10, "sizeH": 4, "offsetX": 0, "offsetY": 0}]},
        "line": {"colorful": {"dark": [
          {"color": "rgb(0, 0, 255)", "sizeW": 40, "sizeH": 6, "offsetX": 0, "offsetY": 8}]}}},
      "line": {
        "keyframes": {"travel": {"x": [[0, 0.25]], "w": [[0, 2]]}, "edgeFade": [[0, 0.8]], "breathe": [[0, 0.5]],
                      "spike": [[0, 1.5]], "spike2": [[0, 1.25]]},
        "beamMaskEllipse": {"w": 100, "h": 20, "softStop": [50, 0.5]},
        "bloomMaskEllipse": {"w": 200, "h": 40, "softStop": [25, 0.75]},
        "whiteHighlight": {"dark": {"w": 30, "h": 2, "yOffset": -1, "stops": [[0, 0.8], [50, 0.4], [100, 0]]}},
        "bloomGradients": {"colorful": {"dark": [
          {"xPct": 50, "yOffPx": 2, "w": {"base": 100, "mult": "spike"}, "h": {"base": 10, "mult": ""},
           "stops": [{"r": 255, "g": 0, "b": 0, "a": 0.6, "pos": 0}, {"r": 0, "g": 0, "b": 0, "a": 0.3, "pos": 0.8}]},
          {"yOffPx": -3, "w": {"base": 50, "mult": "inv-spike2"}, "h": {"base": 8, "mult": "h"}, "stops": []}]}},
        "bloomBlurPx": 9}
    })json"));
}

LineBeamLayers smallLineLayers(std::shared_ptr<const BeamSpec> spec) {
    LineBeamConfig config;
    config.variant = BeamColorVariant::colorful;
    config.theme = "dark";
    config.duration = 3;
    config.hueRange = 0;
    config.strength = 0.5;
    config.spec = std::move(spec);
    return {config, BeamFade::resting()};
}

TEST(LineBeamLayers, BlobListsAndArgumentsOfASmallParameterSet) {
    auto layers = smallLineLayers(smallLineParameterSet());
    CGSize size{200, 40};
    auto stack = layers.layerStack(1000, size, 1);
    ASSERT_EQ(stack.size(), 3u);
    auto identity = floats({1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The mask centre is x = 0.25 × 200 = 50 on the bottom edge, y = 40. Its width is 100 × 2 =
    // 200, its height 20 × 0.5 = 10, and the soft stop [50, 0.5] becomes 0.5, 0.5.
    auto beamMask = floats({50, 40, 200, 10, 0.5, 0.5, 1});
    auto bloomMask = floats({50, 40, 400, 20, 0.25, 0.75, 1});
    // A blob is 14 numbers: width, height, centre x and y, red, green, blue, alpha, then three
    // pairs of position and alpha. Width is 10 × 2 and height 4 × 0.5. Both blobs sit at y = 32
    // although their offsets are -8 and 8, so an inner blob keeps inside the bottom edge whichever
    // sign it has.
    auto inner = floats({20, 2, 45, 32, 1, 0, 0, 1, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1.0 / 3, 1, 0,
                         20, 2, 55, 32, 0, 1, 0, 0.5, 1.0 / 3, 1.0 / 3, 2.0 / 3, 0.5 / 3, 1, 0});
    // The white highlight comes first, at 30 × 2 by 2 × 0.5; its 0.75 pair is the midpoint of its
    // last two stops. The palette blob's offset of 8 is added as it stands, giving y = 48, below
    // the edge, unlike the inner blobs.
    auto line = floats({60, 1, 50, 39, 1, 1, 1, 0.8, 0.5, 0.4, 0.75, 0.2, 1, 0,
                        80, 3, 50, 48, 0, 0, 1, 1, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1.0 / 3, 1, 0});
    // Width is 100 × spike 1.5 = 150, and an empty multiplier leaves the height at 10. Alpha falls
    // from 0.6 to 0 in thirds over the 0.8 at which the last stop lies; that stop's own alpha of
    // 0.3 does not appear.
    auto bloom = floats({150, 10, 100, 42, 1, 0, 0, 0.6, 0.8 / 3, 0.4, 1.6 / 3, 0.2, 0.8, 0});
    auto arguments = [&](double fill, double edge, const std::vector<float>& mask, const std::vector<float>& blobs,
                         double opacity) {
        // The order matches the shader's parameters. Other tests rely on the same places by index:
        // 4 and 5 for the two numbers that vary by layer, 8 for the blobs and 9 for the colour
        // matrix.
        return std::vector<Argument>{Argument::float2(0, 0),         Argument::float2(200, 40),
                                     Argument::floatValue(6),        Argument::floatValue(2),
                                     Argument::floatValue(fill),     Argument::floatValue(edge),
                                     Argument::floatValue(1),        Argument::floatArray(mask),
                                     Argument::floatArray(blobs),    Argument::floatArray(identity),
                                     Argument::floatValue(opacity)};
    };
    // The common factor 0.4 is strength 0.5 × edge fade 0.8, applied at full fade. The theme's
    // inner, stroke and bloom opacities of 0.5, 0.9 and 0.4 are multiplied by it.
    EXPECT_TRUE(sameArguments(stack[0].arguments, arguments(1, 7, beamMask, inner, 0.5 * 0.4)));
    EXPECT_TRUE(sameArguments(stack[1].arguments, arguments(0, 0, beamMask, line, 0.9 * 0.4)));
    EXPECT_TRUE(sameArguments(stack[2].arguments, arguments(1, 0, bloomMask, bloom, 0.4 * 0.4)));
    for (const auto& layer : stack) {
        EXPECT_EQ(layer.function, "beamBlobLayer");
        EXPECT_EQ(layer.size, size);
        EXPECT_EQ(layer.scale, (CGSize{1, 1}));
    }
    EXPECT_EQ(stack[0].blurRadius, 0);
    EXPECT_EQ(stack[1].blurRadius, 0);
    EXPECT_EQ(stack[2].blurRadius, 9);
}

TEST(LineBeamLayers, StaticColorsFrozenTimeAndFade) {
    auto layers = smallLineLayers(shippedBeamSpec());
    layers.config.hueRange = 20;
    layers.config.brightness = 1.4;
    auto now = Foundation::Date::fromTimeIntervalSinceReferenceDate(800'000'000);
    // This fade runs from 0 to 1 over 2 s starting at `now`, so at `now` itself its value is 0.
    // That makes a frame which ignores the fade easy to tell from one which uses it.
    layers.fade = {0, 1, now, 2};
    CGSize size{320, 48};
    // A frozen time draws at full fade whatever the fade says, the same on every frame.
    EXPECT_EQ(layers.frame(now, 12.5, size), layers.layerStack(12.5, size, 1));
    EXPECT_EQ(layers.frame(now + 1, 12.5, size), layers.frame(now + 5, 12.5, size));
    // Otherwise the fade at the frame's date scales every opacity.
    EXPECT_EQ(layers.frame(now, std::nullopt, size), layers.layerStack(now.timeIntervalSinceReferenceDate, size, 0));
    auto moving = layers.layerStack(1000, size, 1);
    // First make sure that these settings do move the matrix away from identity; otherwise the
    // static check below would pass without proving anything.
    EXPECT_FALSE(sameArguments({moving[0].arguments[9]}, {Argument::floatArray(floats({1, 0, 0, 0, 1, 0, 0, 0, 1}))}));

    layers.config.staticColors = true;
    for (auto variant : {BeamColorVariant::colorful, BeamColorVariant::mono}) {
        layers.config.variant = variant;
        auto stack = layers.layerStack(1000, size, 1);
        ASSERT_EQ(stack.size(), 3u);
        for (const auto& layer : stack) {
            EXPECT_TRUE(sameArguments({layer.arguments[9]}, {Argument::floatArray(floats({1, 0, 0, 0, 1, 0, 0, 0, 1}))}));
        }
        // With static colours the bloom takes its blur from the extra amount for mono and has none
        // for colorful; the regular bloom blur is not used.
        double expectedBlur = variant == BeamColorVariant::mono ? shippedBeamSpec()->line.monoBloomExtraBlurPx : 0;
        EXPECT_EQ(stack[2].blurRadius, expectedBlur);
    }
}

// The file does not guarantee the entries the set looks up: a missing one leaves out what needs it, logged once.
TEST(LineBeamLayers, MissingEntriesLeaveOutWhatNeedsThemAndAreLoggedOnce) {
    // Messages are logged once per process run unless this is reset, so an earlier test could
    // otherwise have used up the line expected here.
    resetBeamFaultLogForTesting();
    CGSize size{200, 40};
    auto noTheme = smallLineLayers(beamSpecWith(Json::parse(R"({"sizeThemePresets": {"line": {"dark": null}}})")));
    const std::string themeMessage = "beam-spec.json has no entry \"sizeThemePresets\" → \"line\" → \"dark\"";
    long before = beamLogCount(themeMessage);
    EXPECT_TRUE(noTheme.layerStack(5, size, 1).empty());
    // The second call uses another time but meets the same missing entry, so it must draw nothing
    // again without adding a log line.
    EXPECT_TRUE(noTheme.layerStack(6, size, 1).empty());
    EXPECT_EQ(beamLogCount(themeMessage), before + 1);

    // A missing palette is milder than a missing theme: the inner layer stays in the stack with an
    // empty blob list, so the positions of the other layers do not shift.
    auto noInner = smallLineLayers(beamSpecWith(Json::parse(R"({"palettes": {"lineInner": {"colorful": null}}})")));
    auto stack = noInner.layerStack(5, size, 1);
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_TRUE(stack[0].arguments[8].array()->empty());
    EXPECT_FALSE(stack[1].arguments[8].array()->empty());

    auto shortMask = smallLineLayers(beamSpecWith(Json::parse(R"({"line": {"beamMaskEllipse": {"softStop": [50]}}})")));
    stack = shortMask.layerStack(5, size, 1);
    ASSERT_EQ(stack.size(), 1u); // the bloom alone: the other two needed the beam mask
    EXPECT_EQ(stack[0].blurRadius, shippedBeamSpec()->line.bloomBlurPx);

    auto shortHighlight = smallLineLayers(
        beamSpecWith(Json::parse(R"({"line": {"whiteHighlight": {"dark": {"stops": [[0, 1], [50]]}}}})")));
    auto withHighlight = smallLineLayers(shippedBeamSpec());
    // One incomplete stop drops the whole highlight, which is one record of 14 numbers. The 14 is
    // added to the shorter side because subtracting from an unsigned size could wrap. The second
    // argument, 100, is the beam's centre for travel 0.5 across a width of 200.
    EXPECT_EQ(shortHighlight.lineBlobs({0.5, 1, 1, 1, 1, 1}, 100, size).size() + 14,
              withHighlight.lineBlobs({0.5, 1, 1, 1, 1, 1}, 100, size).size());
}

} // namespace

} // namespace LineBeamLayersTests
