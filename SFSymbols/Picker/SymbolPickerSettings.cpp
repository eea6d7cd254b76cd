/*
 * Turns the picker's settings into image modifiers, titles and colour schemes. tileSymbolImage()
 * and previewSymbolImage() build in the same order: the named image, its variable value mode, then
 * the rendering mode and colours from SFSymbolStyleViewModifier::apply(). The tile takes all these
 * steps, while the preview takes the variable value and the styling only if their flags are set.
 * Two of the modes also depend on the system version, and on older systems the image passes on
 * without them.
 */
#include "SFSymbols/Picker/SymbolPickerSettings.hpp"

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "SFSymbols/Models/SFSymbol.hpp"

namespace SFSymbols {
namespace {

// The one version test for both the colour rendering mode and the variable value mode, so the two
// switch on together at 26.0.0.
bool systemDrawsSymbolModes() {
    return Foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0});
}

} // namespace

SymbolColorsSetting SymbolColorsSetting::defaultValue() {
    return SymbolColorsSetting{SwiftUI::Color::primary(), SwiftUI::Color::blue(), SwiftUI::Color::secondary()};
}

std::size_t SymbolColorsSetting::hashValue() const {
    std::size_t seed = 0;
    hashCombine(seed, primaryColor.hashValue());
    for (const auto* color : {&secondaryColor, &tertiaryColor}) {
        // The presence flag keeps the two optional places apart: a colour X as secondary only
        // feeds 1, X, 0, while X as tertiary only feeds 0, 1, X.
        hashCombine(seed, color->has_value() ? 1 : 0);
        if (*color) {
            hashCombine(seed, (*color)->hashValue());
        }
    }
    return seed;
}

std::string symbolBackgroundTitle(SymbolBackgroundSetting setting) {
    // The starting value also covers a setting outside the enumerators, so the lookup has a key in
    // every case.
    const char* key = "Default";
    switch (setting) {
    case SymbolBackgroundSetting::defaultBackground:
        key = "Default";
        break;
    case SymbolBackgroundSetting::light:
        key = "Light";
        break;
    case SymbolBackgroundSetting::dark:
        key = "Dark";
        break;
    }
    return Foundation::Bundle::main().localizedString(key);
}

SwiftUI::Image SFSymbolStyleViewModifier::apply(SwiftUI::Image image, const SymbolPickerSettings& settings) {
    image = image.symbolRenderingMode(settings.symbolPickerRenderingMode);
    if (systemDrawsSymbolModes()) {
        image = image.symbolColorRenderingMode(
            settings.symbolColorRenderingModeSetting == SymbolColorRenderingModeSetting::gradient
                ? SwiftUI::SymbolColorRenderingMode::gradient
                : SwiftUI::SymbolColorRenderingMode::flat);
    }
    const auto& colors = settings.symbolColorsSetting;
    // Room for all three at once: growing the vector made the optimiser warn of a write past its end.
    std::vector<SwiftUI::Color> styles;
    styles.reserve(3);
    styles.push_back(colors.primaryColor);
    // Styles count by position, so the tertiary colour is used only behind a secondary one; alone
    // it would land in second place. Primary and tertiary without a secondary give one style.
    if (colors.secondaryColor) {
        styles.push_back(*colors.secondaryColor);
        if (colors.tertiaryColor) {
            styles.push_back(*colors.tertiaryColor);
        }
    }
    return image.foregroundStyle(std::move(styles));
}

SwiftUI::Image applyingVariableValueMode(SwiftUI::Image image, SymbolVariableValueModeSetting mode) {
    // On older systems the mode is ignored, but a variable value already given to the image stays.
    if (!systemDrawsSymbolModes()) {
        return image;
    }
    return image.symbolVariableValueMode(mode == SymbolVariableValueModeSetting::draw
                                             ? SwiftUI::SymbolVariableValueMode::draw
                                             : SwiftUI::SymbolVariableValueMode::color);
}

SwiftUI::Image tileSymbolImage(const std::string& systemName, const SymbolPickerSettings& settings) {
    // Resizable, so the tile's frame can set the symbol's size; the preview image is not made
    // resizable here.
    auto image = SwiftUI::Image::systemName(systemName, settings.symbolPickerVariableValue).resizable();
    image = applyingVariableValueMode(std::move(image), settings.symbolPickerVariableValueMode);
    return SFSymbolStyleViewModifier::apply(std::move(image), settings);
}

SwiftUI::Image previewSymbolImage(const std::string& systemName, const SymbolPickerSettings& settings,
                                  const SwiftUI::Color& tint) {
    // Without the flag the image is made with no variable value at all, so the mode has nothing to
    // act on and is left out too.
    auto image = settings.symbolPickerPreviewUsesVariableValue
                     ? applyingVariableValueMode(SwiftUI::Image::systemName(systemName, settings.symbolPickerVariableValue),
                                                 settings.symbolPickerVariableValueMode)
                     : SwiftUI::Image::systemName(systemName);
    if (settings.symbolPickerPreviewUsesRenderingMode) {
        return SFSymbolStyleViewModifier::apply(std::move(image), settings);
    }
    // The tint replaces the whole set of settings colours, and the rendering mode stays as the
    // image has it.
    return image.foregroundStyle({tint});
}

SwiftUI::ColorScheme tileColorScheme(SymbolBackgroundSetting setting, SwiftUI::ColorScheme inherited) {
    switch (setting) {
    case SymbolBackgroundSetting::light:
        return SwiftUI::ColorScheme::light;
    case SymbolBackgroundSetting::dark:
        return SwiftUI::ColorScheme::dark;
    case SymbolBackgroundSetting::defaultBackground:
        // The default setting leaves the switch and takes the surrounding scheme, so such tiles
        // follow the inherited light or dark appearance.
        break;
    }
    return inherited;
}

} // namespace SFSymbols
