/*
 * Checks the pulsing beam from its oscillators to the finished layers. Oscillator values are
 * looked up by name, such as "bw2" or "bop-br", and scale, shift and fade the blobs of the
 * matching region or quadrant, which are then packed into records of 14 numbers for the shader.
 * Further tests cover how the outside size scales with its container, which layers each part
 * yields, and how reduced motion stops both time and hue. The last ones remove or shorten entries
 * of the parameter set and check that just the dependent blobs or layers go.
 */
#include "BorderBeamKit/BeamColorMatrix.hpp"
#include "BorderBeamKit/Layers/PulseBeamLayers.hpp"
#include "BorderBeamKit/tests/BeamTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace PulseBeamLayersTests {

namespace {

using namespace BorderBeamKit;
using namespace BorderBeamTesting;
using Json = nlohmann::json;

PulseBeamLayers pulseLayers(BeamSize size, std::shared_ptr<const BeamSpec> spec, PulseBeamPart part = PulseBeamPart::all) {
    PulseBeamConfig config;
    config.size = size;
    config.variant = BeamColorVariant::colorful;
    config.theme = "dark";
    // Twice the 2.3 s on which the oscillator tests base their time scale, so a set built here
    // runs at half speed.
    config.duration = 4.6;
    config.strength = 1;
    config.spec = std::move(spec);
    return {config, BeamFade::resting(), part};
}

TEST(PulseBeamLayers, OscillatorsRunOnTheDurationsTimeScale) {
    double duration = 4.6;
    double scale = duration / 2.3;
    // The fields are name, value "a", value "b", duration, delay and unit. With a scale of 2, a
    // duration of 2.3 becomes a full cycle of 4.6 s: "a" at its start, "b" at its middle, and "a"
    // again at its end.
    std::vector<BeamSpec::Oscillator> oscillators{{"plain", 0, 1, 2.3, 0, "x"},
                                                  {"late", 2, 4, 2.3, 1.15, "x"},
                                                  {"twice", 0, 1, 1, 0, "x"},
                                                  {"twice", 5, 7, 2.3, 0, "x"}};
    // A whole number of cycles near 8e8 s, so offset 0 is phase 0 while the test still runs at the
    // size of a real clock value.
    double start = 800'000'000.0 - std::fmod(800'000'000.0, duration);
    auto at = [&](double offset) { return pulseOscillatorValues(oscillators, start + offset, scale); };
    EXPECT_NEAR(at(0).at("plain"), 0, 1e-6);
    EXPECT_NEAR(at(duration / 2).at("plain"), 1, 1e-6);
    EXPECT_NEAR(at(duration).at("plain"), 0, 1e-6);
    // The delay is scaled too: 1.15 × 2 = 2.3 s, half of the 4.6 s cycle. "late" is therefore at
    // its start here and reaches its "b" value of 4 half a cycle later.
    EXPECT_NEAR(at(duration / 2).at("late"), 2, 1e-6); // a delay of 1.15 starts at "a" half a duration on
    EXPECT_NEAR(at(duration).at("late"), 4, 1e-6);
    EXPECT_NEAR(at(duration / 2).at("twice"), 7, 1e-6); // the later entry of a name wins
    // Four oscillators but three names: the result is keyed by name, so "twice" takes one place.
    EXPECT_EQ(at(0).size(), 3u);
    // A duration of 0 gives values that are not numbers; nothing fails.
    EXPECT_TRUE(std::isnan(pulseOscillatorValues(oscillators, 5, 0).at("plain")));
}

TEST(PulseBeamLayers, BlobRecordsSideFlagsRegionsAndOpacity) {
    BeamRGBA color{0.2, 0.4, 0.6, 0.5};
    struct Case {
        double x;
        double y;
        float side;
    };
    // The last number of a record is 1 where the blob lies closer to the left edge than to the
    // top, as at (0.1, 0.4). Ties such as the corner (0, 0) and the centre give 0.
    const Case cases[] = {{0, 0.5, 1}, {0.5, 0, 0}, {0, 0, 0}, {0.1, 0.4, 1}, {0.4, 0.1, 0}, {0.5, 0.5, 0}};
    for (const auto& entry : cases) {
        auto record = pulseBlobRecords({{0, "tl", 10, 10, entry.x, entry.y, color, 1}}, {}, {200, 100}, {1, 1});
        ASSERT_EQ(record.size(), 14u);
        EXPECT_EQ(record[13], entry.side) << entry.x << ", " << entry.y;
    }
    // The digit in a name is a region and the ending after "bop-" a quadrant; "bgh" is a further
    // height factor. There is no entry for "bop-none", so that quadrant falls back to an opacity
    // of 1.
    std::map<std::string, double, std::less<>> values{{"bw2", 2}, {"bh2", 3}, {"bgh", 0.5}, {"bx2", 4},
                                                       {"by2", -6}, {"bop-br", 0.8}};
    // Region 0 takes no size or position oscillator: 10 × 2 = 20 wide, 20 × 0.5 = 10 high. Region
    // 2 is 10 × 2 × 2 = 40 wide and 20 × 0.5 × 3 × 0.5 = 15 high, moved by (4, -6) from (100, 50)
    // to (104, 44).
    auto records = pulseBlobRecords({{0, "none", 10, 20, 0.5, 0.5, color, 0.9},
                                     {2, "none", 10, 20, 0.5, 0.5, color, 0.9},
                                     {2, "br", 10, 20, 0.25, 1, color, 0.9},
                                     {0, "br", 10, 20, 0.5, 0.5, color, 0.9}},
                                    values, {200, 100}, {2, 0.5});
    // Alpha depends on the region. In region 0 the colour's 0.5 is multiplied by the quadrant's
    // opacity, giving 0.5 and 0.4; in region 2 the opacity stands in its place, giving 1 and 0.8.
    // The ramp then falls in thirds up to the blob's fade end of 0.9.
    auto expected = floats({20, 10, 100, 50, 0.2, 0.4, 0.6, 0.5, 0.3, 0.5 * 2 / 3, 0.6, 0.5 / 3, 0.9, 0,
                            40, 15, 104, 44, 0.2, 0.4, 0.6, 1, 0.3, 2.0 / 3, 0.6, 1.0 / 3, 0.9, 0,
                            40, 15, 54, 94, 0.2, 0.4, 0.6, 0.8, 0.3, 0.8 * 2 / 3, 0.6, 0.8 / 3, 0.9, 0,
                            20, 10, 100, 50, 0.2, 0.4, 0.6, 0.4, 0.3, 0.4 * 2 / 3, 0.6, 0.4 / 3, 0.9, 0});
    EXPECT_TRUE(sameArguments({SwiftUI::Shader::Argument::floatArray(records)},
                              {SwiftUI::Shader::Argument::floatArray(expected)}));
    // Bloom records take no oscillator values. The alpha passed in, 0.7, replaces the colour's
    // 0.5, and the ramp runs to 1 whatever fade end the blob has.
    auto bloom = pulseBloomRecords({{3, "br", 10, 20, 0.25, 1, color, 0.9}}, {200, 100}, {2, 0.5}, 0.7);
    EXPECT_TRUE(sameArguments({SwiftUI::Shader::Argument::floatArray(bloom)},
                              {SwiftUI::Shader::Argument::floatArray(
                                  floats({20, 10, 50, 100, 0.2, 0.4, 0.6, 0.7, 1.0 / 3, 0.7 * 2 / 3, 2.0 / 3, 0.7 / 3, 1, 0}))}));
}

TEST(PulseBeamLayers, OutsideScaleIsClampedAndBoosted) {
    // Round reference numbers make the factors easy to follow: 800 / 400 = 2 is held at 1.5, and
    // 100 / 400 = 0.25 is raised to 0.5.
    auto spec = beamSpecWith(Json::parse(R"({"pulse": {"outsideConstants": {
        "referenceSize": {"w": 400, "h": 200}, "scaleClamp": {"min": 0.5, "max": 1.5}}}})"));
    const auto& core = spec->pulse.outerCore.front();
    auto firstWidth = [&](CGSize size, double boost) {
        auto layers = pulseLayers(BeamSize::pulseOutside, spec, PulseBeamPart::stroke);
        layers.config.tuning.glowBoost = boost;
        auto stack = layers.layerStack(0, size, 1);
        EXPECT_EQ(stack.size(), 1u);
        // EXPECT does not stop the lambda, and ASSERT cannot be used where a value is returned, so
        // an empty stack must be caught before it is indexed. The number read is the width of the
        // first blob.
        return stack.empty() ? 0.0 : double((*stack[0].arguments[8].array())[0]);
    };
    // At time 0 the region's width oscillator stands at its "a" value.
    double factor = spec->pulse.outside.at("dark").oscillators.front().a;
    // These three facts about the shipped set carry the expected widths: the first oscillator
    // drives the width of region 1, the first core blob lies in that region, and no delay shifts
    // time 0 away from "a". If the shipped file changes, this stops the test here and not at a
    // puzzling width.
    ASSERT_EQ(spec->pulse.outside.at("dark").oscillators.front().prop, "bw1");
    ASSERT_EQ(core.region, 1);
    ASSERT_EQ(spec->pulse.outside.at("dark").oscillators.front().delay, 0);
    EXPECT_NEAR(firstWidth({400, 200}, 1), core.w * factor, 1e-3);
    EXPECT_NEAR(firstWidth({800, 200}, 1), core.w * factor * 1.5, 1e-3); // twice as wide, held at the maximum
    EXPECT_NEAR(firstWidth({100, 200}, 1), core.w * factor * 0.5, 1e-3);
    // The boost of 2 exceeds the maximum of 1.5 and still counts in full, so it is applied after
    // the clamp.
    EXPECT_NEAR(firstWidth({400, 200}, 2), core.w * factor * 2, 1e-3);
}

TEST(PulseBeamLayers, GlowStrokeAndAllPlaceTheLayers) {
    auto spec = shippedBeamSpec();
    CGSize size{600, 400};
    auto glow = pulseLayers(BeamSize::pulseOutside, spec, PulseBeamPart::glow).layerStack(3, size, 1);
    auto stroke = pulseLayers(BeamSize::pulseOutside, spec, PulseBeamPart::stroke).layerStack(3, size, 1);
    auto all = pulseLayers(BeamSize::pulseOutside, spec, PulseBeamPart::all).layerStack(3, size, 1);
    // The part is deliberately `glow`, to show that the inner size does not drop its stroke for
    // it.
    auto inner = pulseLayers(BeamSize::pulseInner, spec, PulseBeamPart::glow).layerStack(3, size, 1);
    const auto& constants = spec->pulse.outsideConstants;
    ASSERT_EQ(glow.size(), 2u);
    double bloom = constants.bloomInsetPx;
    double core = constants.coreInsetPx;
    // An inset widens the layer on both sides, hence twice the inset on each axis. The bloom comes
    // first and so is drawn beneath the core.
    EXPECT_EQ(glow[0].size, (CGSize{600 + 2 * bloom, 400 + 2 * bloom}));
    EXPECT_EQ(glow[1].size, (CGSize{600 + 2 * core, 400 + 2 * core}));
    EXPECT_EQ(glow[0].blurRadius, constants.bloomBlurPx.dark);
    EXPECT_EQ(glow[1].blurRadius, constants.glowBlurPx.dark);
    EXPECT_EQ(glow[0].scale, (CGSize{constants.glowScale.x, constants.glowScale.y}));
    ASSERT_EQ(stroke.size(), 1u);
    EXPECT_EQ(stroke[0].size, size);
    EXPECT_EQ(stroke[0].blurRadius, 0);
    EXPECT_EQ(all, stroke); // part `all` of the outside size draws the stroke alone
    // The inner size draws its whole stack whatever the part.
    ASSERT_EQ(inner.size(), 3u);
    // Argument 4 is 1 for the layer that fills the shape and 0 for the stroke; argument 5 is the
    // width of the mask along the inner edge. The cast brings the expected double to the
    // argument's single precision, so the exact comparison can hold.
    EXPECT_EQ(*inner[0].arguments[4].number(), 1);
    EXPECT_EQ(*inner[0].arguments[5].number(), static_cast<float>(spec->rotate.innerEdgeMaskPx));
    EXPECT_EQ(*inner[1].arguments[4].number(), 0);
    EXPECT_EQ(inner[2].blurRadius, spec->pulse.innerBloomBlurPx);
}

TEST(PulseBeamLayers, ReduceMotionHoldsTheFrameStillAndTheHueAtZero) {
    auto layers = pulseLayers(BeamSize::pulseInner, shippedBeamSpec());
    layers.config.reduceMotion = true;
    auto date = Foundation::Date::fromTimeIntervalSinceReferenceDate(800'000'123.25);
    CGSize size{300, 180};
    auto still = layers.frame(date, std::nullopt, size);
    // The two dates lie 1.7 s apart, which would move both oscillators and hue if time were still
    // running. The stack they share is the one for time 0 at fade 0.
    EXPECT_EQ(still, layers.frame(date + 1.7, std::nullopt, size));
    EXPECT_EQ(still, layers.layerStack(0, size, 0));
    const auto& colors = layers.config.spec->sizeThemePresets.at("pulse-inner").at("dark");
    // Only the hue is held at 0; the theme's brightness and saturation still apply, so the matrix
    // need not be identity.
    auto matrix = beamColorMatrix(0, *colors.brightness, colors.saturation);
    EXPECT_TRUE(sameArguments({still[0].arguments[9]},
                              {SwiftUI::Shader::Argument::floatArray(std::vector<float>(matrix.begin(), matrix.end()))}));
    // Without it the hue turns through a full circle every period.
    layers.config.reduceMotion = false;
    double period = layers.huePeriod();
    EXPECT_EQ(period, layers.config.spec->pulse.huePeriod.at("pulse-inner"));
    auto quarter = beamColorMatrix(90, *colors.brightness, colors.saturation);
    // A thousand whole turns cancel out and the remaining quarter of a period turns the hue by 90
    // degrees.
    auto turned = layers.layerStack(period * 1000 + period / 4, size, 1);
    EXPECT_TRUE(sameArguments({turned[0].arguments[9]},
                              {SwiftUI::Shader::Argument::floatArray(std::vector<float>(quarter.begin(), quarter.end()))}));
}

TEST(PulseBeamLayers, AHuePeriodMissingForTheSizeTurnsInSixteenSeconds) {
    auto layers = pulseLayers(BeamSize::pulseInner, beamSpecWith(Json::parse(R"({"pulse": {"huePeriod": {"pulse-inner": null}}})")));
    EXPECT_EQ(layers.huePeriod(), 16);
}

// Entries the file does not guarantee are checked: what lacks one is left out and logged once.
TEST(PulseBeamLayers, UncheckedLookupsAreMended) {
    resetBeamFaultLogForTesting();
    // Two ring entries share a single size, and of three bloom entries just "ci" 0 lies within the
    // palette's 0 to 7. The arrays replace the shipped ones whole, so the counts below depend on
    // nothing else but the corner accents.
    auto spec = beamSpecWith(Json::parse(R"({"pulse": {
        "ringMap": [{"region": 1, "quad": "tl"}, {"region": 2, "quad": "tr"}],
        "innerSizes": [[10, 20]],
        "innerBloom": [{"ci": 0, "region": 1, "quad": "tl", "w": 5, "h": 5},
                       {"ci": 8, "region": 1, "quad": "tl", "w": 5, "h": 5},
                       {"ci": -1, "region": 1, "quad": "tl", "w": 5, "h": 5}]}})"));
    auto layers = pulseLayers(BeamSize::pulseInner, spec);
    const std::string ciMessage = "whose \"ci\" 8 lies outside a palette of 8";
    long before = beamLogCount(ciMessage);
    EXPECT_EQ(layers.ringBlobs().size(), 2u);
    // The size list is matched to the ring by index, so the second ring blob has no size and is
    // left out here while it still counts in ringBlobs above.
    EXPECT_EQ(layers.innerBlobs().size(), 1u + 4u); // one sized ring blob and the four corner accents
    EXPECT_EQ(layers.gradientBlobs(spec->pulse.innerBloom).size(), 1u);
    // The result is not needed: this repeat, and later the whole stack, meet the same bad entry
    // again, and the log must still hold one line for it. The message for -1 differs and is not
    // counted.
    layers.gradientBlobs(spec->pulse.innerBloom);
    EXPECT_EQ(beamLogCount(ciMessage), before + 1);
    auto stack = layers.layerStack(2, {300, 180}, 1);
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_EQ(stack[0].arguments[8].array()->size(), 5u * 14);
    EXPECT_EQ(stack[1].arguments[8].array()->size(), 2u * 14);
    EXPECT_EQ(stack[2].arguments[8].array()->size(), 1u * 14);

    auto noSection = pulseLayers(BeamSize::pulseOutside, beamSpecWith(Json::parse(R"({"pulse": {"outside": {"dark": null}}})")));
    // Without the theme's section the outside size has no oscillators or blobs to draw with, so no
    // layer is built. A missing palette below is milder: the three layers stay and just the blobs
    // that needed its colours are gone.
    EXPECT_TRUE(noSection.layerStack(2, {300, 180}, 1).empty());
    auto noPalette = pulseLayers(BeamSize::pulseInner, beamSpecWith(Json::parse(R"({"palettes": {"border": {"colorful": null}}})")));
    auto corners = noPalette.layerStack(2, {300, 180}, 1);
    ASSERT_EQ(corners.size(), 3u);
    EXPECT_EQ(corners[0].arguments[8].array()->size(), 4u * 14); // the corner accents need no palette
    EXPECT_TRUE(corners[1].arguments[8].array()->empty());
}

TEST(PulseBeamLayers, GradientEntriesTakeThePalettesColourAndTheirOwnPosition) {
    std::vector<BeamSpec::GradientBlob> palette{{"rgb(255, 0, 0)", "10% 20%", "5px 5px"}, {"bad", "30% 40%", "1px 1px"}};
    // The first number picks the palette entry. "50%" overrides the palette's x and gives 0.5,
    // while "nope" cannot be read as a position, so y falls back to the palette's 20% and becomes
    // 0.2.
    auto moved = PulseBlobDef::make({0, 2, "br", 7, 8, "50%", "nope"}, palette);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, (PulseBlobDef{2, "br", 7, 8, 0.5, 0.2, {1, 0, 0, 1}, 1}));
    auto unreadable = PulseBlobDef::make({1, 0, "tl", 1, 1, std::nullopt, std::nullopt}, palette);
    ASSERT_TRUE(unreadable);
    // A colour that cannot be read becomes transparent black and the blob is kept, unlike in the
    // line beam, where such a blob is dropped.
    EXPECT_EQ(unreadable->color, (BeamRGBA{0, 0, 0, 0}));
    EXPECT_EQ(unreadable->xFrac, 0.3);
    // Index 2 lies just past a palette of two entries, so no blob is made and the result is empty.
    EXPECT_FALSE(PulseBlobDef::make({2, 0, "tl", 1, 1, std::nullopt, std::nullopt}, palette));
}

} // namespace

} // namespace PulseBeamLayersTests
