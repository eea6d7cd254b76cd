#pragma once

namespace SwiftUI {

enum class ColorScheme { light, dark };

// What a view's surroundings say about how to draw it. A default-made one is the light scheme.
struct EnvironmentValues {
    ColorScheme colorScheme = ColorScheme::light;
    // The system's setting to reduce motion (NSWorkspace's, a setting of the simulated Mac).
    bool accessibilityReduceMotion = false;

    friend bool operator==(const EnvironmentValues&, const EnvironmentValues&) = default;
};

} // namespace SwiftUI
