#pragma once

#include "SFSymbols/Models/SFSymbol.hpp"
#include "SFSymbols/Picker/SFSymbolsGridLayout.hpp"
#include "SFSymbols/Picker/SymbolPickerSettings.hpp"
#include "SFSymbols/Picker/SymbolSelection.hpp"

#include <QImage>
#include <QWidget>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QPainter;

namespace SFSymbols {

// One symbol on a rounded tile. Compared by value (the settings it reads take no part), so an unchanged tile
// is not drawn again.
struct SFSymbolTile {
    CGSize size{0, 0};
    std::string systemName;
    bool isSelected = false;
    std::optional<SwiftUI::Color> selectedBackgroundColor;
    double cornerRadius = 0;

    friend bool operator==(const SFSymbolTile& a, const SFSymbolTile& b) {
        return a.size.width == b.size.width && a.size.height == b.size.height &&
               a.systemName == b.systemName && a.isSelected == b.isSelected &&
               a.selectedBackgroundColor == b.selectedBackgroundColor && a.cornerRadius == b.cornerRadius;
    }

    bool showsSelectionLook() const { return isSelected && selectedBackgroundColor.has_value(); }
    // The inset symbol's side: 56 % of the width at most, inside the height.
    double symbolSide() const;
    // The tile at its size, `scale` pixels a point: the background of its scheme, the selection look, the
    // symbol.
    QImage render(const SymbolPickerSettings& settings, SwiftUI::ColorScheme inherited, double scale) const;
};

// A tile that selects its symbol when clicked. The grid paints its label; there is no widget per button.
struct SFSymbolGridButton {
    std::string systemName;
    SymbolSelection selection;
    CGSize size{0, 0};
    std::optional<SwiftUI::Color> selectedBackgroundColor;
    double cornerRadius = 0;

    bool isSelected() const;
    SFSymbolTile label() const;
    // Writes the name, also when it is already the selection: a click never clears it.
    void click() const { selection.set(systemName); }
};

// The symbols in rows of equal cells whose width follows the grid's width. Only the tiles inside the area
// being painted are drawn, and each distinct tile is drawn once until the settings it reads from the views above
// it, the scheme or the size change.
class SFSymbolsGrid : public QWidget {
public:
    SFSymbolsGrid(SymbolSelection selection, SFSymbolsGridLayout layout, QWidget* parent = nullptr);

    void setSymbols(std::vector<SFSymbol> symbols);
    const std::vector<SFSymbol>& symbols() const { return symbols_; }
    void setSelectedBackgroundColor(std::optional<SwiftUI::Color> color);
    void setColorScheme(SwiftUI::ColorScheme scheme);
    // The appearance settings in effect here (set on this view or above it).
    SymbolPickerSettings settings() const;

    std::optional<double> measuredItemWidth() const { return measuredItemWidth_; }
    CGSize itemSize() const { return layout_.itemSize(measuredItemWidth_); }
    int columns() const;
    QRect cellRect(std::size_t index) const;
    std::optional<std::size_t> indexAt(QPoint point) const;
    SFSymbolGridButton button(std::size_t index) const;
    // The tiles the last paint drew (drawn or from the cache), for tests of the lazy painting.
    std::size_t lastPaintedTileCount() const { return lastPainted_; }
    std::size_t tileRenderCount() const { return tileRenders_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int contentHeight(int width) const;
    const QImage& tileImage(const SFSymbolTile& tile);

    SymbolSelection selection_;
    SFSymbolsGridLayout layout_;
    std::vector<SFSymbol> symbols_;
    std::optional<SwiftUI::Color> selectedBackgroundColor_;
    // The settings the kept tiles were drawn with.
    SymbolPickerSettings settings_;
    SwiftUI::ColorScheme scheme_ = SwiftUI::ColorScheme::light;
    std::optional<double> measuredItemWidth_;
    std::optional<std::size_t> pressed_;
    // Drawn tiles by name; a tile is drawn again only when it differs from the one kept.
    std::unordered_map<std::string, std::pair<SFSymbolTile, QImage>> tileCache_;
    std::size_t lastPainted_ = 0;
    std::size_t tileRenders_ = 0;
};

} // namespace SFSymbols
