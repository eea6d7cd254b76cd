#include "Platform/SwiftUI/OffscreenLayer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace SwiftUI {

namespace {

// Pixels of a length in points, rounded up; 0 for anything not positive and finite or absurdly large.
int pixelCount(double points, double scale) {
    double pixels = std::ceil(points * scale);
    if (!std::isfinite(pixels) || pixels <= 0 || pixels > 65536) {
        return 0;
    }
    return static_cast<int>(pixels);
}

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

// One box pass over `count` pixels `stride` floats apart, with clear pixels beyond both ends.
void boxLine(float* line, int count, std::size_t stride, int radius, std::vector<float>& scratch) {
    scratch.assign(static_cast<std::size_t>(count) * 4, 0.0f);
    std::array<double, 4> sum{};
    auto at = [&](int index) { return line + static_cast<std::size_t>(index) * stride; };
    for (int index = 0; index < std::min(radius, count); ++index) {
        for (int c = 0; c < 4; ++c) {
            sum[c] += at(index)[c];
        }
    }
    double width = 2.0 * radius + 1.0;
    for (int index = 0; index < count; ++index) {
        int entering = index + radius;
        int leaving = index - radius - 1;
        for (int c = 0; c < 4; ++c) {
            if (entering < count) {
                sum[c] += at(entering)[c];
            }
            if (leaving >= 0) {
                sum[c] -= at(leaving)[c];
            }
            scratch[static_cast<std::size_t>(index) * 4 + c] = static_cast<float>(std::max(0.0, sum[c] / width));
        }
    }
    for (int index = 0; index < count; ++index) {
        std::copy_n(scratch.data() + static_cast<std::size_t>(index) * 4, 4, at(index));
    }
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

OffscreenLayer::OffscreenLayer(CGSize size, double scale) : size_(size), scale_(scale) {
    if (std::isfinite(scale) && scale > 0) {
        width_ = pixelCount(size.width, scale);
        height_ = pixelCount(size.height, scale);
    }
    if (width_ == 0 || height_ == 0) {
        width_ = height_ = 0;
    }
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0.0f);
    lit_ = LitTiles(width_, height_);
}

void OffscreenLayer::clear() {
    constexpr int tile = LitTiles::tileSize;
    for (int tileRow = 0; tileRow < lit_.rows(); ++tileRow) {
        for (int tileColumn = 0; tileColumn < lit_.columns(); ++tileColumn) {
            if (!lit_.isLit(tileColumn, tileRow)) {
                continue;
            }
            int left = tileColumn * tile;
            int right = std::min(left + tile, width_);
            for (int row = tileRow * tile; row < std::min((tileRow + 1) * tile, height_); ++row) {
                float* out = pixels_.data() + (static_cast<std::size_t>(row) * width_ + left) * 4;
                std::fill(out, out + static_cast<std::size_t>(right - left) * 4, 0.0f);
            }
        }
    }
    lit_.reset();
}

bool OffscreenLayer::drawColorEffect(const Shader& shader, CGPoint origin, CGSize rectangle, Color::Resolved source) {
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
    target.litTiles = &lit_;
    bool drawn = shader.drawColorEffect(target);
    if (drawn && !target.markedLitPixels) {
        auto columns = pixelRange(origin.x * scale_, (origin.x + rectangle.width) * scale_, width_);
        auto rows = pixelRange(origin.y * scale_, (origin.y + rectangle.height) * scale_, height_);
        lit_.markRect(columns[0], rows[0], columns[1], rows[1]);
    }
    return drawn;
}

void OffscreenLayer::blur(double radius) {
    double sigma = radius * scale_;
    if (isEmpty() || !std::isfinite(sigma) || sigma <= 0) {
        return;
    }
    lit_.markAll();
    std::vector<float> scratch;
    for (int size : boxSizes(sigma)) {
        int boxRadius = (size - 1) / 2;
        if (boxRadius <= 0) {
            continue;
        }
        for (int row = 0; row < height_; ++row) {
            boxLine(pixels_.data() + static_cast<std::size_t>(row) * width_ * 4, width_, 4, boxRadius, scratch);
        }
        for (int column = 0; column < width_; ++column) {
            boxLine(pixels_.data() + static_cast<std::size_t>(column) * 4, height_, static_cast<std::size_t>(width_) * 4,
                    boxRadius, scratch);
        }
    }
}

void OffscreenLayer::draw(const OffscreenLayer& layer, const CGRect& rect) {
    if (isEmpty() || layer.isEmpty() || !(rect.size.width > 0) || !(rect.size.height > 0) ||
        !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height)) {
        return;
    }
    // The runs of each source row that hold anything, so empty stretches cost nothing.
    std::vector<std::vector<std::array<int, 2>>> runs(static_cast<std::size_t>(layer.height_));
    for (int y = 0; y < layer.height_; ++y) {
        const float* row = layer.pixels_.data() + static_cast<std::size_t>(y) * layer.width_ * 4;
        for (int x = 0; x < layer.width_; ++x) {
            bool lit = row[x * 4] != 0 || row[x * 4 + 1] != 0 || row[x * 4 + 2] != 0 || row[x * 4 + 3] != 0;
            auto& rowRuns = runs[static_cast<std::size_t>(y)];
            if (lit && !rowRuns.empty() && rowRuns.back()[1] == x) {
                rowRuns.back()[1] = x + 1;
            } else if (lit) {
                rowRuns.push_back({x, x + 1});
            }
        }
    }
    auto columns = pixelRange(rect.origin.x * scale_, (rect.origin.x + rect.size.width) * scale_, width_);
    auto rows = pixelRange(rect.origin.y * scale_, (rect.origin.y + rect.size.height) * scale_, height_);
    double stepX = layer.width_ / (rect.size.width * scale_);
    double stepY = layer.height_ / (rect.size.height * scale_);
    double left = rect.origin.x * scale_;
    auto source = [&](int x, int y, int c) -> float {
        if (x < 0 || y < 0 || x >= layer.width_ || y >= layer.height_) {
            return 0.0f;
        }
        return layer.pixels_[(static_cast<std::size_t>(y) * layer.width_ + x) * 4 + c];
    };
    std::vector<std::array<int, 2>> spans;
    for (int row = rows[0]; row < rows[1]; ++row) {
        double sy = (row + 0.5 - rect.origin.y * scale_) * stepY - 0.5;
        int y0 = static_cast<int>(std::floor(sy));
        float fy = static_cast<float>(sy - y0);
        spans.clear();
        for (int y : {y0, y0 + 1}) {
            if (y >= 0 && y < layer.height_) {
                const auto& rowRuns = runs[static_cast<std::size_t>(y)];
                spans.insert(spans.end(), rowRuns.begin(), rowRuns.end());
            }
        }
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
            int first = static_cast<int>(std::clamp(from, static_cast<double>(columns[0]), static_cast<double>(columns[1])));
            int last = static_cast<int>(std::clamp(to, static_cast<double>(columns[0]), static_cast<double>(columns[1])));
            lit_.mark(row, first, last);
            float* out = pixels_.data() + (static_cast<std::size_t>(row) * width_ + first) * 4;
            for (int column = first; column < last; ++column, out += 4) {
                double sx = (column + 0.5 - left) * stepX - 0.5;
                int x0 = static_cast<int>(std::floor(sx));
                float fx = static_cast<float>(sx - x0);
                std::array<float, 4> sample{};
                for (int c = 0; c < 4; ++c) {
                    float top = source(x0, y0, c) * (1 - fx) + source(x0 + 1, y0, c) * fx;
                    float bottom = source(x0, y0 + 1, c) * (1 - fx) + source(x0 + 1, y0 + 1, c) * fx;
                    sample[c] = top * (1 - fy) + bottom * fy;
                }
                float keep = 1.0f - std::clamp(sample[3], 0.0f, 1.0f);
                for (int c = 0; c < 4; ++c) {
                    out[c] = sample[c] + out[c] * keep;
                }
            }
        }
    }
}

void OffscreenLayer::fillRoundedRect(const CGRect& rect, double cornerRadius, Color::Resolved color) {
    if (isEmpty()) {
        return;
    }
    auto columns = pixelRange(rect.origin.x * scale_ - 1, (rect.origin.x + rect.size.width) * scale_ + 1, width_);
    auto rows = pixelRange(rect.origin.y * scale_ - 1, (rect.origin.y + rect.size.height) * scale_ + 1, height_);
    lit_.markRect(columns[0], rows[0], columns[1], rows[1]);
    for (int row = rows[0]; row < rows[1]; ++row) {
        float* out = pixels_.data() + (static_cast<std::size_t>(row) * width_ + columns[0]) * 4;
        for (int column = columns[0]; column < columns[1]; ++column, out += 4) {
            float alpha = color.opacity *
                          roundedRectCoverage((column + 0.5) / scale_, (row + 0.5) / scale_, rect, cornerRadius, scale_);
            float keep = 1.0f - alpha;
            out[0] = color.red * alpha + out[0] * keep;
            out[1] = color.green * alpha + out[1] * keep;
            out[2] = color.blue * alpha + out[2] * keep;
            out[3] = alpha + out[3] * keep;
        }
    }
}

void OffscreenLayer::storeEightBitPixel(const float* pixel, std::uint8_t* out) {
    // Written so that a value that is not a number becomes 0.
    float alpha = pixel[3] > 0 ? std::min(pixel[3], 1.0f) : 0.0f;
    for (std::size_t c = 0; c < 4; ++c) {
        float value = c == 3 ? alpha : (pixel[c] > 0 ? std::min(pixel[c], alpha) : 0.0f);
        out[c] = static_cast<std::uint8_t>(std::lround(value * 255.0f));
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
