#include "Platform/Symbols/SymbolDrawing.hpp"

#include "Platform/Symbols/SymbolSet.hpp"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace Symbols {
namespace {

// How far each weight grows (positive) or thins (negative) the glyph's outline, as a share of the drawn size.
double weightOffset(SymbolWeight weight) {
    switch (weight) {
    case SymbolWeight::ultraLight: return -0.045;
    case SymbolWeight::thin: return -0.03;
    case SymbolWeight::light: return -0.015;
    case SymbolWeight::regular: return 0;
    case SymbolWeight::medium: return 0.015;
    case SymbolWeight::semibold: return 0.025;
    case SymbolWeight::bold: return 0.035;
    case SymbolWeight::heavy: return 0.05;
    case SymbolWeight::black: return 0.065;
    }
    return 0;
}

// One layer's coverage at `side` pixels, one byte a pixel.
std::vector<std::uint8_t> layerMask(const GlyphLayer& layer, int side) {
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(side) * side, 0);
    QSvgRenderer renderer(QByteArray::fromStdString(layer.svg));
    if (!renderer.isValid()) {
        return mask;
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
    }
    for (int y = 0; y < side; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < side; ++x) {
            mask[static_cast<std::size_t>(y) * side + x] = static_cast<std::uint8_t>(qAlpha(row[x]));
        }
    }
    return mask;
}

// The squared distance from each of `count` values (`stride` apart) to the nearest zero among them, counting
// each value as a squared distance already walked, in place: one pass of the exact Euclidean distance
// transform (the lower envelope of the parabolas rooted at the values).
void squaredDistances1D(double* values, int count, std::size_t stride, std::vector<double>& line,
                        std::vector<int>& roots, std::vector<double>& bounds) {
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const auto n = static_cast<std::size_t>(count);
    line.resize(n);
    roots.resize(n);
    bounds.resize(n + 1);
    for (std::size_t index = 0; index < n; ++index) {
        line[index] = values[index * stride];
    }
    auto crossing = [&](int q, int p) {
        return ((line[static_cast<std::size_t>(q)] + q * q) - (line[static_cast<std::size_t>(p)] + p * p)) /
               (2.0 * (q - p));
    };
    std::size_t top = 0;
    roots[0] = 0;
    bounds[0] = -infinity;
    bounds[1] = infinity;
    for (int q = 1; q < count; ++q) {
        double cross = crossing(q, roots[top]);
        while (top > 0 && cross <= bounds[top]) {
            --top;
            cross = crossing(q, roots[top]);
        }
        ++top;
        roots[top] = q;
        bounds[top] = cross;
        bounds[top + 1] = infinity;
    }
    std::size_t segment = 0;
    for (int q = 0; q < count; ++q) {
        while (bounds[segment + 1] < q) {
            ++segment;
        }
        int p = roots[segment];
        values[static_cast<std::size_t>(q) * stride] = (q - p) * (q - p) + line[static_cast<std::size_t>(p)];
    }
}

// For each pixel of a `side` square, the squared distance to the nearest pixel where `from` holds.
std::vector<double> squaredDistances(const std::vector<bool>& from, int side) {
    // Far, yet finite: the envelope's arithmetic stays exact where a distance is near.
    constexpr double far = 1e20;
    std::vector<double> distances(from.size());
    for (std::size_t index = 0; index < from.size(); ++index) {
        distances[index] = from[index] ? 0 : far;
    }
    std::vector<double> line;
    std::vector<int> roots;
    std::vector<double> bounds;
    for (int x = 0; x < side; ++x) {
        squaredDistances1D(&distances[static_cast<std::size_t>(x)], side, static_cast<std::size_t>(side),
                           line, roots, bounds);
    }
    for (int y = 0; y < side; ++y) {
        squaredDistances1D(&distances[static_cast<std::size_t>(y) * side], side, 1, line, roots, bounds);
    }
    return distances;
}

// Sub-pixels a pixel along each side when a layer is grown or thinned, so that a weight moves the edge by a
// fraction of a pixel too (a medium symbol at 16 points is heavier than a regular one).
constexpr int weightSamples = 4;

// The layer's coverage with its outline moved out (`offset` > 0) or in (< 0) by `offset` pixels: the glyph
// drawn at four times the size, each sub-pixel covered as far as the moved outline reaches over it (by its
// distance from the shape, or from its outside), then averaged back down.
std::vector<std::uint8_t> reweightedLayer(const GlyphLayer& layer, int side, double offset) {
    if (offset == 0) {
        return layerMask(layer, side);
    }
    const int fine = side * weightSamples;
    const auto mask = layerMask(layer, fine);
    const bool grow = offset > 0;
    std::vector<bool> from(mask.size());
    for (std::size_t index = 0; index < mask.size(); ++index) {
        const bool inside = mask[index] >= 128;
        from[index] = grow ? inside : !inside;
    }
    const auto distances = squaredDistances(from, fine);
    // The outline lies half a sub-pixel beyond the centres of the sub-pixels at its edge.
    const double reach = std::abs(offset) * weightSamples;
    std::vector<double> coverage(mask.size());
    for (int y = 0; y < fine; ++y) {
        for (int x = 0; x < fine; ++x) {
            const auto index = static_cast<std::size_t>(y) * fine + x;
            double distance = std::sqrt(distances[index]);
            if (!grow) {
                // Beyond the square is outside: a shape that reaches the edge thins from there too.
                distance = std::min<double>(distance, std::min({x + 1, y + 1, fine - x, fine - y}));
            }
            coverage[index] =
                grow ? std::clamp(reach + 1 - distance, 0.0, 1.0) : std::clamp(distance - reach, 0.0, 1.0);
        }
    }
    std::vector<std::uint8_t> result(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            double covered = 0;
            for (int dy = 0; dy < weightSamples; ++dy) {
                for (int dx = 0; dx < weightSamples; ++dx) {
                    covered += coverage[static_cast<std::size_t>(y * weightSamples + dy) * fine +
                                        x * weightSamples + dx];
                }
            }
            result[static_cast<std::size_t>(y) * side + x] =
                static_cast<std::uint8_t>(std::lround(covered * 255 / (weightSamples * weightSamples)));
        }
    }
    return result;
}

std::optional<SymbolColor> parseTint(const std::string& text) {
    QColor colour(QString::fromStdString(text));
    if (!colour.isValid()) {
        return std::nullopt;
    }
    return SymbolColor{colour.redF(), colour.greenF(), colour.blueF(), 1};
}

// The colour of layer `index` of `count`, and how strongly it shows.
SymbolColor layerColor(const SymbolDrawing& drawing, const GlyphLayer& layer, std::size_t index) {
    SymbolColor primary = drawing.styles.empty() ? SymbolColor{} : drawing.styles.front();
    switch (drawing.renderingMode) {
    case SymbolRenderingMode::monochrome:
        return primary;
    case SymbolRenderingMode::hierarchical: {
        static const double levels[] = {1.0, 0.5, 0.25};
        primary.opacity *= levels[std::min<std::size_t>(index, 2)];
        return primary;
    }
    case SymbolRenderingMode::palette:
        return drawing.styles.empty() ? primary : drawing.styles[std::min(index, drawing.styles.size() - 1)];
    case SymbolRenderingMode::multicolor:
        if (layer.tint) {
            if (auto tint = parseTint(*layer.tint)) {
                return *tint;
            }
        }
        return primary;
    }
    return primary;
}

} // namespace

CGImageRef drawSymbol(const SymbolDrawing& drawing, double scale) {
    const auto* glyph = SymbolSet::shared().glyph(drawing.name);
    int side = static_cast<int>(std::lround(drawing.pointSize * scale));
    if (glyph == nullptr || side <= 0) {
        return nullptr;
    }
    const double offset = weightOffset(drawing.weight) * side;

    // The variable layers in order: the value lights the first share of them.
    std::size_t variableCount = 0;
    for (const auto& layer : glyph->layers) {
        variableCount += layer.variable ? 1 : 0;
    }

    QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    std::size_t variableIndex = 0;
    for (std::size_t index = 0; index < glyph->layers.size(); ++index) {
        const auto& layer = glyph->layers[index];
        auto colour = layerColor(drawing, layer, index);
        if (layer.variable && drawing.variableValue) {
            ++variableIndex;
            double threshold = static_cast<double>(variableIndex) / static_cast<double>(variableCount);
            bool lit = *drawing.variableValue + 1e-9 >= threshold || (variableCount == 1 && *drawing.variableValue > 0);
            if (!lit) {
                if (drawing.variableValueMode == SymbolVariableValueMode::draw) {
                    continue;
                }
                colour.opacity *= 0.25;
            }
        }
        auto mask = reweightedLayer(layer, side, offset);
        QImage alpha(side, side, QImage::Format_Alpha8);
        for (int y = 0; y < side; ++y) {
            std::copy_n(&mask[static_cast<std::size_t>(y) * side], side, alpha.scanLine(y));
        }
        QImage tinted(side, side, QImage::Format_ARGB32_Premultiplied);
        tinted.fill(Qt::transparent);
        {
            QPainter fill(&tinted);
            QColor base = QColor::fromRgbF(colour.red, colour.green, colour.blue, colour.opacity);
            if (drawing.colorRenderingMode == SymbolColorRenderingMode::gradient) {
                // Lighter at the top, the colour itself at the bottom.
                QLinearGradient gradient(0, 0, 0, side);
                gradient.setColorAt(0, base.lighter(140));
                gradient.setColorAt(1, base);
                fill.fillRect(tinted.rect(), gradient);
            } else {
                fill.fillRect(tinted.rect(), base);
            }
            fill.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            fill.drawImage(0, 0, alpha);
        }
        painter.drawImage(0, 0, tinted);
    }
    painter.end();

    auto rgba = canvas.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y) {
        std::copy_n(rgba.constScanLine(y), side * 4, &pixels[static_cast<std::size_t>(y) * side * 4]);
    }
    return std::make_shared<const CGImage>(side, side, std::move(pixels));
}

} // namespace Symbols
