#pragma once

#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Platform/SwiftUI/Image.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace SFSymbols {

enum class SymbolColorRenderingModeSetting { flat, gradient };
enum class SymbolVariableValueModeSetting { color, draw };
// `default` keeps the inherited colour scheme; `light` and `dark` force theirs on the whole tile.
enum class SymbolBackgroundSetting { defaultBackground, light, dark };

inline constexpr std::array<SymbolBackgroundSetting, 3> allSymbolBackgroundSettings{
    SymbolBackgroundSetting::defaultBackground, SymbolBackgroundSetting::light, SymbolBackgroundSetting::dark};

struct SymbolColorsSetting {
    SwiftUI::Color primaryColor;
    std::optional<SwiftUI::Color> secondaryColor;
    std::optional<SwiftUI::Color> tertiaryColor;

    // The primary content colour, blue, and the secondary content colour.
    static SymbolColorsSetting defaultValue();

    friend bool operator==(const SymbolColorsSetting&, const SymbolColorsSetting&) = default;
    std::size_t hashValue() const;
};

// The eight appearance settings a host passes down to the pickers below it, with their defaults.
struct SymbolPickerSettings {
    SwiftUI::SymbolRenderingMode symbolPickerRenderingMode = SwiftUI::SymbolRenderingMode::monochrome;
    SymbolColorsSetting symbolColorsSetting = SymbolColorsSetting::defaultValue();
    SymbolColorRenderingModeSetting symbolColorRenderingModeSetting = SymbolColorRenderingModeSetting::flat;
    double symbolPickerVariableValue = 1.0;
    SymbolVariableValueModeSetting symbolPickerVariableValueMode = SymbolVariableValueModeSetting::color;
    bool symbolPickerPreviewUsesRenderingMode = false;
    bool symbolPickerPreviewUsesVariableValue = false;
    SymbolBackgroundSetting symbolBackgroundSetting = SymbolBackgroundSetting::defaultBackground;

    friend bool operator==(const SymbolPickerSettings&, const SymbolPickerSettings&) = default;
};

// The menu texts of the background choice, in case order: "Default", "Light", "Dark".
std::string symbolBackgroundTitle(SymbolBackgroundSetting setting);

// The symbol's look from three of the settings: the rendering mode; on macOS 26 and later the colour rendering mode
// (gradient or flat; earlier systems leave it); the colours as one, two or three styles (a tertiary colour without a
// secondary one is dropped).
struct SFSymbolStyleViewModifier {
    static SwiftUI::Image apply(SwiftUI::Image image, const SymbolPickerSettings& settings);
};

// On macOS 26 and later the variable value is drawn (`draw`) or coloured (`color`); earlier systems leave the image.
SwiftUI::Image applyingVariableValueMode(SwiftUI::Image image, SymbolVariableValueModeSetting mode);

// The symbol a tile shows: at the variable value, through the variable-value mode, styled.
SwiftUI::Image tileSymbolImage(const std::string& systemName, const SymbolPickerSettings& settings);
// The preview of the chosen symbol: styled only when the preview uses the rendering mode (the tint colour
// otherwise), with the variable value only when it uses that.
SwiftUI::Image previewSymbolImage(const std::string& systemName, const SymbolPickerSettings& settings,
                                  const SwiftUI::Color& tint);

// The colour scheme a tile draws in: forced by a light or dark background, else the one it sits in.
SwiftUI::ColorScheme tileColorScheme(SymbolBackgroundSetting setting, SwiftUI::ColorScheme inherited);

} // namespace SFSymbols
