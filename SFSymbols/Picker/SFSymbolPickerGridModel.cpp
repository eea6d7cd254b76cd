/*
 * Runs symbol searches off the main actor and decides what the grid shows and where it scrolls.
 * appear() and each changed text, filter or symbol list end in runSearch(), which cancels the
 * running task and spawns a new one with a SearchJob snapshot. perform() works on that snapshot
 * alone, and finishSearch() compares it with the model's present inputs before show() publishes
 * the list. The hits of a query stay in kept_ so that a longer query can start from them. While
 * off screen, the setters just record their values.
 */
#include "SFSymbols/Picker/SFSymbolPickerGridModel.hpp"

#include "Platform/AppKit/NSHapticFeedbackManager.hpp"
#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Bundle/Bundle.hpp"

namespace SFSymbols {

// What one search works on, fixed when it starts.
struct SFSymbolPickerGridModel::SearchJob {
    std::string searchText;
    SFSymbolCategoryFilter categoryFilter;
    // Stands for the identity of the symbol list, so finishSearch() can tell an outdated job
    // without comparing whole lists.
    std::uint64_t symbolsGeneration = 0;
    // Shared ownership keeps this list alive for the background search even if setSymbols()
    // replaces the model's list meanwhile.
    std::shared_ptr<const std::vector<SFSymbol>> symbols;
    // Set when the query narrows the kept result: the search runs over its hits.
    std::shared_ptr<const std::vector<SFSymbols::SearchResult>> narrowedHits;
};

std::shared_ptr<SFSymbolPickerGridModel>
SFSymbolPickerGridModel::make(SymbolSelection selection, std::vector<SFSymbol> symbols,
                              SFSymbolCategoryFilter categoryFilter, std::string searchText,
                              std::optional<SwiftUI::Color> selectedBackgroundColor, Configuration configuration) {
    // The constructor is private, which rules out std::make_shared. The model must be owned by a
    // shared_ptr because runSearch() calls weak_from_this().
    return std::shared_ptr<SFSymbolPickerGridModel>(
        new SFSymbolPickerGridModel(std::move(selection), std::move(symbols), std::move(categoryFilter),
                                    std::move(searchText), std::move(selectedBackgroundColor), configuration));
}

// lastSelection_ is read from selection_, which is declared earlier and so already initialised.
// Starting with the present selection means that the first selectionMayHaveChanged() gives no
// haptic tick unless something really changed.
SFSymbolPickerGridModel::SFSymbolPickerGridModel(SymbolSelection selection, std::vector<SFSymbol> symbols,
                                                 SFSymbolCategoryFilter filter, std::string searchText,
                                                 std::optional<SwiftUI::Color> selectedBackgroundColor,
                                                 Configuration configuration)
    : selection_(std::move(selection)),
      symbols_(std::make_shared<const std::vector<SFSymbol>>(std::move(symbols))),
      categoryFilter_(std::move(filter)), searchText_(std::move(searchText)),
      selectedBackgroundColor_(std::move(selectedBackgroundColor)), configuration_(configuration),
      lastSelection_(selection_.get ? selection_.get() : std::nullopt) {}

// MARK: - Content

bool SFSymbolPickerGridModel::showsPlaceholder() const {
    // An empty list alone is not enough: with text that does not count as a query, the empty grid
    // is shown instead.
    return SFSymbols::isSearchQuery(searchText_) && currentSymbols().empty();
}

std::string SFSymbolPickerGridModel::placeholderTitle() {
    return Foundation::Bundle::main().localizedString("No Symbols");
}

std::string SFSymbolPickerGridModel::placeholderDescription() const {
    auto format = Foundation::Bundle::main().localizedString("No results found for \u201D%@\u201D");
    auto at = format.find("%@");
    // A localised format without the marker is returned whole; otherwise the two characters of the
    // first marker give way to the text as typed.
    if (at == std::string::npos) {
        return format;
    }
    return format.replace(at, 2, searchText_);
}

// MARK: - Triggers

void SFSymbolPickerGridModel::appear() {
    onScreen_ = true;
    // The scroll view comes on screen with the list it still holds from an earlier showing.
    if (!showsPlaceholder()) {
        // This cannot be left to the search: if it finds the same list again, show() returns early
        // and does not scroll.
        scrollAfterUpdate(currentSymbols());
    }
    runSearch();
}

void SFSymbolPickerGridModel::disappear() {
    onScreen_ = false;
    if (searchTask_) {
        searchTask_->cancel();
        searchTask_.reset();
    }
}

void SFSymbolPickerGridModel::setSearchText(std::string searchText) {
    if (searchText == searchText_) {
        return;
    }
    // Must be read before searchText_ changes, because showsPlaceholder() depends on that text.
    bool gridWasShown = !showsPlaceholder();
    searchText_ = std::move(searchText);
    // An emptied text can bring the grid back at once, with the list it still holds.
    if (onScreen_ && !gridWasShown && !showsPlaceholder()) {
        scrollAfterUpdate(currentSymbols());
    }
    runSearch();
}

void SFSymbolPickerGridModel::setCategoryFilter(SFSymbolCategoryFilter categoryFilter) {
    if (categoryFilter == categoryFilter_) {
        return;
    }
    categoryFilter_ = std::move(categoryFilter);
    runSearch();
}

void SFSymbolPickerGridModel::setSymbols(std::vector<SFSymbol> symbols) {
    // Equal contents keep the kept hits and leave a running search alone.
    if (symbols == *symbols_) {
        return;
    }
    symbols_ = std::make_shared<const std::vector<SFSymbol>>(std::move(symbols));
    // The new number makes finishSearch() drop any result still under way for the old list; the
    // kept hits belong to that list too and go with it.
    ++symbolsGeneration_;
    kept_.reset();
    runSearch();
}

// MARK: - Searching

void SFSymbolPickerGridModel::runSearch() {
    if (searchTask_) {
        searchTask_->cancel();
    }
    // Off screen, no search is started; appear() runs one later with whatever inputs have been
    // recorded by then.
    if (!onScreen_) {
        searchTask_.reset();
        return;
    }
    SearchJob job{searchText_, categoryFilter_, symbolsGeneration_, symbols_, nullptr};
    auto normalized = SFSymbols::normalizedSearchText(searchText_);
    // Narrowing needs the same filter, the same symbol list and a kept text that is a prefix of
    // the new one. With "cir" kept, "circle" searches the kept hits, while "ci" or "square"
    // searches the full list.
    if (kept_ && kept_->categoryFilter == categoryFilter_ && kept_->symbolsGeneration == symbolsGeneration_ &&
        !normalized.empty() && normalized.compare(0, kept_->normalizedText.size(), kept_->normalizedText) == 0) {
        job.narrowedHits = kept_->hits;
    }
    // A weak reference lets the model go away while its search is still running.
    std::weak_ptr<SFSymbolPickerGridModel> weak = weak_from_this();
    searchTask_ = Concurrency::spawn(Concurrency::GlobalExecutor::shared(),
                                     [weak, job = std::move(job)]() -> Concurrency::Task<void> {
                                         // Cancelled before it began, so the search itself is
                                         // spared.
                                         if (Concurrency::isCancelled()) {
                                             co_return;
                                         }
                                         auto outcome = perform(job);
                                         if (Concurrency::isCancelled()) {
                                             co_return;
                                         }
                                         // The model's state belongs to the main actor, so the hop
                                         // comes before the weak reference is locked. Inputs may
                                         // change during the hop, which is why finishSearch()
                                         // checks them again.
                                         co_await Concurrency::MainActor::hop();
                                         if (auto self = weak.lock()) {
                                             self->finishSearch(job, std::move(outcome));
                                         }
                                     });
}

// Static, so it cannot reach the model: it runs on the global pool and reads just the job and the
// lists the job shares.
SFSymbolPickerGridModel::SearchOutcome SFSymbolPickerGridModel::perform(const SearchJob& job) {
    SearchOutcome outcome;
    // Text that is no query leaves outcome.hits null, which tells finishSearch() not to replace
    // the kept result.
    if (!SFSymbols::isSearchQuery(job.searchText)) {
        outcome.symbols = SFSymbols::search(job.searchText, job.categoryFilter, *job.symbols);
        return outcome;
    }
    auto hits = job.narrowedHits ? SFSymbols::narrowedResults(job.searchText, *job.narrowedHits)
                                 : SFSymbols::searchResults(job.searchText, job.categoryFilter, *job.symbols);
    outcome.symbols.reserve(hits.size());
    // The symbols are copied out in hit order before the hits themselves are moved into shared
    // storage.
    for (const auto& hit : hits) {
        outcome.symbols.push_back(hit.symbol);
    }
    outcome.hits = std::make_shared<const std::vector<SFSymbols::SearchResult>>(std::move(hits));
    return outcome;
}

void SFSymbolPickerGridModel::finishSearch(const SearchJob& job, SearchOutcome outcome) {
    // A result for another text, filter or list of symbols is dropped, even when it was not cancelled in time.
    if (job.searchText != searchText_ || !(job.categoryFilter == categoryFilter_) ||
        job.symbolsGeneration != symbolsGeneration_) {
        return;
    }
    // A result without hits leaves the older kept_ in place. It stays usable, since runSearch()
    // checks its filter, generation and prefix: after "cir" and then a cleared text, "circle" can
    // still be narrowed from it.
    if (outcome.hits) {
        kept_ = KeptResult{SFSymbols::normalizedSearchText(job.searchText), job.categoryFilter, job.symbolsGeneration,
                           outcome.hits};
    }
    show(std::move(outcome.symbols));
}

// MARK: - Showing and scrolling

void SFSymbolPickerGridModel::show(std::vector<SFSymbol> list) {
    // The same list again changes nothing, not even the scroll position.
    if (list == currentSymbols()) {
        return;
    }
    currentSymbols_.set(std::move(list));
    // Asked after the new list is set, because showsPlaceholder() looks at that list.
    if (onScreen_ && !showsPlaceholder()) {
        scrollAfterUpdate(currentSymbols());
    }
}

void SFSymbolPickerGridModel::scrollAfterUpdate(const std::vector<SFSymbol>& list) {
    // Returning here leaves didPerformInitialScroll_ untouched, so an empty first list does not
    // use up the one chance to centre the selection.
    if (list.empty()) {
        return;
    }
    ScrollTarget target;
    if (!didPerformInitialScroll_) {
        // Set even when nothing is selected or the selection is not in this list; from then on
        // every new list scrolls to the top, which is the default target.
        didPerformInitialScroll_ = true;
        auto chosen = selection();
        if (chosen) {
            for (const auto& symbol : list) {
                if (symbol.id == *chosen) {
                    target = ScrollTarget{ScrollTarget::Kind::centerSymbol, symbol.id};
                    break;
                }
            }
        }
    }
    if (onScroll) {
        onScroll(target);
    }
}

// MARK: - Selection

void SFSymbolPickerGridModel::selectSymbol(const std::string& name) {
    if (selection_.set) {
        selection_.set(name);
    }
    // A click on the tile already chosen writes the binding again but gives no tick, since the
    // selection read back equals lastSelection_.
    selectionMayHaveChanged();
}

void SFSymbolPickerGridModel::selectionMayHaveChanged() {
    auto current = selection();
    if (current == lastSelection_) {
        return;
    }
    // Recording the value makes one change tick once, even if it is reported both by
    // selectSymbol() and by a later call from the view.
    lastSelection_ = std::move(current);
    NSHapticFeedbackManager::defaultPerformer().performFeedbackPattern(NSHapticFeedbackPattern::generic,
                                                                       NSHapticFeedbackPerformanceTime::now);
}

} // namespace SFSymbols
