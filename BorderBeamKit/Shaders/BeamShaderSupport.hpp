#pragma once

#include "Platform/SwiftUI/Shader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

// Pieces shared by the two beam shader functions: argument checks, the rounded-rectangle geometry, stop lists and
// the walk over the pixels a layer can light.
namespace BorderBeamKit::shading {

using Argument = SwiftUI::Shader::Argument;

inline constexpr std::array<float, 9> identityMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};

struct RGBA {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
};

inline bool allFinite(std::span<const float> values) {
    return std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); });
}

// The signed distance from (x, y) to the edge of the rectangle (0, 0, w, h) rounded by `radius`: negative inside.
inline float roundedRectDistance(float x, float y, float w, float h, float radius) {
    float r = std::clamp(radius, 0.0f, std::min(w, h) / 2);
    float qx = std::fabs(x - w / 2) - (w / 2 - r);
    float qy = std::fabs(y - h / 2) - (h / 2 - r);
    // What the library's float hypot works out (in doubles, where no square overflows), without its call and
    // its checks for infinities: it runs for every pixel a layer can light.
    const double ox = std::max(qx, 0.0f);
    const double oy = std::max(qy, 0.0f);
    float outside = static_cast<float>(std::sqrt(ox * ox + oy * oy));
    return outside + std::min(std::max(qx, qy), 0.0f) - r;
}

// How much of a pixel of `pixel` points lies on the near side of an edge at signed distance `distance`: 1 well
// inside, 0 well outside, smoothed over one pixel.
inline float coverage(float distance, float pixel) {
    return std::clamp(0.5f - distance / pixel, 0.0f, 1.0f);
}

// The value of a stop list (position, value pairs) at `position`: the first value up to the first position, the
// last after the last, linear in between. `fallback` for an empty list.
inline float stopValue(std::span<const float> pairs, float position, float fallback) {
    std::size_t count = pairs.size() / 2;
    if (count == 0) {
        return fallback;
    }
    if (pairs[0] >= position) {
        return pairs[1];
    }
    for (std::size_t index = 1; index < count; ++index) {
        float a = pairs[index * 2 - 2];
        float b = pairs[index * 2];
        if (b >= position) {
            float u = b > a ? (position - a) / (b - a) : 1.0f;
            return pairs[index * 2 - 1] + (pairs[index * 2 + 1] - pairs[index * 2 - 1]) * u;
        }
    }
    return pairs[count * 2 - 1];
}

// Applies a colour matrix (row by row) to a straight colour and lays the result, with `alpha` and the source
// colour, over the pixel.
inline void blend(float* pixel, float r, float g, float b, float alpha, const std::array<float, 9>& matrix,
                  const SwiftUI::Color::Resolved& source) {
    alpha = std::clamp(alpha * source.opacity, 0.0f, 1.0f);
    if (!(alpha > 0)) {
        return;
    }
    float outR = std::clamp(matrix[0] * r + matrix[1] * g + matrix[2] * b, 0.0f, 1.0f) * source.red;
    float outG = std::clamp(matrix[3] * r + matrix[4] * g + matrix[5] * b, 0.0f, 1.0f) * source.green;
    float outB = std::clamp(matrix[6] * r + matrix[7] * g + matrix[8] * b, 0.0f, 1.0f) * source.blue;
    float keep = 1 - alpha;
    pixel[0] = outR * alpha + pixel[0] * keep;
    pixel[1] = outG * alpha + pixel[1] * keep;
    pixel[2] = outB * alpha + pixel[2] * keep;
    pixel[3] = alpha + pixel[3] * keep;
}

// Intervals [from, to) of x, in points.
using Spans = std::vector<std::pair<float, float>>;

inline void mergeSpans(Spans& spans) {
    std::sort(spans.begin(), spans.end());
    Spans merged;
    for (const auto& span : spans) {
        if (!merged.empty() && span.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, span.second);
        } else if (span.first < span.second) {
            merged.push_back(span);
        }
    }
    spans = std::move(merged);
}

inline Spans intersectSpans(const Spans& first, const Spans& second) {
    Spans result;
    for (const auto& a : first) {
        for (const auto& b : second) {
            float from = std::max(a.first, b.first);
            float to = std::min(a.second, b.second);
            if (from < to) {
                result.emplace_back(from, to);
            }
        }
    }
    mergeSpans(result);
    return result;
}

// The part of a row at height y within `depth` points of the edge of a rounded rectangle (w, h, radius): the
// whole row near the top and bottom (corners included), two strips elsewhere. `margin` widens for smoothing.
inline Spans edgeStrips(float y, float w, float h, float radius, float depth, float margin) {
    float reach = std::max(radius, depth) + margin;
    if (y < reach || y > h - reach) {
        return {{-margin, w + margin}};
    }
    float strip = depth + margin;
    if (2 * strip >= w) {
        return {{-margin, w + margin}};
    }
    return {{-margin, strip}, {w - strip, w + margin}};
}

// A box in the layer's points whose outside a part of the shading leaves dark.
struct Box {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// Walks the target's rows that fall in the filled rectangle and its band of rows; `spansOfRow(y)` answers the
// stretches of a row (in points) that may light up, and `shade(pixel, x, y)` is called for each pixel centre
// inside them.
template <class SpansOfRow, class Shade>
void walkLitPixels(SwiftUI::ColorEffectTarget& target, SpansOfRow&& spansOfRow, Shade&& shade) {
    double rectangleWidth = target.rectangleWidth;
    double rectangleHeight = target.rectangleHeight;
    if (!(rectangleWidth > 0) || !(rectangleHeight > 0) || !std::isfinite(rectangleWidth) ||
        !std::isfinite(rectangleHeight)) {
        return;
    }
    // Only the spans walked are drawn: they are what the target notes as lit.
    target.markedLitPixels = target.litTiles != nullptr;
    for (int row = std::max(target.firstRow, 0); row < std::min(target.endRow, target.height); ++row) {
        double y = target.originY + (target.rowOffset + row + 0.5) / target.scale;
        if (y < 0 || y >= rectangleHeight) {
            continue;
        }
        Spans spans = spansOfRow(static_cast<float>(y));
        for (const auto& span : spans) {
            double from = std::max(static_cast<double>(span.first), 0.0);
            double to = std::min(static_cast<double>(span.second), rectangleWidth);
            if (!(from < to)) {
                continue;
            }
            // Pixel columns whose centres lie in [from, to); clamped before any conversion to an integer.
            double first = std::clamp(std::ceil((from - target.originX) * target.scale - 0.5), 0.0,
                                      static_cast<double>(target.width));
            double last = std::clamp(std::ceil((to - target.originX) * target.scale - 0.5), 0.0,
                                     static_cast<double>(target.width));
            if (target.litTiles) {
                target.litTiles->mark(row, static_cast<int>(first), static_cast<int>(last));
            }
            float* pixel = target.pixels + (static_cast<std::size_t>(row) * target.width + static_cast<std::size_t>(first)) * 4;
            for (int column = static_cast<int>(first); column < static_cast<int>(last); ++column, pixel += 4) {
                shade(pixel, static_cast<float>(target.originX + (column + 0.5) / target.scale), static_cast<float>(y));
            }
        }
    }
}

} // namespace BorderBeamKit::shading
