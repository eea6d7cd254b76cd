#pragma once

#include "Platform/SwiftUI/Animation.hpp"
#include "Platform/SwiftUI/Binding.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "SFSymbols/Models/SFSymbol.hpp"

#include <QColor>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QScrollArea;

namespace SFSymbols {

class CategoryFilterMouseDragSupport;

// The row of icon buttons that narrows a grid to one category: "all" first, then each category. The chosen
// item has a soft rounded highlight; the row scrolls sideways (wheel, trackpad, mouse drag) without scroll
// bars, and on its first appearance centres the chosen item once. Each change of the selection ticks the
// trackpad.
class SFSymbolCategoryFilterPicker : public QWidget {
public:
    using Selection = SwiftUI::Binding<SFSymbolCategoryFilter>;
    static constexpr int stripHeight = 35;
    static constexpr int itemSide = 35;
    static constexpr int labelSide = 28;

    // The highlight behind the chosen item.
    struct SelectionIndicator {
        static constexpr double cornerRadius = 6;
        static QColor fill(SwiftUI::ColorScheme scheme);
    };
    // The spring the highlight moves with from item to item.
    static constexpr SwiftUI::Spring indicatorSpring{0.18, 0.85, 0};

    SFSymbolCategoryFilterPicker(std::vector<SFSymbolCategory> categories, Selection selection,
                                 QWidget* parent = nullptr);

    std::vector<SFSymbolCategoryFilter> filters() const;
    // "square.grid.2x2" for all, else the category's icon.
    static std::string symbolName(const SFSymbolCategoryFilter& filter);

    // The parent changed the bound value: redraws, and ticks when it differs from the value shown.
    void selectionMayHaveChanged();
    void setColorScheme(SwiftUI::ColorScheme scheme);

    bool didScrollToSelection() const { return didScrollToSelection_; }
    QWidget* row() const;
    QScrollArea* scrollView() const { return scrollView_; }
    CategoryFilterMouseDragSupport* dragSupport() const { return dragSupport_; }
    // An item's rectangle in the row.
    QRect itemRect(std::size_t index) const;
    // Where the highlight stands in the row now, on its way to the chosen item after a change: nothing when no
    // item shows the chosen filter.
    std::optional<QRect> indicatorRect() const;
    bool isIndicatorMoving() const;
    double labelOpacity(std::size_t index) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    class Row;
    std::optional<std::size_t> selectedIndex() const;
    void itemClicked(std::size_t index);
    void scrollToSelectionOnce();

    std::vector<SFSymbolCategory> categories_;
    Selection selection_;
    std::optional<SFSymbolCategoryFilter> shown_;
    SwiftUI::ColorScheme scheme_ = SwiftUI::ColorScheme::light;
    bool didScrollToSelection_ = false;
    QScrollArea* scrollView_ = nullptr;
    Row* row_ = nullptr;
    CategoryFilterMouseDragSupport* dragSupport_ = nullptr;
    // The highlight's centre along the row.
    SwiftUI::MotionValue indicatorCentre_;
    SwiftUI::MotionTicker indicatorTicker_;
};

} // namespace SFSymbols
