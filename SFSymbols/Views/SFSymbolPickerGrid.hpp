#pragma once

#include "SFSymbols/Picker/SFSymbolPickerGridModel.hpp"
#include "SFSymbols/Views/SFSymbolsGrid.hpp"

#include <QWidget>

#include <memory>

class QScrollArea;
class QStackedLayout;

namespace SFSymbols {

class SymbolEmptyStatePanel;

// The scrolling symbol area both pickers embed, on its model: the "No Symbols" placeholder for a search
// without hits, else the symbol grid in a vertical scroll view that the model's scroll decisions move. It
// searches when it comes on screen and stops the search under way when it leaves.
class SFSymbolPickerGrid : public QWidget {
public:
    using Configuration = SFSymbolPickerGridModel::Configuration;
    static constexpr const char* topAnchorID = SFSymbolPickerGridModel::topAnchorID;

    SFSymbolPickerGrid(SymbolSelection selection, std::vector<SFSymbol> symbols,
                       SFSymbolCategoryFilter categoryFilter, std::string searchText,
                       std::optional<SwiftUI::Color> selectedBackgroundColor, Configuration configuration,
                       QWidget* parent = nullptr);
    // Stops the search under way; the model no longer reaches this view.
    ~SFSymbolPickerGrid() override;

    const std::shared_ptr<SFSymbolPickerGridModel>& model() const { return model_; }
    void setSearchText(std::string text) { model_->setSearchText(std::move(text)); }
    void setCategoryFilter(SFSymbolCategoryFilter filter) { model_->setCategoryFilter(std::move(filter)); }
    void setSymbols(std::vector<SFSymbol> symbols) { model_->setSymbols(std::move(symbols)); }
    void setSelectedBackgroundColor(std::optional<SwiftUI::Color> color);
    void setColorScheme(SwiftUI::ColorScheme scheme);
    // Margins around the scrolled grid.
    void setContentMargins(QMargins margins);
    // The host's binding changed from elsewhere: a change of the selection ticks once.
    void selectionMayHaveChanged() { model_->selectionMayHaveChanged(); }

    bool showsPlaceholder() const;
    SymbolEmptyStatePanel* placeholder() const { return placeholder_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    SFSymbolsGrid* grid() const { return grid_; }
    // The cell of a symbol in the scroll view's visible area, when shown.
    std::optional<QRect> visibleCellRect(const std::string& symbolID) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void syncFromModel();
    void scrollTo(const SFSymbolPickerGridModel::ScrollTarget& target);

    std::shared_ptr<SFSymbolPickerGridModel> model_;
    QStackedLayout* stack_ = nullptr;
    SymbolEmptyStatePanel* placeholder_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    QWidget* content_ = nullptr;
    SFSymbolsGrid* grid_ = nullptr;
};

} // namespace SFSymbols
