#pragma once

#include "Platform/CoreGraphics/Types/CGImage.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Symbols {

enum class SymbolWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class SymbolRenderingMode { monochrome, hierarchical, palette, multicolor };
enum class SymbolColorRenderingMode { flat, gradient };
enum class SymbolVariableValueMode { color, draw };

// A colour to draw with: gamma-encoded sRGB components and an opacity, from 0 to 1.
struct SymbolColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;
    friend bool operator==(const SymbolColor&, const SymbolColor&) = default;
};

// Everything that decides how a symbol looks: what the platform's symbol images and configurations carry.
struct SymbolDrawing {
    std::string name;
    double pointSize = 13;
    SymbolWeight weight = SymbolWeight::regular;
    SymbolRenderingMode renderingMode = SymbolRenderingMode::monochrome;
    // The styles in order (primary, secondary, tertiary); the monochrome mode reads only the first.
    std::vector<SymbolColor> styles{SymbolColor{}};
    SymbolColorRenderingMode colorRenderingMode = SymbolColorRenderingMode::flat;
    // From 0 to 1; none draws every layer fully.
    std::optional<double> variableValue;
    SymbolVariableValueMode variableValueMode = SymbolVariableValueMode::color;

    friend bool operator==(const SymbolDrawing&, const SymbolDrawing&) = default;
};

// The symbol drawn in a square of `pointSize` points at `scale` pixels per point: each layer of its glyph as a mask
// (grown or thinned by the weight) in its colour. Monochrome colours every layer with the first style; hierarchical
// shows later layers of the first style more faintly; palette gives layer n the style n (the last style for the
// rest); multicolour gives layers their own tints. A variable layer beyond the value is faint (colour mode) or left
// out (draw mode). Null for a name the symbol set does not have: it draws nothing.
CGImageRef drawSymbol(const SymbolDrawing& drawing, double scale = 1);

} // namespace Symbols
