#include "Platform/SwiftUI/Image.hpp"

#include "Platform/Symbols/SymbolSet.hpp"

#include <algorithm>

namespace SwiftUI {

Image Image::systemName(std::string name, std::optional<double> variableValue) {
    Image image;
    image.name_ = std::move(name);
    if (variableValue) {
        image.variableValue_ = std::clamp(*variableValue, 0.0, 1.0);
    }
    return image;
}

bool Image::isKnownSymbol() const {
    return Symbols::SymbolSet::shared().contains(name_);
}

Image Image::font(double size, FontWeight weight) const {
    auto copy = *this;
    copy.pointSize_ = size;
    copy.weight_ = weight;
    return copy;
}

Image Image::fontWeight(FontWeight weight) const {
    auto copy = *this;
    copy.weight_ = weight;
    return copy;
}

Image Image::resizable() const {
    auto copy = *this;
    copy.resizable_ = true;
    return copy;
}

Image Image::symbolRenderingMode(std::optional<SymbolRenderingMode> mode) const {
    auto copy = *this;
    copy.renderingMode_ = mode;
    return copy;
}

Image Image::foregroundStyle(std::vector<Color> styles) const {
    auto copy = *this;
    copy.styles_ = std::move(styles);
    return copy;
}

Image Image::symbolColorRenderingMode(SymbolColorRenderingMode mode) const {
    auto copy = *this;
    copy.colorRenderingMode_ = mode;
    return copy;
}

Image Image::symbolVariableValueMode(SymbolVariableValueMode mode) const {
    auto copy = *this;
    copy.variableValueMode_ = mode;
    return copy;
}

std::optional<Symbols::SymbolDrawing> Image::drawing(const EnvironmentValues& environment, double pointSize) const {
    if (!isKnownSymbol()) {
        return std::nullopt;
    }
    Symbols::SymbolDrawing drawing;
    drawing.name = name_;
    drawing.pointSize = resizable_ ? pointSize : pointSize_.value_or(pointSize);
    drawing.weight = weight_;
    drawing.renderingMode = renderingMode_.value_or(SymbolRenderingMode::monochrome);
    drawing.styles.clear();
    for (const auto& style : styles_.empty() ? std::vector<Color>{Color::primary()} : styles_) {
        auto resolved = style.resolve(environment);
        drawing.styles.push_back(Symbols::SymbolColor{resolved.red, resolved.green, resolved.blue, resolved.opacity});
    }
    drawing.colorRenderingMode = colorRenderingMode_.value_or(SymbolColorRenderingMode::flat);
    drawing.variableValue = variableValue_;
    drawing.variableValueMode = variableValueMode_.value_or(SymbolVariableValueMode::color);
    return drawing;
}

CGImageRef Image::render(const EnvironmentValues& environment, double pointSize, double scale) const {
    auto described = drawing(environment, pointSize);
    return described ? Symbols::drawSymbol(*described, scale) : nullptr;
}

} // namespace SwiftUI
