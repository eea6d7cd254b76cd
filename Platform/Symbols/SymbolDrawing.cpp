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

// One layer's coverage, one byte a pixel.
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

// Grows (radius > 0) or thins (radius < 0) a mask: each pixel takes the largest (smallest) coverage around it.
std::vector<std::uint8_t> reweighted(const std::vector<std::uint8_t>& mask, int side, int radius) {
    if (radius == 0) {
        return mask;
    }
    bool grow = radius > 0;
    int reach = std::abs(radius);
    auto at = [&](int x, int y) -> std::uint8_t {
        if (x < 0 || y < 0 || x >= side || y >= side) {
            return 0;
        }
        return mask[static_cast<std::size_t>(y) * side + x];
    };
    std::vector<std::uint8_t> result(mask.size());
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            std::uint8_t value = at(x, y);
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    if (dx * dx + dy * dy > reach * reach) {
                        continue;
                    }
                    auto other = at(x + dx, y + dy);
                    value = grow ? std::max(value, other) : std::min(value, other);
                }
            }
            result[static_cast<std::size_t>(y) * side + x] = value;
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
    int radius = static_cast<int>(std::lround(weightOffset(drawing.weight) * side));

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
        auto mask = reweighted(layerMask(layer, side), side, radius);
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
