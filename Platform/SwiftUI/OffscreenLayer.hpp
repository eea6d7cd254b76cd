#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/SwiftUI/Shader.hpp"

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
    CGSize size_;
    double scale_ = 1;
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
