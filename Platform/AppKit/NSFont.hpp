#pragma once

// A font as the views that take one read it: the system font at a point size.
struct NSFont {
    // The size of the menu font, which menus are drawn in until they are given another.
    static constexpr double menuFontSize = 13;

    double pointSize = menuFontSize;

    static NSFont systemFontOfSize(double size) { return NSFont{size}; }
    // Zero or less: the standard size.
    static NSFont menuFontOfSize(double size) { return NSFont{size > 0 ? size : menuFontSize}; }

    bool operator==(const NSFont&) const = default;
};
