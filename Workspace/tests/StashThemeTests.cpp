/*
 * Checks which colours, border stroke and symbol names StashTheme hands out, and which fill,
 * border, foreground and opacity StashToolbarButtonStyle derives for a button's state. Colours are
 * resolved in a scheme to four float components and compared with bytes over 255 at an opacity.
 * The system red has no fixed bytes here, so its expectations come from resolving the same system
 * colour in the same scheme and scaling its opacity. The large tests are tables whose rows are
 * named in the failure message, and no widget is created.
 */
#include "Workspace/Stash/StashTheme.hpp"
#include "Workspace/Stash/StashToolbarButtonStyle.hpp"

#include <gtest/gtest.h>

#include <string>

namespace StashThemeTests {

using namespace Workspace;
using SwiftUI::Color;
using SwiftUI::ColorScheme;
using SwiftUI::EnvironmentValues;

constexpr auto dark = ColorScheme::dark;
constexpr auto light = ColorScheme::light;

// Callers that leave out the scheme get light. That suits a colour that resolves alike in both
// schemes or a light expectation; one that follows the scheme needs it passed for a dark
// expectation.
Color::Resolved resolved(const Color& color, ColorScheme scheme = light) {
    return color.resolve(EnvironmentValues{scheme});
}

// The exact byte components over 255 at an opacity.
Color::Resolved bytes(int red, int green, int blue, double opacity = 1) {
    // Each quotient is taken in double and rounded once to float, for example 245 / 255.0 =
    // 0.960784. The base colour test compares with EXPECT_EQ, without a tolerance, so rounding
    // differently here could fail it by the last bit.
    return {static_cast<float>(red / 255.0), static_cast<float>(green / 255.0), static_cast<float>(blue / 255.0),
            static_cast<float>(opacity)};
}

Color::Resolved systemAt(const Color& color, ColorScheme scheme, double opacity) {
    auto value = resolved(color, scheme);
    value.opacity = static_cast<float>(value.opacity * opacity);
    return value;
}

// The tolerance of 1e-6 forgives float rounding but not a wrong value: one byte step is 1/255,
// about 0.0039, and the opacities in the tables differ by at least 0.01. Failures are reported at
// these lines, so the text in what has to identify the table row.
void expectResolved(const Color::Resolved& actual, const Color::Resolved& expected, const std::string& what) {
    EXPECT_NEAR(actual.red, expected.red, 1e-6) << what;
    EXPECT_NEAR(actual.green, expected.green, 1e-6) << what;
    EXPECT_NEAR(actual.blue, expected.blue, 1e-6) << what;
    EXPECT_NEAR(actual.opacity, expected.opacity, 1e-6) << what;
}

TEST(StashTheme, BaseColoursAreExactBytesOver255AndShared) {
    EXPECT_EQ(resolved(StashTheme::amber()), bytes(245, 158, 11));
    EXPECT_EQ(resolved(StashTheme::brightAmber()), bytes(251, 191, 36));
    EXPECT_EQ(resolved(StashTheme::deepAmber()), bytes(217, 119, 6));
    EXPECT_EQ(resolved(StashTheme::ink()), bytes(28, 25, 23));
    // Built once: every read is the same object.
    EXPECT_EQ(&StashTheme::amber(), &StashTheme::amber());
    EXPECT_EQ(&StashTheme::dashedBorderStyle(), &StashTheme::dashedBorderStyle());
}

TEST(StashTheme, DerivedColoursPerScheme) {
    struct Case {
        const char* name;
        Color color;
        Color::Resolved expected;
    };
    const Case cases[] = {
        {"accentFill dark", StashTheme::accentFill(dark, false), bytes(251, 191, 36, 0.14)},
        {"accentFill dark emphasised", StashTheme::accentFill(dark, true), bytes(251, 191, 36, 0.22)},
        {"accentFill light", StashTheme::accentFill(light, false), bytes(245, 158, 11, 0.14)},
        {"accentFill light emphasised", StashTheme::accentFill(light, true), bytes(245, 158, 11, 0.22)},
        {"accentStroke dark", StashTheme::accentStroke(dark), bytes(251, 191, 36, 0.4)},
        {"accentStroke light", StashTheme::accentStroke(light), bytes(217, 119, 6, 0.45)},
        {"headerFill dark", StashTheme::headerFill(dark), bytes(251, 191, 36, 0.14)},
        {"headerFill light", StashTheme::headerFill(light), bytes(245, 158, 11, 0.12)},
        {"accent dark", StashTheme::accent(dark), bytes(251, 191, 36)},
        {"accent light", StashTheme::accent(light), bytes(245, 158, 11)},
        {"notePreviewFill dark", StashTheme::notePreviewFill(dark), bytes(251, 191, 36, 0.1)},
        {"notePreviewFill light", StashTheme::notePreviewFill(light), bytes(245, 158, 11, 0.1)},
        {"badgeSymbolColor dark", StashTheme::badgeSymbolColor(dark), bytes(28, 25, 23)},
        {"badgeSymbolColor light", StashTheme::badgeSymbolColor(light), bytes(255, 255, 255)},
    };
    for (const auto& testCase : cases) {
        // Dark rows are resolved in the default light scheme as well. The scheme was already used
        // when the theme picked the colour, and the result is a fixed one that no longer depends
        // on where it is resolved.
        expectResolved(resolved(testCase.color), testCase.expected, testCase.name);
    }
    // The dark scheme's resting accent fill and header band are one colour; the light scheme's differ.
    EXPECT_EQ(StashTheme::accentFill(dark, false), StashTheme::headerFill(dark));
    // Same amber, but opacity 0.14 for the accent fill against 0.12 for the header.
    EXPECT_NE(StashTheme::accentFill(light, false), StashTheme::headerFill(light));
}

TEST(StashTheme, DashedBorderStartsWithADrawnSegment) {
    const auto& style = StashTheme::dashedBorderStyle();
    EXPECT_EQ(style.lineWidth, 1);
    EXPECT_EQ(style.lineCap, StashTheme::StrokeStyle::LineCap::butt);
    EXPECT_EQ(style.lineJoin, StashTheme::StrokeStyle::LineJoin::miter);
    EXPECT_EQ(style.miterLimit, 10);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(style.dash, (std::vector<double>{4, 3}));
    // A phase of 0 enters the pattern at its first entry: 4 drawn, 3 blank, repeating every 7.
    EXPECT_EQ(style.dashPhase, 0);
    EXPECT_EQ(StashTheme::stashedSymbolName, "tray.full.fill");
    EXPECT_EQ(StashTheme::stashActionSymbolName, "tray.and.arrow.down");
}

TEST(StashTheme, OpacityMultipliesAlphaOfSystemColours) {
    // A system colour keeps following the scheme at its new opacity.
    for (auto scheme : {dark, light}) {
        expectResolved(resolved(StashTheme::withOpacity(Color::red(), 0.5), scheme),
                       systemAt(Color::red(), scheme, 0.5), "red");
    }
    // Opacities multiply, 0.5 * 0.5 = 0.25; if the second call replaced the first, this would give
    // 0.5.
    expectResolved(resolved(StashTheme::withOpacity(StashTheme::withOpacity(Color::white(), 0.5), 0.5)),
                   bytes(255, 255, 255, 0.25), "twice");
}

using Variant = StashToolbarButtonStyle::Variant;

// The rows pin an order of precedence: disabled first, then pressed, then hovered, then resting.
// Secondary in light goes from 0.08 hovered to 0.12 pressed, while a disabled button that is both
// hovered and pressed gets 0.05. A new state or variant needs rows where several flags are set at
// once, since only those show which one wins.
TEST(StashToolbarButtonStyle, FillByVariantSchemeAndInteraction) {
    struct Case {
        Variant variant;
        ColorScheme scheme;
        bool enabled;
        bool hovered;
        bool pressed;
        Color::Resolved expected;
    };
    const auto red = [](ColorScheme scheme, double opacity) { return systemAt(Color::red(), scheme, opacity); };
    const Case cases[] = {
        {Variant::prominent, dark, true, false, true, bytes(217, 119, 6)},
        // Pressing a hovered button shows the pressed colour.
        {Variant::prominent, light, true, true, true, bytes(217, 119, 6)},
        {Variant::prominent, light, true, true, false, bytes(245, 158, 11, 0.9)},
        {Variant::prominent, dark, true, false, false, bytes(245, 158, 11)},
        // Disabled: plain amber whether hovered or pressed.
        {Variant::prominent, light, false, true, true, bytes(245, 158, 11)},
        {Variant::secondary, dark, true, false, true, bytes(255, 255, 255, 0.18)},
        {Variant::secondary, dark, true, true, false, bytes(255, 255, 255, 0.14)},
        {Variant::secondary, dark, true, false, false, bytes(255, 255, 255, 0.09)},
        {Variant::secondary, light, true, false, true, bytes(0, 0, 0, 0.12)},
        {Variant::secondary, light, true, true, false, bytes(0, 0, 0, 0.08)},
        {Variant::secondary, light, false, true, true, bytes(0, 0, 0, 0.05)},
        {Variant::destructive, dark, true, false, true, red(dark, 0.28)},
        {Variant::destructive, dark, true, true, false, red(dark, 0.21)},
        {Variant::destructive, dark, false, false, true, red(dark, 0.14)},
        {Variant::destructive, light, true, false, true, red(light, 0.2)},
        {Variant::destructive, light, true, true, false, red(light, 0.14)},
        {Variant::destructive, light, true, false, false, red(light, 0.1)},
    };
    for (const auto& testCase : cases) {
        const StashToolbarButtonStyle style{testCase.variant};
        // Resolved in the row's own scheme, because the destructive fill is a system colour and
        // its expected value was resolved in that scheme too.
        expectResolved(resolved(style.fill(testCase.scheme, testCase.enabled, testCase.hovered, testCase.pressed),
                                testCase.scheme),
                       testCase.expected,
                       "variant " + std::to_string(static_cast<int>(testCase.variant)) + " dark " +
                           std::to_string(testCase.scheme == dark) + " enabled " + std::to_string(testCase.enabled) +
                           " hovered " + std::to_string(testCase.hovered) + " pressed " +
                           std::to_string(testCase.pressed));
    }
}

TEST(StashToolbarButtonStyle, BorderForegroundAndOpacity) {
    const StashToolbarButtonStyle prominent{Variant::prominent};
    const StashToolbarButtonStyle secondary{Variant::secondary};
    const StashToolbarButtonStyle destructive{Variant::destructive};
    expectResolved(resolved(prominent.border(dark), dark), bytes(255, 255, 255, 0.16), "prominent dark");
    expectResolved(resolved(prominent.border(light)), bytes(255, 255, 255, 0.12), "prominent light");
    expectResolved(resolved(secondary.border(dark), dark), bytes(255, 255, 255, 0.14), "secondary dark");
    expectResolved(resolved(secondary.border(light)), bytes(0, 0, 0, 0.1), "secondary light");
    expectResolved(resolved(destructive.border(dark), dark), systemAt(Color::red(), dark, 0.3), "destructive dark");
    expectResolved(resolved(destructive.border(light)), systemAt(Color::red(), light, 0.24), "destructive light");

    // Foregrounds take no scheme and are compared unresolved, so the secondary label must be the
    // primary colour itself and not a fixed black or white.
    EXPECT_EQ(prominent.foreground(), Color::white());
    EXPECT_EQ(secondary.foreground(), Color::primary());
    EXPECT_EQ(destructive.foreground(), Color::red());

    // Disabled while hovered and pressed: the fill stays at full amber and the dimming is carried
    // only by the separate opacity, which whoever draws the button has to apply.
    const auto disabled = prominent.appearance(light, false, true, true);
    EXPECT_EQ(disabled.opacity, 0.5);
    EXPECT_EQ(disabled.fill, StashTheme::amber());
    EXPECT_EQ(prominent.appearance(light, true, false, false).opacity, 1);
}

} // namespace StashThemeTests
