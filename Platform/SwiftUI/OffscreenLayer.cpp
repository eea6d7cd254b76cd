#include "Platform/SwiftUI/OffscreenLayer.hpp"

#include "Platform/CoreGraphics/CGPixelMemory.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <utility>

// The pixel loops are also built for processors with AVX2, and the loader picks the build the processor can
// run. Both make the same operations in the same order (AVX2 brings no fused multiply-add), so the pixels are
// the same; the AVX2 build takes fewer instructions for them.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define SWIFTUI_PIXEL_LOOPS __attribute__((target_clones("avx2", "default")))
#else
#define SWIFTUI_PIXEL_LOOPS
#endif

namespace SwiftUI {

namespace {

// The whole pixel index range [first, last) whose centres lie in [from, to) pixels, within [0, limit).
std::array<int, 2> pixelRange(double from, double to, int limit) {
    if (!(from < to)) {
        return {0, 0};
    }
    double first = std::max(0.0, std::ceil(from - 0.5));
    double last = std::min(static_cast<double>(limit), std::ceil(to - 0.5));
    if (!(first < last)) {
        return {0, 0};
    }
    return {static_cast<int>(first), static_cast<int>(last)};
}

// One pixel's four channels, computed side by side: each lane's arithmetic is the single-channel arithmetic.
using Pixel = float __attribute__((vector_size(16)));
using Whole = std::int32_t __attribute__((vector_size(16)));
// Two pixels side by side, and lane numbers to shuffle them by.
using PixelPair = float __attribute__((vector_size(32)));
using PairLanes = std::int32_t __attribute__((vector_size(32)));

Pixel loadPixel(const float* pixel) {
    Pixel value;
    std::memcpy(&value, pixel, sizeof value);
    return value;
}

void storePixel(Pixel value, float* pixel) { std::memcpy(pixel, &value, sizeof value); }

// Two pixels mixed between the row above at `1 - fy` and the row below at `fy`. By reference, as a 32-byte vector
// may not cross a call in the baseline build.
void mixPairDown(const float* upper, const float* lower, float fy, PixelPair& mixed) {
    PixelPair above;
    PixelPair below;
    std::memcpy(&above, upper, sizeof above);
    std::memcpy(&below, lower, sizeof below);
    mixed = above * (1 - fy) + below * fy;
}

// What a pixel under `pixel` keeps when `pixel` is laid over it: one less its alpha kept within 0…1, in every
// lane. Worked out without branches, as std::clamp does it: an alpha that is not a number stays so.
Pixel keptBelow(Pixel pixel) {
    const Pixel alpha = __builtin_shuffle(pixel, Whole{3, 3, 3, 3});
    const Pixel zero{};
    const Pixel one = zero + 1.0f;
    const Pixel low = alpha < zero ? zero : alpha;
    return one - (one < low ? one : low);
}

// Three box sizes whose successive passes approach a Gaussian of `sigma` pixels.
std::array<int, 3> boxSizes(double sigma) {
    constexpr int passes = 3;
    double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    int upper = lower + 2;
    double m = (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes) /
               (-4.0 * lower - 4.0);
    int lowerCount = static_cast<int>(std::lround(m));
    std::array<int, 3> sizes{};
    for (int pass = 0; pass < passes; ++pass) {
        sizes[static_cast<std::size_t>(pass)] = pass < lowerCount ? lower : upper;
    }
    return sizes;
}

// A pixel's four running sums, side by side.
using Sums = double __attribute__((vector_size(32)));

void add(Sums& sum, const float* pixel) { sum += __builtin_convertvector(loadPixel(pixel), Sums); }
void subtract(Sums& sum, const float* pixel) { sum -= __builtin_convertvector(loadPixel(pixel), Sums); }

// Sums kept in memory as plain doubles: a vector of them is aligned as a double is, not as `Sums` is. Passed
// by reference, as a 32-byte vector may not cross a call in the baseline build.
void loadSums(Sums& value, const double* sums) {
    std::memcpy(&value, sums, sizeof value);
}
void storeSums(const Sums& value, double* sums) {
    std::memcpy(sums, &value, sizeof value);
}

// The box's mean, clear where the sums went below zero.
Pixel boxMean(const Sums& sum, double width) {
    Sums mean = sum / width;
    return __builtin_convertvector(mean > 0 ? mean : Sums{}, Pixel);
}

// Whether any channel of the pixel is other than zero.
bool isLitPixel(const float* pixel) {
    // A channel is other than zero when any bit but its sign is set (a value that is not a number is), tested
    // for all four at once.
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, pixel, sizeof low);
    std::memcpy(&high, pixel + 2, sizeof high);
    return ((low | high) & 0x7fffffff7fffffffULL) != 0;
}

// The pixels [left, right) × [top, bottom) outside which a picture is known to be clear.
struct LitBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool isEmpty() const { return left >= right || top >= bottom; }
};

// Whether any of four neighbouring pixels is lit, as isLitPixel tests one.
bool anyLitOfFour(const float* pixels) {
    // Their sixteen channels ORed together in one vector, the sign bits taken away.
    using Channels = std::uint32_t __attribute__((vector_size(16)));
    Channels any{};
    for (int pixel = 0; pixel < 4; ++pixel) {
        Channels channels;
        std::memcpy(&channels, pixels + pixel * 4, sizeof channels);
        any |= channels;
    }
    any &= 0x7fffffffU;
    std::uint64_t halves[2];
    std::memcpy(halves, &any, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Whether all of four neighbouring pixels are lit.
bool allLitOfFour(const float* pixels) {
    return isLitPixel(pixels) & isLitPixel(pixels + 4) & isLitPixel(pixels + 8) & isLitPixel(pixels + 12);
}

// The runs [a, b) of lit pixels among pixels [from, to) of a row, appended to `runs`.
void appendLitRuns(const float* line, int from, int to, std::vector<std::array<int, 2>>& runs) {
    auto at = [&](int x) { return line + static_cast<std::size_t>(x) * 4; };
    for (int x = from; x < to;) {
        // Clear and lit stretches are passed over four pixels at a time where they allow.
        while (x + 4 <= to && !anyLitOfFour(at(x))) {
            x += 4;
        }
        if (x == to) {
            break;
        }
        if (!isLitPixel(at(x))) {
            ++x;
            continue;
        }
        const int start = x;
        while (x + 4 <= to && allLitOfFour(at(x))) {
            x += 4;
        }
        while (x < to && isLitPixel(at(x))) {
            ++x;
        }
        runs.push_back({start, x});
    }
}

// Appends [from, to) to intervals kept in order, joining it to the last one where they meet (only to those
// from index `since` on: the ones before belong to others).
void appendInterval(std::vector<std::array<int, 2>>& intervals, int from, int to, std::size_t since = 0) {
    if (from >= to) {
        return;
    }
    if (intervals.size() > since && from <= intervals.back()[1]) {
        intervals.back()[1] = std::max(intervals.back()[1], to);
        return;
    }
    intervals.push_back({from, to});
}

// The union of two lists of intervals, each in order and apart, within [from, to), into `out` (in order,
// apart).
void unionWithin(std::span<const std::array<int, 2>> first, std::span<const std::array<int, 2>> second,
                 int from, int to, std::vector<std::array<int, 2>>& out) {
    out.clear();
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < first.size() || j < second.size()) {
        const bool takeFirst = j == second.size() || (i < first.size() && first[i][0] <= second[j][0]);
        const auto& next = takeFirst ? first[i++] : second[j++];
        appendInterval(out, std::max(next[0], from), std::min(next[1], to));
    }
}

// One box pass along a row of `count` pixels into `out`, with clear pixels beyond both ends; `runs` are the
// row's lit runs, in order (at least one). Before the first lit pixel enters the box its sums are exactly
// zero, and once the last has left they no longer change: only the stretch between is summed, and the rest of
// the row takes the mean that stays. Within it too the sums change only where a lit pixel enters or leaves
// the box; elsewhere each pixel takes the mean before it. Appends to `maybeLit`, in order, where the written
// row may be lit, and returns the bounds of that: [from, to).
SWIFTUI_PIXEL_LOOPS std::array<int, 2> boxRow(const float* line, int count,
                                              std::span<const std::array<int, 2>> runs, int radius,
                                              float* out, std::vector<std::array<int, 2>>& changes,
                                              std::vector<std::array<int, 2>>& maybeLit) {
    const int first = runs.front()[0];
    const int last = runs.back()[1] - 1;
    Sums sum{};
    int start = std::max(0, first - radius);
    if (start == 0) {
        for (int index = 0; index < std::min(radius, count); ++index) {
            add(sum, line + static_cast<std::size_t>(index) * 4);
        }
    }
    std::fill(out, out + static_cast<std::size_t>(start) * 4, 0.0f);
    double width = 2.0 * radius + 1.0;
    int end = std::min(count, last + radius + 2);
    // This row's intervals start here; the ones before are other rows'.
    const std::size_t rowFirst = maybeLit.size();
    // Where a lit pixel enters (index + radius lies in a run) or leaves (index - radius - 1 does); the first
    // pixel is always summed.
    std::vector<std::array<int, 2>> entering;
    std::vector<std::array<int, 2>> leaving;
    entering.reserve(runs.size() + 1);
    leaving.reserve(runs.size());
    entering.push_back({start, start + 1});
    for (const auto& [a, b] : runs) {
        appendInterval(entering, a - radius, b - radius);
        appendInterval(leaving, a + radius + 1, b + radius + 1);
    }
    unionWithin(entering, leaving, start, end, changes);
    // Clear pixels in and out leave the sums, and so the mean, as they were: [from, to) takes the pixel
    // before.
    auto keepMean = [&](int from, int to) {
        if (from >= to) {
            return;
        }
        const float* before = out + static_cast<std::size_t>(from - 1) * 4;
        for (int at = from; at < to; ++at) {
            storePixel(loadPixel(before), out + static_cast<std::size_t>(at) * 4);
        }
        if (isLitPixel(before)) {
            appendInterval(maybeLit, from, to, rowFirst);
        }
    };
    int index = start;
    for (const auto& [from, to] : changes) {
        keepMean(index, from);
        for (index = from; index < to; ++index) {
            if (index + radius < count) {
                add(sum, line + static_cast<std::size_t>(index + radius) * 4);
            }
            if (index - radius - 1 >= 0) {
                subtract(sum, line + static_cast<std::size_t>(index - radius - 1) * 4);
            }
            storePixel(boxMean(sum, width), out + static_cast<std::size_t>(index) * 4);
        }
        appendInterval(maybeLit, from, to, rowFirst);
    }
    keepMean(index, end);
    Pixel rest = boxMean(sum, width);
    bool restLit = rest[0] != 0 || rest[1] != 0 || rest[2] != 0 || rest[3] != 0;
    for (int at = end; at < count; ++at) {
        storePixel(rest, out + static_cast<std::size_t>(at) * 4);
    }
    if (restLit) {
        appendInterval(maybeLit, end, count, rowFirst);
    }
    return {start, restLit ? count : end};
}

// Where each row of a picture may be lit: row y's intervals are intervals[first[y - top]] up to the next
// row's.
struct RowIntervals {
    int top = 0;
    std::vector<std::array<int, 2>> intervals;
    std::vector<std::size_t> first;

    std::span<const std::array<int, 2>> of(int y) const {
        if (y < top || y + 1 - top >= static_cast<int>(first.size())) {
            return {};
        }
        const auto index = static_cast<std::size_t>(y - top);
        return std::span(intervals).subspan(first[index], first[index + 1] - first[index]);
    }
};

// One box pass down the columns [box.left, box.right) of `pixels` (`width` × `height`, clear outside `box`)
// into `out`, all columns moving a row at a time so the rows are read in order; clear pixels beyond the top
// and bottom. As along a row, only the rows between the first lit one entering and the last leaving are
// summed, and within them only the columns where a row that may be lit (`maybeLit`) enters or leaves: the
// others take the mean above. Writes only within the box's columns; returns where `out` may be lit.
SWIFTUI_PIXEL_LOOPS LitBox boxColumns(const float* pixels, int width, int height, const LitBox& box,
                                      int radius, const RowIntervals& maybeLit, std::vector<double>& sums,
                                      float* out) {
    const std::size_t rowFloats = static_cast<std::size_t>(width) * 4;
    const int columns = box.right - box.left;
    const std::vector<float> clearRow(static_cast<std::size_t>(columns) * 4, 0.0f);
    // Row `y`'s pixels from the box's left edge.
    auto row = [&](int y) {
        return y >= box.top && y < box.bottom ? pixels + static_cast<std::size_t>(y) * rowFloats + box.left * 4
                                              : clearRow.data();
    };
    sums.assign(static_cast<std::size_t>(columns) * 4, 0.0);
    int start = std::max(0, box.top - radius);
    if (start == 0) {
        for (int index = 0; index < std::min(radius, height); ++index) {
            const float* line = row(index);
            for (int x = 0; x < columns; ++x) {
                double* kept = sums.data() + static_cast<std::size_t>(x) * 4;
                Sums sum;
                loadSums(sum, kept);
                add(sum, line + static_cast<std::size_t>(x) * 4);
                storeSums(sum, kept);
            }
        }
    }
    double boxWidth = 2.0 * radius + 1.0;
    int end = std::min(height, box.bottom - 1 + radius + 2);
    std::vector<std::array<int, 2>> changing;
    const std::array<int, 2> everyColumn{box.left, box.right};
    for (int index = start; index < end; ++index) {
        int entering = index + radius;
        int leaving = index - radius - 1;
        const float* enteringRow = entering < height ? row(entering) : nullptr;
        const float* leavingRow = leaving >= 0 ? row(leaving) : nullptr;
        float* outRow = out + static_cast<std::size_t>(index) * rowFloats + box.left * 4;
        // The first row is summed everywhere; below it, where nothing lit enters or leaves, a column's sums,
        // and so its mean, stay as they were.
        if (index == start) {
            unionWithin(std::span(&everyColumn, 1), {}, box.left, box.right, changing);
        } else {
            unionWithin(entering < height ? maybeLit.of(entering) : std::span<const std::array<int, 2>>{},
                        leaving >= 0 ? maybeLit.of(leaving) : std::span<const std::array<int, 2>>{}, box.left,
                        box.right, changing);
        }
        int x = 0;
        for (const auto& [from, to] : changing) {
            if (x < from - box.left) {
                std::copy(outRow + static_cast<std::size_t>(x) * 4 - rowFloats,
                          outRow + static_cast<std::size_t>(from - box.left) * 4 - rowFloats,
                          outRow + static_cast<std::size_t>(x) * 4);
            }
            for (x = from - box.left; x < to - box.left; ++x) {
                double* kept = sums.data() + static_cast<std::size_t>(x) * 4;
                Sums sum;
                loadSums(sum, kept);
                if (enteringRow) {
                    add(sum, enteringRow + static_cast<std::size_t>(x) * 4);
                }
                if (leavingRow) {
                    subtract(sum, leavingRow + static_cast<std::size_t>(x) * 4);
                }
                storeSums(sum, kept);
                storePixel(boxMean(sum, boxWidth), outRow + static_cast<std::size_t>(x) * 4);
            }
        }
        if (x < columns) {
            std::copy(outRow + static_cast<std::size_t>(x) * 4 - rowFloats,
                      outRow + static_cast<std::size_t>(columns) * 4 - rowFloats,
                      outRow + static_cast<std::size_t>(x) * 4);
        }
    }
    // Below, `out` was clear: it is written only where the mean that stays is lit.
    bool restLit = false;
    if (end < height) {
        const float* last = out + static_cast<std::size_t>(end - 1) * rowFloats + box.left * 4;
        restLit = std::any_of(last, last + static_cast<std::size_t>(columns) * 4, [](float value) { return value != 0; });
    }
    if (restLit) {
        const float* last = out + static_cast<std::size_t>(end - 1) * rowFloats + box.left * 4;
        for (int index = end; index < height; ++index) {
            std::copy(last, last + static_cast<std::size_t>(columns) * 4,
                      out + static_cast<std::size_t>(index) * rowFloats + box.left * 4);
        }
    }
    return {box.left, start, box.right, restLit ? height : end};
}

float roundedRectCoverage(double x, double y, const CGRect& rect, double radius, double scale) {
    double halfWidth = rect.size.width / 2;
    double halfHeight = rect.size.height / 2;
    double r = std::clamp(radius, 0.0, std::min(halfWidth, halfHeight));
    double qx = std::fabs(x - (rect.origin.x + halfWidth)) - (halfWidth - r);
    double qy = std::fabs(y - (rect.origin.y + halfHeight)) - (halfHeight - r);
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    double distance = outside + std::min(std::max(qx, qy), 0.0) - r;
    return static_cast<float>(std::clamp(0.5 - distance * scale, 0.0, 1.0));
}

} // namespace

OffscreenLayer::ZeroedFloats::ZeroedFloats(std::size_t count) {
    if (count == 0) {
        return;
    }
    data_ = static_cast<float*>(CoreGraphicsBridge::allocateZeroedPixels(count * sizeof(float)));
    size_ = count;
}

OffscreenLayer::ZeroedFloats::ZeroedFloats(const ZeroedFloats& other) : ZeroedFloats(other.size_) {
    if (size_ > 0) {
        std::memcpy(data_, other.data_, size_ * sizeof(float));
    }
}

OffscreenLayer::ZeroedFloats::ZeroedFloats(ZeroedFloats&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

OffscreenLayer::ZeroedFloats& OffscreenLayer::ZeroedFloats::operator=(ZeroedFloats other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
}

OffscreenLayer::ZeroedFloats::~ZeroedFloats() { CoreGraphicsBridge::freeZeroedPixels(data_, size_ * sizeof(float)); }

OffscreenLayer::OffscreenLayer(CGSize size, double scale) { reset(size, scale); }

int OffscreenLayer::pixelCount(double points, double scale) {
    if (!std::isfinite(scale) || scale <= 0) {
        return 0;
    }
    // Anything absurdly large gives nothing too.
    double pixels = std::ceil(points * scale);
    if (!std::isfinite(pixels) || pixels <= 0 || pixels > 65536) {
        return 0;
    }
    return static_cast<int>(pixels);
}

void OffscreenLayer::reset(CGSize size, double scale) {
    int width = 0;
    int height = 0;
    if (std::isfinite(scale) && scale > 0) {
        width = pixelCount(size.width, scale);
        height = pixelCount(size.height, scale);
    }
    if (width == 0 || height == 0) {
        width = height = 0;
    }
    size_ = size;
    scale_ = scale;
    rowOffset_ = 0;
    if (width == width_ && height == height_ && !pixels_.empty()) {
        clear();
        return;
    }
    allocate(width, height);
}

OffscreenLayer OffscreenLayer::band(double width, double scale, int rows) {
    OffscreenLayer layer({0, 0}, 1);
    int columns = std::isfinite(scale) && scale > 0 ? pixelCount(width, scale) : 0;
    if (columns == 0 || rows <= 0) {
        columns = rows = 0;
    }
    layer.size_ = {width, rows / scale};
    layer.scale_ = scale;
    layer.allocate(columns, rows);
    return layer;
}

void OffscreenLayer::allocate(int width, int height) {
    width_ = width;
    height_ = height;
    pixels_ = ZeroedFloats(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    lit_ = LitTiles(width_, height_);
}

void OffscreenLayer::clear() {
    clearTileRows(0, lit_.rows());
}

void OffscreenLayer::clearTileRows(int firstTileRow, int endTileRow) {
    constexpr int tile = LitTiles::tileSize;
    for (int tileRow = std::max(firstTileRow, 0); tileRow < std::min(endTileRow, lit_.rows()); ++tileRow) {
        for (int tileColumn = 0; tileColumn < lit_.columns(); ++tileColumn) {
            if (!lit_.isLit(tileColumn, tileRow)) {
                continue;
            }
            // Neighbouring lit tiles of the row are cleared as one stretch.
            int left = tileColumn * tile;
            while (tileColumn + 1 < lit_.columns() && lit_.isLit(tileColumn + 1, tileRow)) {
                ++tileColumn;
            }
            int right = std::min((tileColumn + 1) * tile, width_);
            for (int row = tileRow * tile; row < std::min((tileRow + 1) * tile, height_); ++row) {
                float* out = pixels_.data() + (static_cast<std::size_t>(row) * width_ + left) * 4;
                std::fill(out, out + static_cast<std::size_t>(right - left) * 4, 0.0f);
            }
        }
        lit_.resetRow(tileRow);
    }
}

bool OffscreenLayer::drawColorEffect(const Shader& shader, CGPoint origin, CGSize rectangle,
                                     Color::Resolved source, Rows rows) {
    if (isEmpty()) {
        return true;
    }
    ColorEffectTarget target;
    target.width = width_;
    target.height = height_;
    target.scale = scale_;
    target.originX = -origin.x;
    target.originY = -origin.y;
    target.rectangleWidth = rectangle.width;
    target.rectangleHeight = rectangle.height;
    target.source = source;
    target.pixels = pixels_.data();
    target.firstRow = heldRow(rows.first);
    target.endRow = heldRow(rows.end);
    target.rowOffset = rowOffset_;
    target.litTiles = &lit_;
    bool drawn = shader.drawColorEffect(target);
    if (drawn && !target.markedLitPixels) {
        auto columns = pixelRange(origin.x * scale_, (origin.x + rectangle.width) * scale_, width_);
        auto covered = pixelRange(origin.y * scale_ - rowOffset_,
                                  (origin.y + rectangle.height) * scale_ - rowOffset_, height_);
        lit_.markRect(columns[0], std::max(covered[0], target.firstRow), columns[1],
                      std::min(covered[1], target.endRow));
    }
    return drawn;
}

void OffscreenLayer::blur(double radius) {
    double sigma = radius * scale_;
    if (isEmpty() || !std::isfinite(sigma) || sigma <= 0) {
        return;
    }
    // Unlit tiles are clear, so the blur works within the lit tiles' bounds and what it spreads them to: the rest
    // of the layer stays clear.
    constexpr int tile = LitTiles::tileSize;
    LitBox box{lit_.columns(), lit_.rows(), 0, 0};
    for (int tileRow = 0; tileRow < lit_.rows(); ++tileRow) {
        for (int tileColumn = 0; tileColumn < lit_.columns(); ++tileColumn) {
            if (lit_.isLit(tileColumn, tileRow)) {
                box = {std::min(box.left, tileColumn), std::min(box.top, tileRow), std::max(box.right, tileColumn + 1),
                       std::max(box.bottom, tileRow + 1)};
            }
        }
    }
    lit_.markAll();
    if (box.isEmpty()) {
        return;
    }
    box = {box.left * tile, box.top * tile, std::min(box.right * tile, width_), std::min(box.bottom * tile, height_)};
    // Each pass reads one buffer and writes the other, which the layer keeps for its next blur.
    if (blurScratch_.size() < pixels_.size()) {
        blurScratch_.resize(pixels_.size());
    }
    float* other = blurScratch_.data();
    std::vector<double> sums;
    std::vector<std::array<int, 2>> runs;
    std::vector<std::array<int, 2>> changes;
    RowIntervals maybeLit;
    const std::size_t rowFloats = static_cast<std::size_t>(width_) * 4;
    for (int size : boxSizes(sigma)) {
        int boxRadius = (size - 1) / 2;
        if (boxRadius <= 0) {
            continue;
        }
        // Along the box's rows into `other`, noting where each row was written and may be lit.
        LitBox spread{width_, box.top, 0, box.bottom};
        maybeLit.top = box.top;
        maybeLit.intervals.clear();
        maybeLit.first.assign(1, 0);
        for (int row = box.top; row < box.bottom; ++row) {
            const float* line = pixels_.data() + row * rowFloats;
            runs.clear();
            appendLitRuns(line, box.left, box.right, runs);
            if (!runs.empty()) {
                auto written = boxRow(line, width_, runs, boxRadius, other + row * rowFloats, changes,
                                      maybeLit.intervals);
                spread.left = std::min(spread.left, written[0]);
                spread.right = std::max(spread.right, written[1]);
            }
            maybeLit.first.push_back(maybeLit.intervals.size());
        }
        if (spread.isEmpty()) {
            // Nothing lit: the layer is clear already.
            return;
        }
        // Rows with nothing lit were not written: cleared across the columns the next pass reads.
        for (int row = box.top; row < box.bottom; ++row) {
            if (maybeLit.of(row).empty()) {
                std::fill(other + row * rowFloats + spread.left * 4, other + row * rowFloats + spread.right * 4, 0.0f);
            }
        }
        box = boxColumns(other, width_, height_, spread, boxRadius, maybeLit, sums, pixels_.data());
    }
}

void OffscreenLayer::draw(const OffscreenLayer& layer, const CGRect& rect, Rows rows) {
    auto stretched = stretch(layer, rect);
    draw(stretched, rows);
}

OffscreenLayer::Stretch OffscreenLayer::stretch(const OffscreenLayer& layer, const CGRect& rect) const {
    Stretch stretch;
    if (isEmpty() || layer.isEmpty() || !(rect.size.width > 0) || !(rect.size.height > 0) ||
        !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height)) {
        return stretch;
    }
    // In the picture's rows: a band may hold any of them.
    auto columns = pixelRange(rect.origin.x * scale_, (rect.origin.x + rect.size.width) * scale_, width_);
    auto rows = pixelRange(rect.origin.y * scale_, (rect.origin.y + rect.size.height) * scale_,
                           std::numeric_limits<int>::max());
    if (columns[0] >= columns[1] || rows[0] >= rows[1]) {
        return stretch;
    }
    stretch.source_ = &layer;
    stretch.firstColumn_ = columns[0];
    stretch.endColumn_ = columns[1];
    stretch.firstRow_ = rows[0];
    stretch.endRow_ = rows[1];
    stretch.stepX_ = layer.width_ / (rect.size.width * scale_);
    stretch.stepY_ = layer.height_ / (rect.size.height * scale_);
    stretch.left_ = rect.origin.x * scale_;
    stretch.top_ = rect.origin.y * scale_;
    const auto count = static_cast<std::size_t>(columns[1] - columns[0]);
    stretch.sourceColumns_.resize(count);
    stretch.columnWeights_.resize(count);
    int innerFirst = columns[1];
    int innerEnd = columns[0];
    int inner = 0;
    for (int column = columns[0]; column < columns[1]; ++column) {
        double sx = (column + 0.5 - stretch.left_) * stretch.stepX_ - 0.5;
        int x0 = static_cast<int>(std::floor(sx));
        stretch.sourceColumns_[static_cast<std::size_t>(column - columns[0])] = x0;
        stretch.columnWeights_[static_cast<std::size_t>(column - columns[0])] = static_cast<float>(sx - x0);
        if (x0 >= 0 && x0 + 1 < layer.width_) {
            innerFirst = std::min(innerFirst, column);
            innerEnd = std::max(innerEnd, column + 1);
            ++inner;
        }
    }
    // The source columns grow with the destination's, so the inner ones are one range.
    if (inner > 0 && inner == innerEnd - innerFirst) {
        stretch.innerFirst_ = innerFirst;
        stretch.innerEnd_ = innerEnd;
    }
    stretch.upperMixed_.resize(count * 4);
    stretch.lowerMixed_.resize(count * 4);
    return stretch;
}

void OffscreenLayer::draw(Stretch& stretch, Rows rows) {
    drawStretch(stretch, rows, nullptr);
}

void OffscreenLayer::drawAnew(Stretch& stretch, Rows rows) {
    constexpr int tile = LitTiles::tileSize;
    const int first = heldRow(rows.first);
    if (first < 0 || first >= height_) {
        return;
    }
    const int tileRow = first / tile;
    // What was lit in this row of tiles, cleared below wherever the stretch does not write.
    std::vector<std::uint8_t> lastLit(static_cast<std::size_t>(lit_.columns()));
    for (int column = 0; column < lit_.columns(); ++column) {
        lastLit[static_cast<std::size_t>(column)] = lit_.isLit(column, tileRow) ? 1 : 0;
    }
    lit_.resetRow(tileRow);
    const Rows drawn{std::max(rows.first, rowOffset_ + tileRow * tile),
                     std::min(rows.end, rowOffset_ + std::min((tileRow + 1) * tile, height_))};
    const std::vector<std::array<int, 2>> nothing;
    for (int row = tileRow * tile; row < std::min((tileRow + 1) * tile, height_); ++row) {
        const int pictureRow = rowOffset_ + row;
        if (!stretch.source_ || pictureRow < std::max(drawn.first, stretch.firstRow_) ||
            pictureRow >= std::min(drawn.end, stretch.endRow_)) {
            clearAllBut(row, lastLit, nothing);
        }
    }
    drawStretch(stretch, drawn, &lastLit);
}

void OffscreenLayer::clearAllBut(int row, const std::vector<std::uint8_t>& lastLit,
                                 const std::vector<std::array<int, 2>>& kept) {
    constexpr int tile = LitTiles::tileSize;
    float* line = pixels_.data() + static_cast<std::size_t>(row) * width_ * 4;
    std::size_t next = 0;
    for (int column = 0; column < lit_.columns();) {
        if (!lastLit[static_cast<std::size_t>(column)]) {
            ++column;
            continue;
        }
        // Neighbouring lit tiles as one stretch, less the ranges kept (in order, each ending no earlier than
        // the one before).
        const int start = column * tile;
        while (column + 1 < lit_.columns() && lastLit[static_cast<std::size_t>(column + 1)]) {
            ++column;
        }
        const int end = std::min(++column * tile, width_);
        for (int at = start; at < end;) {
            while (next < kept.size() && kept[next][1] <= at) {
                ++next;
            }
            if (next < kept.size() && kept[next][0] <= at) {
                at = kept[next][1];
                continue;
            }
            const int gapEnd = next < kept.size() ? std::min(end, kept[next][0]) : end;
            std::fill(line + static_cast<std::size_t>(at) * 4, line + static_cast<std::size_t>(gapEnd) * 4,
                      0.0f);
            at = gapEnd;
        }
    }
}

SWIFTUI_PIXEL_LOOPS void OffscreenLayer::drawStretch(Stretch& stretch, Rows rows,
                                                     const std::vector<std::uint8_t>* lastLit) {
    if (!stretch.source_) {
        return;
    }
    const OffscreenLayer& layer = *stretch.source_;
    const int sourceWidth = layer.width_;
    const int sourceHeight = layer.height_;
    // Rows of the picture, within those the layer holds.
    const int firstRow = std::max({stretch.firstRow_, rows.first, rowOffset_});
    const int endRow = std::min({stretch.endRow_, rows.end, rowOffset_ + height_});
    if (firstRow >= endRow) {
        return;
    }
    const int firstColumn = stretch.firstColumn_;
    const int endColumn = stretch.endColumn_;
    const double stepX = stretch.stepX_;
    const double left = stretch.left_;
    // The source row `y`, or nothing beyond the edges, where every pixel is clear.
    static constexpr float clear[4]{};
    auto sourceRow = [&](int y) -> const float* {
        return y < 0 || y >= sourceHeight
                   ? nullptr
                   : layer.pixels_.data() + static_cast<std::size_t>(y) * sourceWidth * 4;
    };
    // The runs of source row `y` that hold anything, so empty stretches cost nothing.
    auto litRuns = [&](int y, std::vector<std::array<int, 2>>& runs) {
        runs.clear();
        if (const float* line = sourceRow(y)) {
            appendLitRuns(line, 0, sourceWidth, runs);
        }
    };
    // A destination row mixes source rows y0 and y0 + 1, each first mixed across at every destination column
    // it reaches. A stretched layer's rows repeat over several destination rows, which then share the same
    // two mixed rows and the same runs: both are made once for each y0.
    auto mixEdges = [&](const float* line, int first, int last, float* mixed) {
        for (int column = first; column < last; ++column) {
            const auto index = static_cast<std::size_t>(column - firstColumn);
            int x0 = stretch.sourceColumns_[index];
            float fx = stretch.columnWeights_[index];
            // The two source columns, with clear pixels beyond the edges.
            const float* leftPixel =
                line && x0 >= 0 && x0 < sourceWidth ? line + static_cast<std::size_t>(x0) * 4 : clear;
            const float* rightPixel = line && x0 + 1 >= 0 && x0 + 1 < sourceWidth
                                          ? line + static_cast<std::size_t>(x0 + 1) * 4
                                          : clear;
            storePixel(loadPixel(leftPixel) * (1 - fx) + loadPixel(rightPixel) * fx, mixed + index * 4);
        }
    };
    auto mixAcross = [&](int y, int first, int last, float* mixed) {
        const float* line = sourceRow(y);
        if (!line) {
            mixEdges(line, first, last, mixed);
            return;
        }
        // The columns whose two source columns both lie within the row, all but a few at the edges, take the
        // same arithmetic without the edge tests.
        const int innerFirst = std::clamp(stretch.innerFirst_, first, last);
        const int innerEnd = std::clamp(stretch.innerEnd_, innerFirst, last);
        mixEdges(line, first, innerFirst, mixed);
        for (int column = innerFirst; column < innerEnd; ++column) {
            const auto index = static_cast<std::size_t>(column - firstColumn);
            const float* leftPixel = line + static_cast<std::size_t>(stretch.sourceColumns_[index]) * 4;
            const float fx = stretch.columnWeights_[index];
            storePixel(loadPixel(leftPixel) * (1 - fx) + loadPixel(leftPixel + 4) * fx, mixed + index * 4);
        }
        mixEdges(line, innerEnd, last, mixed);
    };
    // Tiles that were clear before this drawing hold zeros, so what is laid over them needs no reading.
    constexpr int tile = LitTiles::tileSize;
    const int firstTileRow = (firstRow - rowOffset_) / tile;
    std::vector<std::uint8_t> wasLit;
    for (int tileRow = firstTileRow; tileRow <= (endRow - 1 - rowOffset_) / tile; ++tileRow) {
        for (int tileColumn = 0; tileColumn < lit_.columns(); ++tileColumn) {
            wasLit.push_back(lit_.isLit(tileColumn, tileRow) ? 1 : 0);
        }
    }
    auto& upperRuns = stretch.upperRuns_;
    auto& lowerRuns = stretch.lowerRuns_;
    auto& reached = stretch.reached_;
    std::vector<std::array<int, 2>> spans;
    // Where the source row that was below is mixed already, when it becomes the row above.
    std::vector<std::array<int, 2>> mixedBefore;
    // Mixes the row above across [first, last), but for the columns in `mixedBefore` (in order of their
    // starts).
    auto mixAboveAcross = [&](int y, int first, int last) {
        int at = first;
        for (const auto& [done, doneEnd] : mixedBefore) {
            if (done >= last) {
                break;
            }
            if (doneEnd <= at) {
                continue;
            }
            if (done > at) {
                mixAcross(y, at, done, stretch.upperMixed_.data());
            }
            at = std::max(at, doneEnd);
        }
        if (at < last) {
            mixAcross(y, at, last, stretch.upperMixed_.data());
        }
    };
    for (int row = firstRow; row < endRow; ++row) {
        double sy = (row + 0.5 - stretch.top_) * stretch.stepY_ - 0.5;
        int y0 = static_cast<int>(std::floor(sy));
        float fy = static_cast<float>(sy - y0);
        if (y0 != stretch.mixedFor_) {
            mixedBefore.clear();
            if (y0 == stretch.mixedFor_ + 1) {
                // The row below becomes the row above, mixed where the last rows reached.
                std::swap(upperRuns, lowerRuns);
                std::swap(stretch.upperMixed_, stretch.lowerMixed_);
                mixedBefore.swap(reached);
            } else {
                litRuns(y0, upperRuns);
            }
            litRuns(y0 + 1, lowerRuns);
            stretch.mixedFor_ = y0;
            reached.clear();
            spans.assign(upperRuns.begin(), upperRuns.end());
            spans.insert(spans.end(), lowerRuns.begin(), lowerRuns.end());
            std::sort(spans.begin(), spans.end());
            for (std::size_t index = 0; index < spans.size(); ++index) {
                int runStart = spans[index][0];
                int runEnd = spans[index][1];
                while (index + 1 < spans.size() && spans[index + 1][0] <= runEnd + 1) {
                    runEnd = std::max(runEnd, spans[++index][1]);
                }
                // Destination pixels whose sample reaches the run: one source pixel either side.
                double from = std::floor((runStart - 0.5) / stepX + left - 0.5);
                double to = std::ceil((runEnd + 0.5) / stepX + left + 0.5);
                int first = static_cast<int>(
                    std::clamp(from, static_cast<double>(firstColumn), static_cast<double>(endColumn)));
                int last = static_cast<int>(
                    std::clamp(to, static_cast<double>(firstColumn), static_cast<double>(endColumn)));
                if (first < last) {
                    reached.push_back({first, last});
                    mixAboveAcross(y0, first, last);
                    mixAcross(y0 + 1, first, last, stretch.lowerMixed_.data());
                }
            }
        }
        // The row as this layer holds it.
        const int held = row - rowOffset_;
        if (lastLit) {
            // What the last frame left here is cleared where nothing is laid over it; the rest is written
            // anew.
            clearAllBut(held, *lastLit, reached);
        }
        const std::uint8_t* rowWasLit =
            wasLit.data() + static_cast<std::size_t>(held / tile - firstTileRow) * lit_.columns();
        // Ranges of a row may overlap where a layer is shrunk: what this drawing laid down there is read
        // back.
        int drawnTo = std::numeric_limits<int>::min();
        for (const auto& [first, last] : reached) {
            lit_.mark(held, first, last);
            const int overlapEnd = std::min(last, drawnTo);
            drawnTo = std::max(drawnTo, last);
            // Tile by tile: over a tile that was clear, what is there is a known zero.
            for (int from = first; from < last;) {
                const int to = std::min({last, (from / tile + 1) * tile, from < overlapEnd ? overlapEnd : last});
                const float* upper =
                    stretch.upperMixed_.data() + static_cast<std::size_t>(from - firstColumn) * 4;
                const float* lower =
                    stretch.lowerMixed_.data() + static_cast<std::size_t>(from - firstColumn) * 4;
                float* out = pixels_.data() + (static_cast<std::size_t>(held) * width_ + from) * 4;
                const float* end = out + static_cast<std::size_t>(to - from) * 4;
                const bool over = rowWasLit[from / tile] || from < overlapEnd;
                // Two pixels at a time; each lane's arithmetic is the single pixel's below.
                PixelPair laid;
                if (over) {
                    for (; out + 8 <= end; upper += 8, lower += 8, out += 8) {
                        mixPairDown(upper, lower, fy, laid);
                        const PixelPair alpha = __builtin_shuffle(laid, PairLanes{3, 3, 3, 3, 7, 7, 7, 7});
                        const PixelPair zero{};
                        const PixelPair one = zero + 1.0f;
                        const PixelPair low = alpha < zero ? zero : alpha;
                        const PixelPair keep = one - (one < low ? one : low);
                        PixelPair under;
                        std::memcpy(&under, out, sizeof under);
                        laid += under * keep;
                        std::memcpy(out, &laid, sizeof laid);
                    }
                } else {
                    // Over a known zero the sample is what is laid: nothing below shows through.
                    for (; out + 8 <= end; upper += 8, lower += 8, out += 8) {
                        mixPairDown(upper, lower, fy, laid);
                        std::memcpy(out, &laid, sizeof laid);
                    }
                }
                for (; out < end; upper += 4, lower += 4, out += 4) {
                    Pixel sample = loadPixel(upper) * (1 - fy) + loadPixel(lower) * fy;
                    storePixel(over ? sample + loadPixel(out) * keptBelow(sample) : sample, out);
                }
                from = to;
            }
        }
    }
}

void OffscreenLayer::fillRoundedRect(const CGRect& rect, double cornerRadius, Color::Resolved color) {
    if (isEmpty()) {
        return;
    }
    auto columns = pixelRange(rect.origin.x * scale_ - 1, (rect.origin.x + rect.size.width) * scale_ + 1, width_);
    auto rows = pixelRange(rect.origin.y * scale_ - 1 - rowOffset_,
                           (rect.origin.y + rect.size.height) * scale_ + 1 - rowOffset_, height_);
    lit_.markRect(columns[0], rows[0], columns[1], rows[1]);
    for (int row = rows[0]; row < rows[1]; ++row) {
        float* out = pixels_.data() + (static_cast<std::size_t>(row) * width_ + columns[0]) * 4;
        for (int column = columns[0]; column < columns[1]; ++column, out += 4) {
            float alpha = color.opacity * roundedRectCoverage((column + 0.5) / scale_,
                                                              (rowOffset_ + row + 0.5) / scale_, rect,
                                                              cornerRadius, scale_);
            float keep = 1.0f - alpha;
            out[0] = color.red * alpha + out[0] * keep;
            out[1] = color.green * alpha + out[1] * keep;
            out[2] = color.blue * alpha + out[2] * keep;
            out[3] = alpha + out[3] * keep;
        }
    }
}

namespace {

// Four values in 8 bits, each kept within 0…its alpha's lane (a value that is not a number kept as 0) and
// rounded half away from zero as lround does (the values lie within 0…255, where taking away the whole part
// is exact).
Whole eightBitLanes(Pixel value, Pixel alpha) {
    const Pixel kept = value > 0 ? (alpha < value ? alpha : value) : Pixel{};
    const Pixel scaled = kept * 255.0f;
    const Whole whole = __builtin_convertvector(scaled, Whole);
    // A true comparison is -1 in every bit.
    return whole - (scaled - __builtin_convertvector(whole, Pixel) >= 0.5f);
}

// One pixel's four channels in 8 bits: alpha kept within 0…1, colour within 0…alpha, a value that is not a
// number stored as 0.
Whole eightBitChannels(const float* pixel) {
    const float alpha = pixel[3] > 0 ? std::min(pixel[3], 1.0f) : 0.0f;
    // Alpha's own lane comes out as alpha: a positive alpha is at most its own limit, any other is 0.
    return eightBitLanes(loadPixel(pixel), Pixel{} + alpha);
}

using Word = std::uint32_t __attribute__((vector_size(16)));

// Eight pixels' channels side by side, for the 8-bit rows eight pixels at a time.
using Eight = float __attribute__((vector_size(32)));
using EightWhole = std::int32_t __attribute__((vector_size(32)));
using EightWords = std::uint32_t __attribute__((vector_size(32)));

// `eightBitLanes` for eight lanes, the same arithmetic in each, as words shifted by `shift` and added to `words`.
// By reference, as a 32-byte vector may not cross a call in the baseline build.
void addEightBitLanes(const Eight& value, const Eight& alpha, int shift, EightWords& words) {
    const Eight kept = value > 0 ? (alpha < value ? alpha : value) : Eight{};
    const Eight scaled = kept * 255.0f;
    const EightWhole whole = __builtin_convertvector(scaled, EightWhole);
    words |= (EightWords)(whole - (scaled - __builtin_convertvector(whole, Eight) >= 0.5f)) << shift;
}

} // namespace

void OffscreenLayer::storeEightBitPixel(const float* pixel, std::uint8_t* out) {
    const Whole channels = eightBitChannels(pixel);
    for (int c = 0; c < 4; ++c) {
        out[c] = static_cast<std::uint8_t>(channels[c]);
    }
}

SWIFTUI_PIXEL_LOOPS void OffscreenLayer::storeEightBitARGBRow(const float* pixels, int count,
                                                              std::uint32_t* out) {
    int index = 0;
    // Eight pixels at a time, a channel to a vector, then four, then one by one: the same arithmetic, lane by
    // lane. Within each half of a vector, two pixels' channels are interleaved with two others' and then taken
    // apart, so a channel's lanes hold the pixels 0, 2, 4, 6, 1, 3, 5, 7, and the words are put back in order
    // at the end.
    for (; index + 8 <= count; index += 8, pixels += 32) {
        Eight p01;
        Eight p23;
        Eight p45;
        Eight p67;
        std::memcpy(&p01, pixels, sizeof p01);
        std::memcpy(&p23, pixels + 8, sizeof p23);
        std::memcpy(&p45, pixels + 16, sizeof p45);
        std::memcpy(&p67, pixels + 24, sizeof p67);
        const Eight redGreenLow = __builtin_shuffle(p01, p23, EightWhole{0, 8, 1, 9, 4, 12, 5, 13});
        const Eight redGreenHigh = __builtin_shuffle(p45, p67, EightWhole{0, 8, 1, 9, 4, 12, 5, 13});
        const Eight blueAlphaLow = __builtin_shuffle(p01, p23, EightWhole{2, 10, 3, 11, 6, 14, 7, 15});
        const Eight blueAlphaHigh = __builtin_shuffle(p45, p67, EightWhole{2, 10, 3, 11, 6, 14, 7, 15});
        const Eight red = __builtin_shuffle(redGreenLow, redGreenHigh, EightWhole{0, 1, 8, 9, 4, 5, 12, 13});
        const Eight green = __builtin_shuffle(redGreenLow, redGreenHigh, EightWhole{2, 3, 10, 11, 6, 7, 14, 15});
        const Eight blue = __builtin_shuffle(blueAlphaLow, blueAlphaHigh, EightWhole{0, 1, 8, 9, 4, 5, 12, 13});
        const Eight alpha = __builtin_shuffle(blueAlphaLow, blueAlphaHigh, EightWhole{2, 3, 10, 11, 6, 7, 14, 15});
        const Eight one = Eight{} + 1.0f;
        const Eight limit = alpha > 0 ? (one < alpha ? one : alpha) : Eight{};
        const EightWhole faint = limit * 255.0f < 0.5f;
        // All eight faint, folded lane by lane: a test of each lane on its own cost more than the conversion
        // it saves.
        const EightWhole halves = faint & __builtin_shuffle(faint, EightWhole{4, 5, 6, 7, 0, 1, 2, 3});
        const EightWhole quarters = halves & __builtin_shuffle(halves, EightWhole{2, 3, 0, 1, 6, 7, 4, 5});
        if ((quarters[0] & quarters[1]) != 0) {
            std::memset(out + index, 0, 8 * sizeof(std::uint32_t));
            continue;
        }
        EightWords argb{};
        addEightBitLanes(alpha, limit, 24, argb);
        addEightBitLanes(red, limit, 16, argb);
        addEightBitLanes(green, limit, 8, argb);
        addEightBitLanes(blue, limit, 0, argb);
        const EightWords ordered = __builtin_shuffle(argb, EightWhole{0, 4, 1, 5, 2, 6, 3, 7});
        std::memcpy(out + index, &ordered, sizeof ordered);
    }
    for (; index + 4 <= count; index += 4, pixels += 16) {
        const Pixel p0 = loadPixel(pixels);
        const Pixel p1 = loadPixel(pixels + 4);
        const Pixel p2 = loadPixel(pixels + 8);
        const Pixel p3 = loadPixel(pixels + 12);
        const Pixel redGreenLow = __builtin_shuffle(p0, p1, Whole{0, 4, 1, 5});
        const Pixel redGreenHigh = __builtin_shuffle(p2, p3, Whole{0, 4, 1, 5});
        const Pixel blueAlphaLow = __builtin_shuffle(p0, p1, Whole{2, 6, 3, 7});
        const Pixel blueAlphaHigh = __builtin_shuffle(p2, p3, Whole{2, 6, 3, 7});
        const Pixel red = __builtin_shuffle(redGreenLow, redGreenHigh, Whole{0, 1, 4, 5});
        const Pixel green = __builtin_shuffle(redGreenLow, redGreenHigh, Whole{2, 3, 6, 7});
        const Pixel blue = __builtin_shuffle(blueAlphaLow, blueAlphaHigh, Whole{0, 1, 4, 5});
        const Pixel alpha = __builtin_shuffle(blueAlphaLow, blueAlphaHigh, Whole{2, 3, 6, 7});
        const Pixel one = Pixel{} + 1.0f;
        const Pixel limit = alpha > 0 ? (one < alpha ? one : alpha) : Pixel{};
        // Every channel is kept within its alpha's limit, so where no limit reaches half a step all four
        // pixels are 0: most of a faint glow's edge.
        const Whole faint = limit * 255.0f < 0.5f;
        if (faint[0] && faint[1] && faint[2] && faint[3]) {
            std::memset(out + index, 0, 4 * sizeof(std::uint32_t));
            continue;
        }
        const Word argb = (Word)eightBitLanes(alpha, limit) << 24 | (Word)eightBitLanes(red, limit) << 16 |
                          (Word)eightBitLanes(green, limit) << 8 | (Word)eightBitLanes(blue, limit);
        std::memcpy(out + index, &argb, sizeof argb);
    }
    for (; index < count; ++index, pixels += 4) {
        const Whole channels = eightBitChannels(pixels);
        out[index] = static_cast<std::uint32_t>(channels[3]) << 24 | static_cast<std::uint32_t>(channels[0]) << 16 |
                     static_cast<std::uint32_t>(channels[1]) << 8 | static_cast<std::uint32_t>(channels[2]);
    }
}

CGImageRef OffscreenLayer::image() const {
    if (isEmpty()) {
        return nullptr;
    }
    std::vector<std::uint8_t> bytes(pixels_.size());
    for (std::size_t index = 0; index < pixels_.size(); index += 4) {
        storeEightBitPixel(pixels_.data() + index, bytes.data() + index);
    }
    return CGImageCreate(static_cast<std::size_t>(width_), static_cast<std::size_t>(height_), 8, 32,
                         static_cast<std::size_t>(width_) * 4, CGColorSpaceCreateWithName(kCGColorSpaceSRGB),
                         kCGImageAlphaPremultipliedLast, CGDataProviderCreateWithCFData(std::move(bytes)), nullptr,
                         true, kCGRenderingIntentDefault);
}

} // namespace SwiftUI
