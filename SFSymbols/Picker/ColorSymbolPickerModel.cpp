/*
 * Builds what the picker shows: its symbol settings, a duplicate-free swatch list and the
 * categories taken from the loader's catalogue. appear() publishes the swatches and then starts
 * the loader; the category strip is read from the loader's state on each call, so no second copy
 * has to be kept in step.
 */
#include "SFSymbols/Picker/ColorSymbolPickerModel.hpp"

#include <algorithm>

namespace SFSymbols {

SymbolPickerSettings ColorSymbolPickerModel::pickerSettings(SymbolPickerSettings inherited) {
    inherited.symbolPickerRenderingMode = SwiftUI::SymbolRenderingMode::hierarchical;
    inherited.symbolColorsSetting = SymbolColorsSetting{SwiftUI::Color::primary(), SwiftUI::Color::blue(),
                                                        SwiftUI::Color::gray()};
    return inherited;
}

std::vector<SwiftUI::Color> ColorSymbolPickerModel::swatchColors(const std::vector<SwiftUI::Color>& candidateColors) {
    std::vector<SwiftUI::Color> combined = candidateColors;
    for (const auto& system : {SwiftUI::Color::red(), SwiftUI::Color::orange(), SwiftUI::Color::yellow(),
                               SwiftUI::Color::green(), SwiftUI::Color::mint(), SwiftUI::Color::teal(),
                               SwiftUI::Color::cyan(), SwiftUI::Color::blue(), SwiftUI::Color::indigo(),
                               SwiftUI::Color::purple(), SwiftUI::Color::pink(), SwiftUI::Color::brown(),
                               SwiftUI::Color::gray()}) {
        combined.push_back(system);
    }
    // The search needs nothing but equality of colours. Candidates {blue, X} give blue, X, red,
    // orange and so on, and the system blue is skipped when its turn comes.
    std::vector<SwiftUI::Color> kept;
    for (const auto& color : combined) {
        if (std::find(kept.begin(), kept.end(), color) == kept.end()) {
            kept.push_back(color);
        }
    }
    return kept;
}

ColorSymbolPickerModel::ColorSymbolPickerModel(std::vector<SwiftUI::Color> candidateColors,
                                               std::shared_ptr<SFSymbolsLoaderModel> loader)
    : candidateColors_(std::move(candidateColors)), loader_(loader ? std::move(loader) : SFSymbolsLoaderModel::make()) {}

std::vector<SFSymbolCategory> ColorSymbolPickerModel::stripCategories() const {
    // Empty until a catalogue has arrived. A later failed load leaves the earlier catalogue in the
    // loader, so this can be non-empty while showsCategoryStrip() is false.
    const auto& catalog = loader_->symbols();
    return catalog ? SFSymbolCategory::pickerCategories(catalog->categories) : std::vector<SFSymbolCategory>{};
}

void ColorSymbolPickerModel::appear() {
    // The swatches do not depend on the loader, so they are set first and stay whatever the load
    // gives.
    allColors_.set(swatchColors(candidateColors_));
    loader_->appear();
}

} // namespace SFSymbols
