/*
 * Works out the colours and opacity a button is drawn with from its variant, the colour scheme and
 * the enabled, hovered and pressed flags. The three flags are first reduced to one interaction,
 * which then picks a colour or an opacity inside the variant's branch. Nothing is remembered
 * between calls, so the answers hold only for the flags and scheme passed in.
 */
#include "Workspace/Stash/StashToolbarButtonStyle.hpp"

#include "Workspace/Stash/StashTheme.hpp"

namespace Workspace {

using SwiftUI::Color;
using SwiftUI::ColorScheme;

namespace {

enum class StashButtonInteraction { pressed, hovered, resting };

// Disabled is tested first, so a button disabled while pressed falls back to its resting fill and
// shows its state through opacity() alone. Enabled, hovered and pressed together give pressed.
StashButtonInteraction stashButtonInteraction(bool isEnabled, bool isHovered, bool isPressed) {
    if (!isEnabled) {
        return StashButtonInteraction::resting;
    }
    if (isPressed) {
        return StashButtonInteraction::pressed;
    }
    return isHovered ? StashButtonInteraction::hovered : StashButtonInteraction::resting;
}

// Opacities per interaction, in the order pressed, hovered, resting.
double stashButtonOpacity(StashButtonInteraction interaction, double pressed, double hovered, double resting) {
    switch (interaction) {
    case StashButtonInteraction::pressed:
        return pressed;
    case StashButtonInteraction::hovered:
        return hovered;
    case StashButtonInteraction::resting:
        break;
    }
    return resting;
}

} // namespace

Color StashToolbarButtonStyle::fill(ColorScheme scheme, bool isEnabled, bool isHovered, bool isPressed) const {
    const auto interaction = stashButtonInteraction(isEnabled, isHovered, isPressed);
    const bool dark = scheme == ColorScheme::dark;
    switch (variant) {
    case Variant::prominent:
        // The scheme plays no part in this fill; only the interaction does.
        switch (interaction) {
        case StashButtonInteraction::pressed:
            return StashTheme::deepAmber();
        case StashButtonInteraction::hovered:
            return StashTheme::withOpacity(StashTheme::amber(), 0.9);
        case StashButtonInteraction::resting:
            return StashTheme::amber();
        }
        break;
    case Variant::secondary:
        // White is laid on in the dark scheme and black in the light one. Hovered, for example,
        // gives white at 0.14 or black at 0.08.
        return dark ? StashTheme::withOpacity(Color::white(), stashButtonOpacity(interaction, 0.18, 0.14, 0.09))
                    : StashTheme::withOpacity(Color::black(), stashButtonOpacity(interaction, 0.12, 0.08, 0.05));
    case Variant::destructive:
        return StashTheme::withOpacity(Color::red(), dark ? stashButtonOpacity(interaction, 0.28, 0.21, 0.14)
                                                          : stashButtonOpacity(interaction, 0.2, 0.14, 0.1));
    }
    // Reached only if the variant or the interaction holds a value outside its enum, as each named
    // case returns above.
    return StashTheme::amber();
}

Color StashToolbarButtonStyle::border(ColorScheme scheme) const {
    const bool dark = scheme == ColorScheme::dark;
    switch (variant) {
    case Variant::prominent:
        return StashTheme::withOpacity(Color::white(), dark ? 0.16 : 0.12);
    case Variant::secondary:
        return dark ? StashTheme::withOpacity(Color::white(), 0.14) : StashTheme::withOpacity(Color::black(), 0.1);
    // Leaves the switch to share the final return, which also answers for a value outside the
    // enum.
    case Variant::destructive:
        break;
    }
    return StashTheme::withOpacity(Color::red(), dark ? 0.3 : 0.24);
}

Color StashToolbarButtonStyle::foreground() const {
    switch (variant) {
    case Variant::prominent:
        return Color::white();
    case Variant::secondary:
        return Color::primary();
    case Variant::destructive:
        break;
    }
    return Color::red();
}

StashToolbarButtonStyle::Appearance StashToolbarButtonStyle::appearance(ColorScheme scheme, bool isEnabled,
                                                                        bool isHovered, bool isPressed) const {
    // The order must follow the fields of Appearance. The first three are all colours, so swapping
    // two of them would still compile.
    return {foreground(), fill(scheme, isEnabled, isHovered, isPressed), border(scheme), opacity(isEnabled)};
}

} // namespace Workspace
