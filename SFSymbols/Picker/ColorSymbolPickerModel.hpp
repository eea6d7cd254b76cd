#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "SFSymbols/Models/SFSymbol.hpp"
#include "SFSymbols/Picker/SFSymbolsLoaderModel.hpp"
#include "SFSymbols/Picker/SymbolPickerSettings.hpp"

#include <memory>
#include <string>
#include <vector>

namespace SFSymbols {

// The state of the colour symbol picker while it is presented: its swatches, its search text and category, and the
// catalogue as the loader gets it. A failed load shows the loader's failure panel in the symbol area (swatches stay
// usable); each presentation is a new model and loads again. Main actor only.
class ColorSymbolPickerModel {
public:
    // The picker's own settings for everything it contains: hierarchical symbols in the primary content colour, blue
    // and gray.
    static SymbolPickerSettings pickerSettings(SymbolPickerSettings inherited = {});
    // The swatches: the candidates, then the thirteen system colours, each colour once at its first place.
    static std::vector<SwiftUI::Color> swatchColors(const std::vector<SwiftUI::Color>& candidateColors);

    explicit ColorSymbolPickerModel(std::vector<SwiftUI::Color> candidateColors,
                                    std::shared_ptr<SFSymbolsLoaderModel> loader = nullptr);

    const std::vector<SwiftUI::Color>& allColors() const { return allColors_.get(); }
    const std::shared_ptr<SFSymbolsLoaderModel>& loader() const { return loader_; }
    // The category strip shows only once the catalogue is there (also during a search).
    bool showsCategoryStrip() const { return loader_->phase() == SFSymbolsLoaderModel::Phase::loaded; }
    // The strip's categories: the catalogue's, in the pickers' order.
    std::vector<SFSymbolCategory> stripCategories() const;

    std::string searchText;
    SFSymbolCategoryFilter categoryFilter = SFSymbolCategoryFilter::all();

    // Fills the swatches at once, then loads the catalogue.
    void appear();
    void disappear() { loader_->disappear(); }

    // A swatch shows the check mark when the chosen colour equals it.
    static bool isSwatchChecked(const SwiftUI::Color& swatch, const std::optional<SwiftUI::Color>& selectedColor) {
        return selectedColor && *selectedColor == swatch;
    }

private:
    std::vector<SwiftUI::Color> candidateColors_;
    std::shared_ptr<SFSymbolsLoaderModel> loader_;
    Observation::ObservationRegistrar registrar_;
    Observation::Observed<std::vector<SwiftUI::Color>> allColors_{registrar_, {}};
};

} // namespace SFSymbols
