#pragma once

#include "Platform/CoreGraphics/Types/CGImage.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"
#include "Platform/Symbols/SymbolDrawing.hpp"

#include <optional>
#include <string>
#include <vector>

namespace SwiftUI {

using SymbolRenderingMode = Symbols::SymbolRenderingMode;
using SymbolColorRenderingMode = Symbols::SymbolColorRenderingMode;
using SymbolVariableValueMode = Symbols::SymbolVariableValueMode;
using FontWeight = Symbols::SymbolWeight;

// A system symbol image as the declarative views describe it: its name, variable value and the modifiers applied to
// it, as data that views draw and tests read. Modifiers return a changed copy. Nothing here draws until asked.
class Image {
public:
    // `Image(systemName:)` and `Image(systemName:variableValue:)`; the value is kept between 0 and 1.
    static Image systemName(std::string name, std::optional<double> variableValue = std::nullopt);

    const std::string& systemName() const { return name_; }
    const std::optional<double>& variableValue() const { return variableValue_; }
    // Whether the system has a symbol of this name: an unknown one (a stored profile may hold any) draws nothing.
    bool isKnownSymbol() const;

    // `.font(.system(size:weight:))`: the symbol's point size and weight.
    Image font(double size, FontWeight weight = FontWeight::regular) const;
    // `.fontWeight(_:)`: the weight alone (a resizable symbol takes its size from its frame).
    Image fontWeight(FontWeight weight) const;
    Image resizable() const;
    Image symbolRenderingMode(std::optional<SymbolRenderingMode> mode) const;
    // `.foregroundStyle(_:)` with one, two or three styles (primary, secondary, tertiary).
    Image foregroundStyle(std::vector<Color> styles) const;
    Image symbolColorRenderingMode(SymbolColorRenderingMode mode) const;
    Image symbolVariableValueMode(SymbolVariableValueMode mode) const;

    std::optional<double> pointSize() const { return pointSize_; }
    FontWeight weight() const { return weight_; }
    bool isResizable() const { return resizable_; }
    const std::optional<SymbolRenderingMode>& renderingMode() const { return renderingMode_; }
    const std::vector<Color>& foregroundStyles() const { return styles_; }
    const std::optional<SymbolColorRenderingMode>& colorRenderingMode() const { return colorRenderingMode_; }
    const std::optional<SymbolVariableValueMode>& variableValueMode() const { return variableValueMode_; }

    // What it draws in `environment` at `pointSize` (its font's size when it has one and is not resizable,
    // else the size given, as a resizable image fills its frame): the styles resolved in the colour scheme,
    // the primary content colour when none is set. Nothing for an unknown name.
    std::optional<Symbols::SymbolDrawing> drawing(const EnvironmentValues& environment, double pointSize) const;
    // That drawing in pixels; null for an unknown name.
    CGImageRef render(const EnvironmentValues& environment, double pointSize, double scale) const;

    friend bool operator==(const Image&, const Image&) = default;

private:
    std::string name_;
    std::optional<double> variableValue_;
    std::optional<double> pointSize_;
    FontWeight weight_ = FontWeight::regular;
    bool resizable_ = false;
    std::optional<SymbolRenderingMode> renderingMode_;
    std::vector<Color> styles_;
    std::optional<SymbolColorRenderingMode> colorRenderingMode_;
    std::optional<SymbolVariableValueMode> variableValueMode_;
};

} // namespace SwiftUI
