#include "Workspace/Stash/StashTheme.hpp"

namespace Workspace::StashTheme {

namespace {

Color stashThemeColor(int red, int green, int blue, double opacity = 1) {
    return Color(Color::RGBColorSpace::sRGB, red / 255.0, green / 255.0, blue / 255.0, opacity);
}

// The accent of each scheme at an opacity, without going through an application-kit colour.
Color stashThemeAccentAt(ColorScheme scheme, double opacity) {
    return scheme == ColorScheme::dark ? stashThemeColor(251, 191, 36, opacity)
                                       : stashThemeColor(245, 158, 11, opacity);
}

} // namespace

const Color& amber() {
    static const Color color = stashThemeColor(245, 158, 11);
    return color;
}

const Color& brightAmber() {
    static const Color color = stashThemeColor(251, 191, 36);
    return color;
}

const Color& deepAmber() {
    static const Color color = stashThemeColor(217, 119, 6);
    return color;
}

const Color& ink() {
    static const Color color = stashThemeColor(28, 25, 23);
    return color;
}

Color accentFill(ColorScheme scheme, bool emphasized) { return stashThemeAccentAt(scheme, emphasized ? 0.22 : 0.14); }

Color accentStroke(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? stashThemeColor(251, 191, 36, 0.4) : stashThemeColor(217, 119, 6, 0.45);
}

Color headerFill(ColorScheme scheme) { return stashThemeAccentAt(scheme, scheme == ColorScheme::dark ? 0.14 : 0.12); }

Color accent(ColorScheme scheme) { return scheme == ColorScheme::dark ? brightAmber() : amber(); }

Color notePreviewFill(ColorScheme scheme) { return stashThemeAccentAt(scheme, 0.1); }

Color badgeSymbolColor(ColorScheme scheme) { return scheme == ColorScheme::dark ? ink() : Color::white(); }

const StrokeStyle& dashedBorderStyle() {
    static const StrokeStyle style{1, StrokeStyle::LineCap::butt, StrokeStyle::LineJoin::miter, 10, {4, 3}, 0};
    return style;
}

Color withOpacity(const Color& color, double opacity) {
    const NSColor base = color.nsColor();
    return Color(base.colorWithAlphaComponent(base.alphaComponent() * opacity));
}

} // namespace Workspace::StashTheme
