/*
 * Checks how a rotating beam turns time, configuration and spec into drawing values, and those
 * values into shader layers. The tests start from one baseline configuration and then change its
 * fields directly. frameValues derives phase, intensity and matrices from a time, while layerStack
 * takes them as parameters, so the argument tables can be checked without a clock. Expected
 * numbers come largely from the shipped spec; the missing-entry cases use specs with single
 * entries set to null.
 */
#include "BorderBeamKit/BeamColorMatrix.hpp"
#include "BorderBeamKit/Layers/RotateBeamLayers.hpp"
#include "BorderBeamKit/Parameters/BeamRGBA.hpp"
#include "BorderBeamKit/tests/BeamTesting.hpp"

#include <gtest/gtest.h>

namespace RotateBeamLayersTests {

namespace {

using namespace BorderBeamKit;
using namespace BorderBeamTesting;
using Argument = SwiftUI::Shader::Argument;
using Json = nlohmann::json;

// The phase expectations rest on the duration of 4 and the hue angle on the range of 30, so
// changing either here breaks numbers further down.
RotateBeamLayers rotateLayers(BeamSize size, std::shared_ptr<const BeamSpec> spec, std::string theme = "dark") {
    RotateBeamConfig config;
    config.size = size;
    config.variant = BeamColorVariant::colorful;
    config.theme = std::move(theme);
    config.duration = 4;
    config.hueRange = 30;
    config.strength = 1;
    config.spec = std::move(spec);
    return {config, BeamFade::resting()};
}

// Flattens a matrix in its own iteration order, the order the shader's float array argument is
// compared in.
std::vector<float> matrixFloats(const BeamColorMatrix& matrix) {
    return std::vector<float>(matrix.begin(), matrix.end());
}

TEST(RotateBeamLayers, PhaseRestartsEveryDurationOfWallClockTime) {
    auto layers = rotateLayers(BeamSize::md, shippedBeamSpec());
    // 10 seconds are two and a half turns of 4 seconds, and only the half remains. For 800,000,001
    // the remainder is 1 second, a quarter turn.
    EXPECT_DOUBLE_EQ(layers.frameValues(10, 1).phase, 0.5);
    EXPECT_DOUBLE_EQ(layers.frameValues(800'000'001, 1).phase, 0.25);
    // Times before the reference date keep their sign: -1 gives -0.25, not 0.75.
    EXPECT_DOUBLE_EQ(layers.frameValues(-1, 1).phase, -0.25);
    layers.config.duration = 0;
    EXPECT_TRUE(std::isnan(layers.frameValues(10, 1).phase));
    // A frozen time draws the same picture on every frame, at full fade.
    layers.config.duration = 4;
    auto date = Foundation::Date::fromTimeIntervalSinceReferenceDate(800'000'000);
    // The two frames lie three seconds apart with a fade set, yet must be equal, because the
    // frozen time 7 decides the picture. Its phase is 0.75, as 7 leaves 3 of a 4 second turn.
    layers.fade = {0, 1, date, 5};
    EXPECT_EQ(layers.frame(date, 7, {240, 64}), layers.frame(date + 3, 7, {240, 64}));
    auto values = layers.frameValues(7, 1);
    EXPECT_EQ(layers.frame(date, 7, {240, 64}),
              layers.layerStack({240, 64}, values.phase, values.intensity, values.matrixA, values.matrixB));
    // With strength 1 and the colorful variant, the fade passes through as the intensity
    // unchanged.
    EXPECT_EQ(layers.frameValues(7, 0.25).intensity, 0.25);
}

TEST(RotateBeamLayers, StaticColorsKeepTheBloomsBrightnessAndSaturation) {
    auto layers = rotateLayers(BeamSize::md, shippedBeamSpec());
    layers.config.staticColors = true;
    layers.config.brightness = 1.3;
    layers.config.saturation = 0.7;
    auto values = layers.frameValues(123.4, 1);
    // matrixA colours the inner layer and the ring, matrixB the bloom. Static colors make the
    // first the identity, while the second only loses its hue turn and keeps 1.3 and 0.7.
    EXPECT_EQ(values.matrixA, beamIdentityMatrix);
    EXPECT_EQ(values.matrixB, beamColorMatrix(0, 1.3, 0.7));
    layers.config.staticColors = false;
    values = layers.frameValues(123.4, 1);
    // The angle swings from -30 at time zero to 30 half a period later. It reduces to -30 times
    // the cosine, but the matrices are compared exactly, so a rearranged formula could fail on
    // rounding.
    double angle = 30 * (1 - std::cos(2 * std::numbers::pi * 123.4 / shippedBeamSpec()->defaults.rotateHueShiftPeriod)) - 30;
    EXPECT_EQ(values.matrixA, beamColorMatrix(angle, 1.3, 0.7));
    layers.config.variant = BeamColorVariant::mono;
    EXPECT_DOUBLE_EQ(layers.frameValues(1, 0.5).intensity, 0.5 * shippedBeamSpec()->defaults.monoOpacityMultiplier);
}

TEST(RotateBeamLayers, GradientRecordsRoundScaledSizesAndReadTexts) {
    // The blobs cover one well-formed entry, then a position with too few and too many parts, a
    // colour that cannot be read, and a half-readable position with an incomplete size.
    std::vector<BeamSpec::GradientBlob> blobs{{"rgba(255, 0, 0, 0.5)", "10% 20%", "25px 10px"},
                                              {"rgb(0, 255, 0)", "10%", "12.5px 10px"},
                                              {"rgb(0, 0, 255)", "1% 2% 3%", "2.5px -2.5px"},
                                              {"oops", "50% 50%", "1px 1px"},
                                              {"rgb(0, 0, 0)", "x 40%", "1px"}};
    // Each record is width, height, x, y, red, green, blue, alpha. At scale 0.5, 25 becomes 12.5
    // and rounds to 13, and -2.5 becomes -1.25 and rounds to -1. A position without exactly two
    // parts gives 0, 0, whereas "x 40%" loses only its x. The "oops" blob yields no record, so
    // five blobs make four records.
    EXPECT_EQ(rotateGradientRecords(blobs, 0.3, false, 0.5),
              floats({13, 5, 0.1, 0.2, 1, 0, 0, 0.3, 6, 5, 0, 0, 0, 1, 0, 0.3, 1, -1, 0, 0, 0, 0, 1, 0.3,
                      0, 0, 0, 0.4, 0, 0, 0, 0.3}));
    // With true, each colour keeps its own alpha instead of 0.3, and at scale 1 the fractional
    // sizes 12.5 and 2.5 stay unrounded.
    EXPECT_EQ(rotateGradientRecords(blobs, 0.3, true, 1),
              floats({25, 10, 0.1, 0.2, 1, 0, 0, 0.5, 12.5, 10, 0, 0, 0, 1, 0, 1, 2.5, -2.5, 0, 0, 0, 0, 1, 1,
                      0, 0, 0, 0.4, 0, 0, 0, 1}));
    // A stop becomes its position divided by 100 and its second number. {75} has no second number
    // and is dropped; the 9 in the last stop is ignored.
    EXPECT_EQ(rotateStopValues({{50, 0.2}, {75}, {100, 1, 9}}), floats({0.5, 0.2, 1, 1}));
    EXPECT_TRUE(rotateStopValues({}).empty());
}

// The three layers of `md` and `sm` and their 14 arguments.
TEST(RotateBeamLayers, SizeTablesAndArguments) {
    auto spec = shippedBeamSpec();
    CGSize size{240, 64};
    auto matrixA = beamColorMatrix(10, 1, 1);
    auto matrixB = beamColorMatrix(0, 1.2, 1);
    for (auto size_ : {BeamSize::md, BeamSize::sm}) {
        for (std::string theme : {"dark", "light"}) {
            auto layers = rotateLayers(size_, spec, theme);
            auto stack = layers.layerStack(size, 0.25, 0.5, matrixA, matrixB);
            ASSERT_EQ(stack.size(), 3u);
            bool small = size_ == BeamSize::sm;
            const auto& preset = spec->sizePresets.at(std::string(rawValue(size_)));
            const auto& colors = spec->sizeThemePresets.at(std::string(rawValue(size_))).at(theme);
            auto shadow = *BeamRGBA::parse(colors.innerShadow);
            const auto& rotate = spec->rotate;
            const auto& small_ = spec->palettes.small.at("colorful");
            const auto& border = spec->palettes.border.at("colorful").border;
            // md has no inner palette of its own here: its inner gradient reuses the border blobs
            // with the spec's alpha and size scale. sm reads separate inner blobs and keeps their
            // alpha and size.
            auto innerGradient = small ? rotateGradientRecords(small_.inner, 1, true, 1)
                                       : rotateGradientRecords(border, rotate.innerGradientDerivation.alpha, false,
                                                               rotate.innerGradientDerivation.sizeScale);
            auto borderGradient = small ? rotateGradientRecords(small_.border, 1, true, 1)
                                        : rotateGradientRecords(border, 1, true, 1);
            double light = theme == "dark" ? 0 : 1;
            // The six arguments every layer starts with; eight more follow in each list. The order
            // must match the stack's exactly. Kind is 0 for the ring, 1 for the inner layer and 2
            // for the bloom, which differs from the stacking order of inner, ring, bloom.
            auto common = [&](double kind, double edge) {
                return std::vector<Argument>{Argument::float2(240, 64), Argument::floatValue(0.25),
                                             Argument::floatValue(preset.borderRadius),
                                             Argument::floatValue(preset.borderWidth), Argument::floatValue(kind),
                                             Argument::floatValue(edge)};
            };
            auto inner = common(1, small ? 0 : rotate.innerEdgeMaskPx);
            // The opacity is the theme's value times the intensity of 0.5 passed to layerStack.
            // The light flag stays 0 in both themes, as this layer has no white stops.
            inner.insert(inner.end(),
                         {Argument::floatArray(innerGradient), Argument::floatArray(std::vector<float>{}), Argument::floatValue(0),
                          Argument::floatArray(rotateStopValues(small ? rotate.smallMaskStops : rotate.beamMaskStops)),
                          Argument::floatArray(matrixFloats(matrixA)), Argument::floatValue(colors.innerOpacity * 0.5),
                          Argument::color(SwiftUI::Color::Resolved{float(shadow.r), float(shadow.g), float(shadow.b), float(shadow.a)}),
                          Argument::floatValue(small ? rotate.innerShadowBlur.sm : rotate.innerShadowBlur.md)});
            auto ring = common(0, 0);
            ring.insert(ring.end(),
                        {Argument::floatArray(borderGradient), Argument::floatArray(rotateStopValues(rotate.whiteGradientStops.at(theme))),
                         Argument::floatValue(light), Argument::floatArray(rotateStopValues(rotate.beamMaskStops)),
                         Argument::floatArray(matrixFloats(matrixA)), Argument::floatValue(colors.strokeOpacity * 0.5),
                         Argument::color(SwiftUI::Color::Resolved{0, 0, 0, 0}), Argument::floatValue(0)});
            // The bloom has neither colour blobs nor mask stops, and its blur is a property of the
            // layer, not a shader argument.
            auto bloom = common(2, 0);
            bloom.insert(bloom.end(),
                         {Argument::floatArray(std::vector<float>{}), Argument::floatArray(rotateStopValues(rotate.bloomGradientStops.at(theme))),
                          Argument::floatValue(light), Argument::floatArray(std::vector<float>{}), Argument::floatArray(matrixFloats(matrixB)),
                          Argument::floatValue(colors.bloomOpacity * 0.5), Argument::color(SwiftUI::Color::Resolved{0, 0, 0, 0}),
                          Argument::floatValue(0)});
            std::string name = std::string(rawValue(size_)) + " " + theme;
            EXPECT_TRUE(sameArguments(stack[0].arguments, inner)) << name;
            EXPECT_TRUE(sameArguments(stack[1].arguments, ring)) << name;
            EXPECT_TRUE(sameArguments(stack[2].arguments, bloom)) << name;
            EXPECT_EQ(stack[0].function, "beamRotateLayer");
            EXPECT_EQ(stack[1].blurRadius, 0);
            EXPECT_EQ(stack[2].blurRadius, rotate.bloomBlurPx);
        }
    }
}

TEST(RotateBeamLayers, MissingEntriesLeaveOutTheirLayersAndAreLoggedOnce) {
    // Clears what has been reported so far, so that an earlier test meeting the same gap cannot
    // swallow the message counted here.
    resetBeamFaultLogForTesting();
    auto noWhite = rotateLayers(BeamSize::md, beamSpecWith(Json::parse(R"({"rotate": {"whiteGradientStops": {"light": null}}})")),
                                "light");
    const std::string message = "no entry \"rotate\" → \"whiteGradientStops\" → \"light\"";
    long before = beamLogCount(message);
    auto stack = noWhite.layerStack({240, 64}, 0, 1, beamIdentityMatrix, beamIdentityMatrix);
    // The second call meets the same gap, yet the count may rise by only one.
    noWhite.layerStack({240, 64}, 0, 1, beamIdentityMatrix, beamIdentityMatrix);
    ASSERT_EQ(stack.size(), 2u);
    // Argument 4 is the kind: 1 and 2 remain, so just the ring, which needs the white stops, was
    // left out.
    EXPECT_EQ(*stack[0].arguments[4].number(), 1);
    EXPECT_EQ(*stack[1].arguments[4].number(), 2);
    EXPECT_EQ(beamLogCount(message), before + 1);
    // Without its size preset no layer can be built, so the whole stack is empty.
    auto noPreset = rotateLayers(BeamSize::sm, beamSpecWith(Json::parse(R"({"sizePresets": {"sm": null}})")));
    EXPECT_TRUE(noPreset.layerStack({120, 36}, 0, 1, beamIdentityMatrix, beamIdentityMatrix).empty());
    auto noSmall = rotateLayers(BeamSize::sm, beamSpecWith(Json::parse(R"({"palettes": {"small": {"colorful": null}}})")));
    EXPECT_TRUE(noSmall.borderGradient().empty());
    EXPECT_TRUE(noSmall.innerGradient().empty());
}

} // namespace

} // namespace RotateBeamLayersTests
