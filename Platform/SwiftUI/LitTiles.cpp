#include "Platform/SwiftUI/LitTiles.hpp"

#include <algorithm>

namespace SwiftUI {

LitTiles::LitTiles(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), columns_((width_ + tileSize - 1) / tileSize),
      rows_((height_ + tileSize - 1) / tileSize), flags_(static_cast<std::size_t>(columns_) * rows_, 0) {}

bool LitTiles::isEmpty() const { return std::none_of(flags_.begin(), flags_.end(), [](std::uint8_t flag) { return flag != 0; }); }

void LitTiles::mark(int row, int fromColumn, int toColumn) { markRect(fromColumn, row, toColumn, row + 1); }

void LitTiles::markRect(int left, int top, int right, int bottom) {
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    if (left >= right || top >= bottom) {
        return;
    }
    for (int tileRow = top / tileSize; tileRow <= (bottom - 1) / tileSize; ++tileRow) {
        auto* flags = flags_.data() + static_cast<std::size_t>(tileRow) * columns_;
        std::fill(flags + left / tileSize, flags + (right - 1) / tileSize + 1, std::uint8_t{1});
    }
}

void LitTiles::markAll() { std::fill(flags_.begin(), flags_.end(), std::uint8_t{1}); }

void LitTiles::reset() { std::fill(flags_.begin(), flags_.end(), std::uint8_t{0}); }

void LitTiles::resetRow(int tileRow) {
    auto* flags = flags_.data() + static_cast<std::size_t>(tileRow) * columns_;
    std::fill(flags, flags + columns_, std::uint8_t{0});
}

} // namespace SwiftUI
