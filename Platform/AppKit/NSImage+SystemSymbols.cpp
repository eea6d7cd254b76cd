#include "Platform/AppKit/NSImage.hpp"

#include "Platform/Symbols/SymbolSet.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Symbol images carry twice their points in pixels, as on a Retina display.
constexpr double symbolPixelsPerPoint = 2;
constexpr CGFloat defaultPointSize = 13;

// The symbol weight nearest to a font weight.
Symbols::SymbolWeight symbolWeight(NSFontWeight weight) {
    static const std::pair<NSFontWeight, Symbols::SymbolWeight> weights[] = {
        {NSFontWeightUltraLight, Symbols::SymbolWeight::ultraLight}, {NSFontWeightThin, Symbols::SymbolWeight::thin},
        {NSFontWeightLight, Symbols::SymbolWeight::light},           {NSFontWeightRegular, Symbols::SymbolWeight::regular},
        {NSFontWeightMedium, Symbols::SymbolWeight::medium},         {NSFontWeightSemibold, Symbols::SymbolWeight::semibold},
        {NSFontWeightBold, Symbols::SymbolWeight::bold},             {NSFontWeightHeavy, Symbols::SymbolWeight::heavy},
        {NSFontWeightBlack, Symbols::SymbolWeight::black},
    };
    auto best = weights[3];
    for (const auto& candidate : weights) {
        if (std::abs(candidate.first - weight) < std::abs(best.first - weight)) {
            best = candidate;
        }
    }
    return best.second;
}

Symbols::SymbolColor symbolColor(const NSColor& color) {
    CGFloat red = 0;
    CGFloat green = 0;
    CGFloat blue = 0;
    CGFloat alpha = 1;
    color.getRed(&red, &green, &blue, &alpha);
    return Symbols::SymbolColor{red, green, blue, alpha};
}

} // namespace

NSImageSymbolConfiguration NSImageSymbolConfiguration::configurationWithPointSize(CGFloat pointSize,
                                                                                  NSFontWeight weight) {
    NSImageSymbolConfiguration configuration;
    configuration.pointSize = pointSize;
    configuration.weight = weight;
    return configuration;
}

NSImageSymbolConfiguration NSImageSymbolConfiguration::configurationWithHierarchicalColor(NSColor color) {
    NSImageSymbolConfiguration configuration;
    configuration.renderingMode = Symbols::SymbolRenderingMode::hierarchical;
    configuration.colors = {std::move(color)};
    return configuration;
}

NSImageSymbolConfiguration NSImageSymbolConfiguration::configurationWithPaletteColors(std::vector<NSColor> colors) {
    NSImageSymbolConfiguration configuration;
    configuration.renderingMode = Symbols::SymbolRenderingMode::palette;
    configuration.colors = std::move(colors);
    return configuration;
}

NSImageSymbolConfiguration NSImageSymbolConfiguration::configurationPreferringMonochrome() {
    NSImageSymbolConfiguration configuration;
    configuration.renderingMode = Symbols::SymbolRenderingMode::monochrome;
    return configuration;
}

NSImageSymbolConfiguration NSImageSymbolConfiguration::configurationPreferringMulticolor() {
    NSImageSymbolConfiguration configuration;
    configuration.renderingMode = Symbols::SymbolRenderingMode::multicolor;
    return configuration;
}

NSImageSymbolConfiguration
NSImageSymbolConfiguration::configurationByApplyingConfiguration(const NSImageSymbolConfiguration& other) const {
    NSImageSymbolConfiguration combined = *this;
    if (other.pointSize) {
        combined.pointSize = other.pointSize;
    }
    if (other.weight) {
        combined.weight = other.weight;
    }
    if (other.renderingMode) {
        combined.renderingMode = other.renderingMode;
        combined.colors = other.colors;
    }
    return combined;
}

std::shared_ptr<NSImage> NSImage::imageWithSystemSymbolName(const std::string& name,
                                                           const std::optional<std::string>& accessibilityDescription) {
    Symbols::SymbolDrawing drawing;
    drawing.name = name;
    drawing.pointSize = defaultPointSize;
    return symbolImage(std::move(drawing), accessibilityDescription);
}

std::shared_ptr<NSImage> NSImage::imageWithSystemSymbolName(const std::string& name, double variableValue,
                                                           const std::optional<std::string>& accessibilityDescription) {
    Symbols::SymbolDrawing drawing;
    drawing.name = name;
    drawing.pointSize = defaultPointSize;
    drawing.variableValue = std::clamp(variableValue, 0.0, 1.0);
    return symbolImage(std::move(drawing), accessibilityDescription);
}

std::shared_ptr<NSImage> NSImage::imageWithSymbolConfiguration(const NSImageSymbolConfiguration& configuration) const {
    if (!symbol_) {
        return nullptr;
    }
    auto drawing = *symbol_;
    if (configuration.pointSize) {
        drawing.pointSize = *configuration.pointSize;
    }
    if (configuration.weight) {
        drawing.weight = symbolWeight(*configuration.weight);
    }
    if (configuration.renderingMode) {
        drawing.renderingMode = *configuration.renderingMode;
        if (!configuration.colors.empty()) {
            drawing.styles.clear();
            for (const auto& color : configuration.colors) {
                drawing.styles.push_back(symbolColor(color));
            }
        }
    }
    return symbolImage(std::move(drawing), accessibilityDescription_);
}

std::shared_ptr<NSImage> NSImage::symbolImage(Symbols::SymbolDrawing drawing,
                                             std::optional<std::string> accessibilityDescription) {
    if (!Symbols::SymbolSet::shared().contains(drawing.name) || !(drawing.pointSize > 0)) {
        return nullptr;
    }
    auto pixels = Symbols::drawSymbol(drawing, symbolPixelsPerPoint);
    auto image = pixels ? initWithCGImage(pixels, NSSize{drawing.pointSize, drawing.pointSize}) : nullptr;
    if (!image) {
        return nullptr;
    }
    image->symbol_ = std::move(drawing);
    image->accessibilityDescription_ = std::move(accessibilityDescription);
    return image;
}
