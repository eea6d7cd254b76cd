#pragma once

#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

namespace Workspace {

// The compact capsule-like style of the stashed page's toolbar actions: what a button wears for its variant,
// colour scheme, enabled state, hover and press. The widget that draws it asks these.
struct StashToolbarButtonStyle {
    enum class Variant { prominent, secondary, destructive };

    struct Appearance {
        SwiftUI::Color foreground;
        SwiftUI::Color fill;
        SwiftUI::Color border;
        double opacity;
    };

    static constexpr double fontSize = 12;
    static constexpr double horizontalPadding = 9;
    static constexpr double height = 22;
    static constexpr double cornerRadius = 6;
    static constexpr double borderWidth = 1;

    Variant variant = Variant::prominent;

    // Pressed wins over hovered, and neither counts while disabled.
    SwiftUI::Color fill(SwiftUI::ColorScheme scheme, bool isEnabled, bool isHovered, bool isPressed) const;
    SwiftUI::Color border(SwiftUI::ColorScheme scheme) const;
    SwiftUI::Color foreground() const;
    static double opacity(bool isEnabled) { return isEnabled ? 1 : 0.5; }

    Appearance appearance(SwiftUI::ColorScheme scheme, bool isEnabled, bool isHovered, bool isPressed) const;
};

} // namespace Workspace
