#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "SFSymbols/Catalog/SFSymbols.hpp"
#include "SFSymbols/Models/SFSymbol.hpp"
#include "SFSymbols/Picker/SFSymbolsGridLayout.hpp"
#include "SFSymbols/Picker/SymbolSelection.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SFSymbols {

// The state and decisions of the scrolling symbol area both pickers embed: which list it shows, when it shows the
// "No Symbols" placeholder, where it scrolls after a new list, and the haptic tick when the selection changes. The
// list comes from a search on the global pool that each trigger starts (cancelling the one before); its result is
// kept only while the text, filter and symbols it was made for are still the grid's.
//
// A query that extends the query of the last kept result is searched among that result's hits only, keeping
// their positions in the catalogue, so narrowing gives exactly what a full search gives. Main actor only.
class SFSymbolPickerGridModel : public std::enable_shared_from_this<SFSymbolPickerGridModel> {
public:
    using Configuration = SFSymbolsGridLayout;
    static constexpr const char* topAnchorID = "top";

    // Where to scroll after a new list: the selected symbol centred, or the top strip at the top.
    struct ScrollTarget {
        enum class Kind { centerSymbol, top };
        Kind kind = Kind::top;
        std::string id = topAnchorID;
        friend bool operator==(const ScrollTarget&, const ScrollTarget&) = default;
    };

    static std::shared_ptr<SFSymbolPickerGridModel> make(SymbolSelection selection, std::vector<SFSymbol> symbols,
                                                         SFSymbolCategoryFilter categoryFilter, std::string searchText,
                                                         std::optional<SwiftUI::Color> selectedBackgroundColor,
                                                         Configuration configuration);

    // Observable: the list shown.
    const std::vector<SFSymbol>& currentSymbols() const { return currentSymbols_.get(); }
    bool showsPlaceholder() const;
    // "No Symbols", the symbol "magnifyingglass", and "No results found for ”<text as typed>”".
    static std::string placeholderTitle();
    static constexpr const char* placeholderSymbolName = "magnifyingglass";
    std::string placeholderDescription() const;

    const std::string& searchText() const { return searchText_; }
    const SFSymbolCategoryFilter& categoryFilter() const { return categoryFilter_; }
    const std::vector<SFSymbol>& symbols() const { return *symbols_; }
    const std::optional<SwiftUI::Color>& selectedBackgroundColor() const { return selectedBackgroundColor_; }
    const Configuration& configuration() const { return configuration_; }
    bool didPerformInitialScroll() const { return didPerformInitialScroll_; }
    bool isSearching() const { return searchTask_ && !searchTask_->isFinished(); }
    // The search started last, for a host that must wait for it (tests).
    const std::optional<Concurrency::TaskHandle<void>>& searchTask() const { return searchTask_; }

    // The view's life and its inputs; each starts a search once applied.
    void appear();
    void disappear();
    void setSearchText(std::string searchText);
    void setCategoryFilter(SFSymbolCategoryFilter categoryFilter);
    void setSymbols(std::vector<SFSymbol> symbols);
    void setSelectedBackgroundColor(std::optional<SwiftUI::Color> color) { selectedBackgroundColor_ = std::move(color); }

    // The selection: read through the binding; a click on a tile writes its name (also when already chosen).
    std::optional<std::string> selection() const { return selection_.get(); }
    void selectSymbol(const std::string& name);
    // Tells the model the binding may have changed from elsewhere: a change asks for the selection feedback.
    void selectionMayHaveChanged();

    // Where the scroll view is sent; the view installs it.
    std::function<void(const ScrollTarget&)> onScroll;

private:
    struct KeptResult {
        std::string normalizedText;
        SFSymbolCategoryFilter categoryFilter;
        std::uint64_t symbolsGeneration = 0;
        std::shared_ptr<const std::vector<SFSymbols::SearchResult>> hits;
    };
    struct SearchJob;
    struct SearchOutcome {
        std::vector<SFSymbol> symbols;
        // The ranked hits a query produced, to narrow later queries over.
        std::shared_ptr<const std::vector<SFSymbols::SearchResult>> hits;
    };

    SFSymbolPickerGridModel(SymbolSelection selection, std::vector<SFSymbol> symbols, SFSymbolCategoryFilter filter,
                            std::string searchText, std::optional<SwiftUI::Color> selectedBackgroundColor,
                            Configuration configuration);

    void runSearch();
    static SearchOutcome perform(const SearchJob& job);
    void finishSearch(const SearchJob& job, SearchOutcome outcome);
    // Shows `list`; scrolls when it differs from the list shown and the grid (not the placeholder) shows it.
    void show(std::vector<SFSymbol> list);
    void scrollAfterUpdate(const std::vector<SFSymbol>& list);

    SymbolSelection selection_;
    std::shared_ptr<const std::vector<SFSymbol>> symbols_;
    std::uint64_t symbolsGeneration_ = 0;
    SFSymbolCategoryFilter categoryFilter_;
    std::string searchText_;
    std::optional<SwiftUI::Color> selectedBackgroundColor_;
    Configuration configuration_;

    Observation::ObservationRegistrar registrar_;
    Observation::Observed<std::vector<SFSymbol>> currentSymbols_{registrar_, {}};
    std::optional<Concurrency::TaskHandle<void>> searchTask_;
    bool didPerformInitialScroll_ = false;
    bool onScreen_ = false;
    std::optional<KeptResult> kept_;
    std::optional<std::string> lastSelection_;
};

} // namespace SFSymbols
