#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/SwiftUI/Shader.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace SwiftUI {

// Pixel rows [first, end) of a layer. A layer drawn band by band, each band while it is in the cache, draws
// with each band's rows; the other rows stay as they are, and the bands together draw what one whole drawing
// does.
struct PixelRows {
    int first = 0;
    int end = std::numeric_limits<int>::max();
};

// Pixels drawn offscreen: premultiplied RGBA in single precision, rows top first, at `scale` pixels per point.
// The layer covers `size` points from its top-left corner.
class OffscreenLayer {
public:
    // Clear pixels; the pixel size is rounded up. A size or scale that is not positive and finite gives a layer
    // without pixels.
    OffscreenLayer(CGSize size, double scale);
    // The layer as if made anew with `size` and `scale`, keeping its storage: at the same pixel size only the lit
    // tiles are cleared.
    void reset(CGSize size, double scale);

    // A band of `rows` pixel rows of a picture `width` points wide at `scale`: it holds one band of the
    // picture at a time, the one that starts at its `rowOffset`, and draws as the whole picture would in
    // those rows.
    static OffscreenLayer band(double width, double scale, int rows);
    // The pixels a layer gives a length of `points` at `scale`: rounded up, 0 for anything not positive and
    // finite.
    static int pixelCount(double points, double scale);
    // The rows of the picture above this layer's first row: 0 unless the layer is a band of a taller picture.
    // Every drawing takes the picture's points and rows (`Rows` are the picture's); a blur, the pixels and
    // the image are the rows the layer holds. Moving the band keeps what it holds, to be drawn anew or
    // cleared.
    int rowOffset() const { return rowOffset_; }
    void setRowOffset(int rowOffset) { rowOffset_ = std::max(rowOffset, 0); }

    int width() const { return width_; }
    int height() const { return height_; }
    double scale() const { return scale_; }
    CGSize size() const { return size_; }
    bool isEmpty() const { return width_ == 0 || height_ == 0; }
    std::span<float> pixels() { return {pixels_.data(), pixels_.size()}; }
    std::span<const float> pixels() const { return {pixels_.data(), pixels_.size()}; }

    using Rows = PixelRows;

    // Applies `shader` as a colour effect to a rectangle of `rectangle` points filled with `source`, whose
    // top-left corner sits at `origin` in this layer, and lays the result over this layer's `rows`. False
    // when the function refused its arguments.
    bool drawColorEffect(const Shader& shader, CGPoint origin, CGSize rectangle, Color::Resolved source,
                         Rows rows = {});

    // `blur(radius:opaque: false)`: a Gaussian blur whose standard deviation is `radius` points; colour and alpha
    // spread alike and what lies beyond the edges counts as clear. A radius that is not positive and finite
    // leaves the layer as it is.
    void blur(double radius);

    // Lays `layer` over this one's `rows` (source over), stretched to `rect` in this layer's points and
    // sampled bilinearly. Only rows and runs where `layer` holds light are visited.
    void draw(const OffscreenLayer& layer, const CGRect& rect, Rows rows = {});

    // A layer to be laid over this one stretched to a rectangle, as `draw` lays it, worked out once so that
    // it can be drawn band after band without working it out again. It reads the layer when drawn: the layer
    // must stay, unchanged, while the stretch is drawn.
    class Stretch {
    public:
        Stretch() = default;

    private:
        friend class OffscreenLayer;
        const OffscreenLayer* source_ = nullptr;
        // Destination columns [first, end) and rows [first, end) the rectangle covers.
        int firstColumn_ = 0;
        int endColumn_ = 0;
        int firstRow_ = 0;
        int endRow_ = 0;
        double stepX_ = 0;
        double stepY_ = 0;
        double left_ = 0;
        double top_ = 0;
        // Every destination column samples the same two source columns in every row.
        std::vector<int> sourceColumns_;
        std::vector<float> columnWeights_;
        // The destination columns [first, end) whose two source columns both lie within the layer.
        int innerFirst_ = 0;
        int innerEnd_ = 0;
        // The source rows y0 and y0 + 1 that destination rows sample, mixed across the destination columns
        // their light reaches, and those columns: kept from one band to the next, which most often goes on
        // with the same rows.
        int mixedFor_ = std::numeric_limits<int>::min();
        std::vector<float> upperMixed_;
        std::vector<float> lowerMixed_;
        std::vector<std::array<int, 2>> upperRuns_;
        std::vector<std::array<int, 2>> lowerRuns_;
        std::vector<std::array<int, 2>> reached_;
    };
    // `layer` stretched to `rect` in this layer's points.
    Stretch stretch(const OffscreenLayer& layer, const CGRect& rect) const;
    // Lays the stretched layer over this one's `rows`, as `draw(layer, rect, rows)` does.
    void draw(Stretch& stretch, Rows rows = {});
    // Clears the row of tiles that holds `rows` (all within one) and lays the stretched layer over `rows`, as
    // `clearTileRows` then `draw` do, writing each pixel once: where the stretch reaches, its samples replace
    // what was there, and only the rest of what was lit is cleared.
    void drawAnew(Stretch& stretch, Rows rows);

    // Fills `rect` (points), rounded by `cornerRadius`, with `color` laid over what is there; edges are smoothed
    // over one pixel.
    void fillRoundedRect(const CGRect& rect, double cornerRadius, Color::Resolved color);

    // 8-bit premultiplied sRGB pixels.
    CGImageRef image() const;
    // One pixel as 8-bit premultiplied RGBA: alpha kept within 0…1, colour within 0…alpha, a value that is not a
    // number stored as 0.
    static void storeEightBitPixel(const float* pixel, std::uint8_t* out);
    // `count` pixels as `storeEightBitPixel` makes them, each as one 32-bit value 0xAARRGGBB.
    static void storeEightBitARGBRow(const float* pixels, int count, std::uint32_t* out);

    // The tiles drawn into since the layer was made or cleared (a blur counts as drawing everywhere).
    const LitTiles& litTiles() const { return lit_; }
    // Clears what was drawn, visiting only the lit tiles, so a layer kept from frame to frame costs what the
    // last frame lit.
    void clear();
    // Clears the lit tiles of the tile rows [firstTileRow, endTileRow) alone.
    void clearTileRows(int firstTileRow, int endTileRow);

private:
    // Lays `stretch` over `rows`; with `lastLit`, the lit tiles of their tile row before it was cleared of
    // them, the rows are first cleared of those tiles wherever the stretch does not reach.
    void drawStretch(Stretch& stretch, Rows rows, const std::vector<std::uint8_t>* lastLit);
    // Clears pixel row `row` within the tiles `lastLit` names (one flag per tile column), except the ranges
    // `kept`.
    void clearAllBut(int row, const std::vector<std::uint8_t>& lastLit,
                     const std::vector<std::array<int, 2>>& kept);

    // Makes the layer `width` × `height` pixels, all clear.
    void allocate(int width, int height);
    // A row of the picture as a row of this layer, kept within the int range.
    int heldRow(int row) const {
        return static_cast<int>(
            std::clamp(static_cast<long long>(row) - rowOffset_, -1LL, static_cast<long long>(height_) + 1));
    }

    CGSize size_;
    double scale_ = 1;
    int rowOffset_ = 0;
    int width_ = 0;
    int height_ = 0;
    // Floats from `allocateZeroedPixels`: the system hands a large block's pages over zeroed when they are first
    // touched, so the clear expanse of a big layer that nothing draws on costs little.
    class ZeroedFloats {
    public:
        ZeroedFloats() = default;
        explicit ZeroedFloats(std::size_t count);
        ZeroedFloats(const ZeroedFloats& other);
        ZeroedFloats(ZeroedFloats&& other) noexcept;
        ZeroedFloats& operator=(ZeroedFloats other) noexcept;
        ~ZeroedFloats();

        float* data() const { return data_; }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }

    private:
        float* data_ = nullptr;
        std::size_t size_ = 0;
    };

    ZeroedFloats pixels_;
    LitTiles lit_;
    // What a blur pass writes before the next pass reads it back.
    std::vector<float> blurScratch_;
};

} // namespace SwiftUI
