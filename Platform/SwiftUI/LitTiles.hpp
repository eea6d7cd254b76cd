#pragma once

#include <cstdint>
#include <vector>

namespace SwiftUI {

// Which square tiles of a raster hold anything drawn since the last reset, so that clearing it, turning it into
// an image and laying it over a view visit those tiles only. A light along a border leaves most tiles untouched.
class LitTiles {
public:
    // Pixels along a tile's side.
    static constexpr int tileSize = 32;

    LitTiles() = default;
    // A raster of `width` × `height` pixels, nothing lit.
    LitTiles(int width, int height);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool isLit(int tileColumn, int tileRow) const {
        return flags_[static_cast<std::size_t>(tileRow) * columns_ + tileColumn] != 0;
    }
    bool isEmpty() const;

    // Pixels [fromColumn, toColumn) of pixel row `row` were drawn; outside the raster counts for nothing.
    void mark(int row, int fromColumn, int toColumn);
    // Pixels [left, right) × [top, bottom) were drawn.
    void markRect(int left, int top, int right, int bottom);
    void markAll();
    void reset();
    // Nothing lit in tile row `tileRow`.
    void resetRow(int tileRow);

private:
    int width_ = 0;
    int height_ = 0;
    int columns_ = 0;
    int rows_ = 0;
    std::vector<std::uint8_t> flags_;
};

} // namespace SwiftUI
