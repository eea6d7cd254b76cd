#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <optional>

namespace SFSymbols {

// The layout values of a symbol grid and what they give: the item width for the grid's width, and the item size
// and corner radius, which keep the preferred proportions.
struct SFSymbolsGridLayout {
    double edgePadding = 0;
    CGSize preferredItemSize{0, 0};
    double itemSpacing = 0;
    double itemCornerRadius = 0;

    // `SFSymbolsGrid.itemWidth(for:)`: the preferred width until the grid has a width; never below 1 point.
    double itemWidth(double gridWidth) const;
    // The cell size for the measured item width (the preferred size before any measurement).
    CGSize itemSize(std::optional<double> measuredItemWidth) const;
    double cornerRadius(std::optional<double> measuredItemWidth) const;
    // How many columns of the item width fit in the grid's width (at least one).
    int columns(double gridWidth) const;

    friend bool operator==(const SFSymbolsGridLayout&, const SFSymbolsGridLayout&) = default;
};

} // namespace SFSymbols
