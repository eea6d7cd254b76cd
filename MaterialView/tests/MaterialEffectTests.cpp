/*
 * Checks how a MaterialEffect chooses a style from the active, emphasized, reduce-transparency and
 * increase-contrast conditions, what it derives when a style is absent, and which values the
 * built-in presets hold. Colours are stored as functions, so the tests call them to get a colour
 * and then compare its components. The helpers build styles that can be told apart by the red of
 * their background, which lets one number show which style was chosen. The presets are shared
 * mutable objects, so a test that changes one has to put it back before it ends.
 */
#include "MaterialView/Effects/MaterialEffect.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace MaterialEffectTests {

using MaterialView::MaterialEffect;
using MaterialView::MaterialStyle;

struct RGBA {
    double red, green, blue, alpha;
};
RGBA componentsOf(const NSColor& color) {
    RGBA c{};
    color.getRed(&c.red, &c.green, &c.blue, &c.alpha);
    return c;
}
// The tolerance is absolute, so the expected values can be written with four or five decimals.
void expectColor(const NSColor& color, double red, double green, double blue, double alpha) {
    auto c = componentsOf(color);
    EXPECT_NEAR(c.red, red, 1e-4);
    EXPECT_NEAR(c.green, green, 1e-4);
    EXPECT_NEAR(c.blue, blue, 1e-4);
    EXPECT_NEAR(c.alpha, alpha, 1e-4);
}

// The background alpha is 0.05 so that a derived opaque style, whose alpha must be 1, differs
// visibly from a style passed through unchanged. The lambda captures the mark by value because it
// is called after this function has returned.
MaterialStyle styleMarked(double background, std::optional<double> saturation) {
    MaterialStyle style;
    style.backgroundColor = [background] { return NSColor::colorWithSRGBRed(background, 0, 0, 0.05); };
    style.tintColor = [] { return NSColor::colorWithSRGBRed(0, 1, 0, 0.5); };
    style.tintFilter = MaterialView::darkenBlendMode;
    style.saturationFactor = saturation;
    style.blurRadius = 12;
    return style;
}

// Which style came back: the red of its background names it.
double markOf(const MaterialStyle& style) { return componentsOf(style.backgroundColor()).red; }

// Each bit of the counter is one condition, so 0 to 15 covers every combination. Mix 6, for
// example, is emphasized plus reduce: the full effect must answer with mark 0.4, because reduce
// outranks emphasized.
TEST(MaterialEffect, TheStyleRuleOverEveryMixOfTheFourConditions) {
    MaterialEffect full;
    full.active = styleMarked(0.1, 1.5);
    full.inactive = styleMarked(0.2, 1.0);
    full.emphasized = styleMarked(0.3, 2.0);
    full.reducedTransparency = styleMarked(0.4, std::nullopt);
    full.increasedContrast = styleMarked(0.5, std::nullopt);
    // Only the active style is set here, so every other look has to be derived from it.
    MaterialEffect bare;
    bare.active = styleMarked(0.1, 1.5);
    MaterialEffect bareWithoutSaturation;
    bareWithoutSaturation.active = styleMarked(0.1, std::nullopt);

    for (int mix = 0; mix < 16; ++mix) {
        bool active = mix & 1, emphasized = mix & 2, reduce = mix & 4, contrast = mix & 8;
        SCOPED_TRACE(testing::Message() << "active " << active << " emphasized " << emphasized << " reduce " << reduce
                                        << " contrast " << contrast);
        auto fromFull = full.resolve(active, emphasized, reduce, contrast);
        // The order of the tests is the precedence: contrast, then reduce, then emphasized, and
        // the active state decides only when none of those holds.
        double expectedMark = contrast ? 0.5 : reduce ? 0.4 : emphasized ? 0.3 : active ? 0.1 : 0.2;
        EXPECT_DOUBLE_EQ(markOf(fromFull.style), expectedMark);
        // Opacity follows the two accessibility conditions even when the effect supplies its own
        // styles for them.
        EXPECT_EQ(fromFull.isOpaque, contrast || reduce);

        auto fromBare = bare.resolve(active, emphasized, reduce, contrast);
        EXPECT_EQ(fromBare.isOpaque, contrast || reduce);
        if (contrast || reduce) {
            // The active background at full alpha, no tint, no filter, no factors.
            expectColor(fromBare.style.backgroundColor(), 0.1, 0, 0, 1.0);
            expectColor(fromBare.style.tintColor(), 0, 0, 0, 0);
            EXPECT_FALSE(fromBare.style.tintFilter);
            // These are optionals, so the test is for presence: a factor of 0 would fail it as
            // well.
            EXPECT_FALSE(fromBare.style.saturationFactor || fromBare.style.blurRadius ||
                         fromBare.style.brightnessFactor || fromBare.style.bleedAmount);
        } else {
            expectColor(fromBare.style.backgroundColor(), 0.1, 0, 0, 0.05);
            EXPECT_EQ(fromBare.style.tintFilter, std::optional<std::string>(MaterialView::darkenBlendMode));
            EXPECT_EQ(fromBare.style.blurRadius, 12);
            // Emphasis without a style of its own multiplies the active saturation by 1.2, here
            // 1.5 to 1.8. An inactive view without its own style keeps the active 1.5.
            EXPECT_DOUBLE_EQ(*fromBare.style.saturationFactor, emphasized ? 1.5 * 1.2 : 1.5);
            auto fromBareWithout = bareWithoutSaturation.resolve(active, emphasized, reduce, contrast);
            // With no saturation to multiply, emphasis starts from 1 and gives 1.2, while the
            // plain case must stay absent and not become 1.
            EXPECT_EQ(fromBareWithout.style.saturationFactor, emphasized ? std::optional(1.2) : std::nullopt);
        }
    }
}

TEST(MaterialEffect, TheDerivedOpaqueColourIsReadWhenApplied) {
    // Shared so that the lambda's copy of the pointer sees the value written after the style has
    // been derived.
    auto alpha = std::make_shared<double>(0.05);
    MaterialEffect effect;
    effect.active.backgroundColor = [alpha] { return NSColor::colorWithSRGBRed(0.3, 0.6, 0.9, *alpha); };
    effect.active.tintColor = [] { return NSColor::clearColor(); };
    auto opaque = effect.style(true, false, true, false);
    *alpha = 0.2;
    // Replacing the function must not reach the style derived earlier; if that style looked the
    // function up in the effect again, the colour would come back white.
    effect.active.backgroundColor = [] { return NSColor::colorWithSRGBRed(1, 1, 1, 0.1); };
    // The derived style holds the function it was derived from, evaluated now.
    expectColor(opaque.backgroundColor(), 0.3, 0.6, 0.9, 1.0);
}

// Nine presets go through the table, and the accent selection is checked apart because its colours
// depend on the appearance.
TEST(MaterialEffect, TheTenPresets) {
    using Preset = MaterialEffect& (*)();
    struct Row {
        const char* name;
        Preset preset;
        // Red, green, blue, alpha. The rows are all greys, so the loop compares only entries 0 and
        // 3.
        std::array<double, 4> background;
        std::array<double, 4> tint;
        std::optional<std::string> filter;
    };
    const Row rows[] = {
        {"standard", &MaterialEffect::standard, {1, 1, 1, 0.05}, {1, 1, 1, 0}, std::nullopt},
        {"lightTinted", &MaterialEffect::lightTinted, {1, 1, 1, 0.3}, {0.94, 0.94, 0.94, 1}, "darkenBlendMode"},
        {"lightAdaptive", &MaterialEffect::lightAdaptive, {0.9647, 0.9647, 0.9647, 0.45}, {0.9333, 0.9333, 0.9333, 0.5},
         "darkenBlendMode"},
        {"darkAdaptive", &MaterialEffect::darkAdaptive, {0.2157, 0.2157, 0.2157, 0.45}, {0.08627, 0.08627, 0.08627, 0.5},
         "lightenBlendMode"},
        {"lightFrosted", &MaterialEffect::lightFrosted, {0.97, 0.97, 0.97, 0.7}, {0.94, 0.94, 0.94, 1}, "darkenBlendMode"},
        {"lightDense", &MaterialEffect::lightDense, {0.97, 0.97, 0.97, 0.85}, {0.94, 0.94, 0.94, 1}, "darkenBlendMode"},
        {"lightSheer", &MaterialEffect::lightSheer, {1, 1, 1, 0.4}, {0.84, 0.84, 0.84, 1}, "darkenBlendMode"},
        {"darkFrosted", &MaterialEffect::darkFrosted, {0.12, 0.12, 0.12, 0.45}, {0.16, 0.16, 0.16, 1}, "lightenBlendMode"},
        {"darkDense", &MaterialEffect::darkDense, {0.12, 0.12, 0.12, 0.8}, {0.01, 0.01, 0.01, 1}, "lightenBlendMode"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto& effect = row.preset();
        // Grey values compare by their white level: calibrated and sRGB greys differ in space, not in level.
        auto background = effect.active.backgroundColor();
        EXPECT_NEAR(background.redComponent(), row.background[0], 1e-4);
        EXPECT_NEAR(background.alphaComponent(), row.background[3], 1e-4);
        auto tint = effect.active.tintColor();
        EXPECT_NEAR(tint.redComponent(), row.tint[0], 1e-4);
        EXPECT_NEAR(tint.alphaComponent(), row.tint[3], 1e-4);
        EXPECT_EQ(effect.active.tintFilter, row.filter);
        // Comparing function addresses singles out the two adaptive presets, which alone in the
        // table carry inactive and increased-contrast styles and a blur radius.
        bool adaptive = row.preset == &MaterialEffect::lightAdaptive || row.preset == &MaterialEffect::darkAdaptive;
        EXPECT_EQ(effect.inactive.has_value(), adaptive);
        EXPECT_EQ(effect.increasedContrast.has_value(), adaptive);
        // The rim widths are zero for the adaptive presets too, although those have rim colours,
        // checked below.
        EXPECT_EQ(effect.rimWidth.inner, 0);
        EXPECT_EQ(effect.rimWidth.outer, 0);
        EXPECT_EQ(effect.active.blurRadius, adaptive ? std::optional(30.0) : std::nullopt);
        EXPECT_FALSE(effect.active.brightnessFactor || effect.active.bleedAmount);
    }

    // The adaptive presets' other looks and rims.
    const auto& light = MaterialEffect::lightAdaptive();
    EXPECT_EQ(light.active.saturationFactor, 1.8);
    EXPECT_EQ(light.inactive->saturationFactor, 1.2);
    EXPECT_EQ(light.emphasized->saturationFactor, 2.2);
    expectColor(light.reducedTransparency->backgroundColor(), 0.8784, 0.8784, 0.8784, 1);
    EXPECT_FALSE(light.reducedTransparency->tintFilter || light.reducedTransparency->saturationFactor ||
                 light.reducedTransparency->blurRadius);
    expectColor(light.increasedContrast->backgroundColor(), 0.8235, 0.8235, 0.8235, 1);
    EXPECT_EQ(light.rimColor.inner.alphaComponent(), 0);
    expectColor(light.rimColor.outer, 1, 1, 1, 0.5);
    const auto& dark = MaterialEffect::darkAdaptive();
    EXPECT_EQ(dark.active.saturationFactor, 1.6);
    EXPECT_EQ(dark.emphasized->saturationFactor, 2.0);
    expectColor(dark.inactive->backgroundColor(), 0.18, 0.18, 0.18, 0.6);
    expectColor(dark.increasedContrast->backgroundColor(), 0.09804, 0.09804, 0.09804, 1);
    expectColor(dark.rimColor.inner, 1, 1, 1, 0.2);
    expectColor(dark.rimColor.outer, 0, 0, 0, 0.8);

    // The accent selection follows the focus colour of the appearance it is read under.
    const auto& accent = MaterialEffect::accentSelection();
    EXPECT_EQ(accent.active.tintFilter, std::optional<std::string>("destOver"));
    auto focusAlpha = MaterialView::keyboardFocusIndicatorColor().alphaComponent();
    EXPECT_NEAR(accent.active.backgroundColor().alphaComponent(), 0.7, 1e-9);
    EXPECT_NEAR(accent.active.tintColor().alphaComponent(), focusAlpha, 1e-9);
    NSColor lightTint = NSColor::clearColor(), darkTint = NSColor::clearColor();
    // The tint is both read and converted to sRGB inside the block, while the appearance is
    // current, which fixes its components. The block runs before the call returns, so capturing
    // the locals by reference works.
    NSAppearance::appearanceNamed(NSAppearanceNameAqua)->performAsCurrentDrawingAppearance(
        [&] { lightTint = *accent.active.tintColor().colorUsingColorSpace(NSColorSpace::sRGBColorSpace()); });
    NSAppearance::appearanceNamed(NSAppearanceNameDarkAqua)->performAsCurrentDrawingAppearance(
        [&] { darkTint = *accent.active.tintColor().colorUsingColorSpace(NSColorSpace::sRGBColorSpace()); });
    EXPECT_FALSE(lightTint == darkTint);
}

TEST(MaterialEffect, APresetIsReplaceableByAssignment) {
    // Plain auto makes a copy. A reference would name the preset itself, and the assignment below
    // would then restore nothing.
    auto original = MaterialEffect::lightSheer();
    MaterialEffect::lightSheer().active.blurRadius = 7;
    EXPECT_EQ(MaterialEffect::lightSheer().active.blurRadius, 7);
    // Without this the radius of 7 would stay for the rest of the process and fail the preset
    // table if that ran later.
    MaterialEffect::lightSheer() = original;
    EXPECT_FALSE(MaterialEffect::lightSheer().active.blurRadius);
}

TEST(MaterialEffect, SRGBWhiteIsAnSRGBGrey) {
    auto grey = MaterialView::sRGBWhite(0.5, 1.0);
    // A fatal assertion, because the next line dereferences the pointer.
    ASSERT_NE(grey.colorSpace(), nullptr);
    EXPECT_TRUE(*grey.colorSpace() == NSColorSpace::sRGBColorSpace());
    EXPECT_DOUBLE_EQ(grey.redComponent(), 0.5);
    EXPECT_DOUBLE_EQ(grey.greenComponent(), 0.5);
    EXPECT_DOUBLE_EQ(grey.blueComponent(), 0.5);
    EXPECT_DOUBLE_EQ(grey.alphaComponent(), 1.0);
    EXPECT_DOUBLE_EQ(MaterialView::sRGBWhite(0.2157, 0.45).alphaComponent(), 0.45);
}

} // namespace MaterialEffectTests
