/*
 * Works out columns, item widths and proportionate cell sizes from the layout values;
 * preferredItemSize.width is a divisor and must not be zero.
 */
#include "SFSymbols/Picker/SFSymbolsGridLayout.hpp"

#include <algorithm>
#include <cmath>

namespace SFSymbols {

int SFSymbolsGridLayout::columns(double gridWidth) const {
    double available = std::max(gridWidth - 2 * edgePadding, 1.0);
    // n items have n - 1 gaps, so one spacing is added to both sides. Grid width 320, padding 10,
    // spacing 8 and preferred width 40 give 308 / 48, so 6 columns.
    double count = std::floor((available + itemSpacing) / (preferredItemSize.width + itemSpacing));
    return static_cast<int>(std::max(count, 1.0));
}

double SFSymbolsGridLayout::itemWidth(double gridWidth) const {
    if (!(gridWidth > 0)) {
        return preferredItemSize.width;
    }
    double available = std::max(gridWidth - 2 * edgePadding, 1.0);
    int count = columns(gridWidth);
    // Shares the leftover among the columns, rounded down so the row still fits: (300 - 40) / 6
    // gives 43.
    return std::max(std::floor((available - itemSpacing * (count - 1)) / count), 1.0);
}

CGSize SFSymbolsGridLayout::itemSize(std::optional<double> measuredItemWidth) const {
    double width = measuredItemWidth.value_or(preferredItemSize.width);
    // std::round takes halves away from zero.
    return CGSize{width, std::round(preferredItemSize.height * width / preferredItemSize.width)};
}

double SFSymbolsGridLayout::cornerRadius(std::optional<double> measuredItemWidth) const {
    double width = measuredItemWidth.value_or(preferredItemSize.width);
    return std::round(width * itemCornerRadius / preferredItemSize.width);
}

} // namespace SFSymbols
