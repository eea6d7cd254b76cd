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

// The keys the eight appearance settings are kept under in the view tree: each names its value type and its
// default, the value a view reads when nothing above it sets one.
struct SymbolPickerRenderingModeEnvironmentKey {
    using Value = SwiftUI::SymbolRenderingMode;
    static constexpr const char* name = "SymbolPickerRenderingModeEnvironmentKey";
    static Value defaultValue() { return SwiftUI::SymbolRenderingMode::monochrome; }
};
struct SymbolColorsSettingEnvironmentKey {
    using Value = SymbolColorsSetting;
    static constexpr const char* name = "SymbolColorsSettingEnvironmentKey";
    static Value defaultValue() { return SymbolColorsSetting::defaultValue(); }
};
struct SymbolColorRenderingModeSettingEnvironmentKey {
    using Value = SymbolColorRenderingModeSetting;
    static constexpr const char* name = "SymbolColorRenderingModeSettingEnvironmentKey";
    static Value defaultValue() { return SymbolColorRenderingModeSetting::flat; }
};
struct SymbolPickerVariableValueEnvironmentKey {
    using Value = double;
    static constexpr const char* name = "SymbolPickerVariableValueEnvironmentKey";
    static Value defaultValue() { return 1.0; }
};
struct SymbolPickerVariableValueModeEnvironmentKey {
    using Value = SymbolVariableValueModeSetting;
    static constexpr const char* name = "SymbolPickerVariableValueModeEnvironmentKey";
    static Value defaultValue() { return SymbolVariableValueModeSetting::color; }
};
struct SymbolPickerPreviewUsesRenderingModeEnvironmentKey {
    using Value = bool;
    static constexpr const char* name = "SymbolPickerPreviewUsesRenderingModeEnvironmentKey";
    static Value defaultValue() { return false; }
};
struct SymbolPickerPreviewUsesVariableValueEnvironmentKey {
    using Value = bool;
    static constexpr const char* name = "SymbolPickerPreviewUsesVariableValueEnvironmentKey";
    static Value defaultValue() { return false; }
};
struct SymbolBackgroundSettingEnvironmentKey {
    using Value = SymbolBackgroundSetting;
    static constexpr const char* name = "SymbolBackgroundSettingEnvironmentKey";
    static Value defaultValue() { return SymbolBackgroundSetting::defaultBackground; }
};

// The eight settings as one view reads them (`symbolPickerSettings(view)` in the views), with their defaults.
struct SymbolPickerSettings {
    SwiftUI::SymbolRenderingMode symbolPickerRenderingMode = SymbolPickerRenderingModeEnvironmentKey::defaultValue();
    SymbolColorsSetting symbolColorsSetting = SymbolColorsSettingEnvironmentKey::defaultValue();
    SymbolColorRenderingModeSetting symbolColorRenderingModeSetting =
        SymbolColorRenderingModeSettingEnvironmentKey::defaultValue();
    double symbolPickerVariableValue = SymbolPickerVariableValueEnvironmentKey::defaultValue();
    SymbolVariableValueModeSetting symbolPickerVariableValueMode =
        SymbolPickerVariableValueModeEnvironmentKey::defaultValue();
    bool symbolPickerPreviewUsesRenderingMode = SymbolPickerPreviewUsesRenderingModeEnvironmentKey::defaultValue();
    bool symbolPickerPreviewUsesVariableValue = SymbolPickerPreviewUsesVariableValueEnvironmentKey::defaultValue();
    SymbolBackgroundSetting symbolBackgroundSetting = SymbolBackgroundSettingEnvironmentKey::defaultValue();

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
