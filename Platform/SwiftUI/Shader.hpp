#pragma once

#include "Platform/Foundation/Bundle/Bundle.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/LitTiles.hpp"

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace SwiftUI {

// Where a colour effect draws: pixels as premultiplied RGBA in single precision, rows top first; the effect
// lays its colours over what is there (source over). Pixel (i, j) has its centre at (originX + (i + 0.5) /
// scale, originY + (rowOffset + j + 0.5) / scale) in the layer's points (origin at the layer's top left), so
// a target may reach beyond the layer; the effect colours only the filled rectangle (0, 0, rectangle width,
// rectangle height) and leaves every other pixel clear.
struct ColorEffectTarget {
    int width = 0;
    int height = 0;
    // Pixels per point.
    double scale = 1;
    double originX = 0;
    double originY = 0;
    // The filled rectangle the effect is applied to, in points, and its colour.
    double rectangleWidth = 0;
    double rectangleHeight = 0;
    Color::Resolved source;
    float* pixels = nullptr;
    // Only pixel rows [firstRow, endRow) are drawn: a target drawn band by band keeps every other row as it
    // is.
    int firstRow = 0;
    int endRow = std::numeric_limits<int>::max();
    // The rows of a picture that lie above the target's first row, when the target holds a band of a taller
    // one.
    int rowOffset = 0;
    // Where the effect notes the pixels it drew, when it can; it sets `markedLitPixels` then. An effect that does
    // not counts as having drawn its whole rectangle.
    LitTiles* litTiles = nullptr;
    bool markedLitPixels = false;
};

class Shader;

// The compiled code of one colour-effect function. It computes each pixel from its position and the source colour
// alone, and may skip pixels it cannot light (they stay as they are). False when the arguments do not fit the function's
// parameters; nothing is drawn then.
using CompiledColorEffect = bool (*)(const Shader& shader, ColorEffectTarget& target);

// A function of a shader library, with its compiled code.
class ShaderFunction {
public:
    ShaderFunction(std::string name, CompiledColorEffect code) : name_(std::move(name)), code_(code) {}
    const std::string& name() const { return name_; }
    CompiledColorEffect code() const { return code_; }
    friend bool operator==(const ShaderFunction&, const ShaderFunction&) = default;

private:
    std::string name_;
    CompiledColorEffect code_;
};

// A function called with its arguments: numbers, pairs, arrays of numbers and colours, all single precision.
class Shader {
public:
    struct Pair {
        float x = 0;
        float y = 0;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    struct Argument {
        std::variant<float, Pair, std::vector<float>, Color::Resolved> value;

        static Argument floatValue(double value) { return {static_cast<float>(value)}; }
        static Argument float2(double x, double y) { return {Pair{static_cast<float>(x), static_cast<float>(y)}}; }
        static Argument floatArray(std::vector<float> values) { return {std::move(values)}; }
        static Argument color(Color::Resolved color) { return {color}; }

        const float* number() const { return std::get_if<float>(&value); }
        const Pair* pair() const { return std::get_if<Pair>(&value); }
        const std::vector<float>* array() const { return std::get_if<std::vector<float>>(&value); }
        const Color::Resolved* colorValue() const { return std::get_if<Color::Resolved>(&value); }
        friend bool operator==(const Argument&, const Argument&) = default;
    };

    Shader(ShaderFunction function, std::vector<Argument> arguments)
        : function_(std::move(function)), arguments_(std::move(arguments)) {}

    const ShaderFunction& function() const { return function_; }
    const std::vector<Argument>& arguments() const { return arguments_; }
    friend bool operator==(const Shader&, const Shader&) = default;

    // Draws the effect applied to a rectangle of `target.source`; false when the function refused its arguments.
    bool drawColorEffect(ColorEffectTarget& target) const { return function_.code()(*this, target); }

private:
    ShaderFunction function_;
    std::vector<Argument> arguments_;
};

// The compiled code a module brings for its library, by function name. Registering a name again replaces it.
void registerCompiledShader(std::string name, CompiledColorEffect code);

// A library of shader functions made from a bundle: the bundle's "default.metallib" names the functions it holds
// ({"functions": ["name", …]}); each name is bound to the code compiled for it. A bundle without a readable
// library has an empty one.
class ShaderLibrary {
public:
    static ShaderLibrary bundle(const Foundation::Bundle& bundle);
    // The library's file inside a bundle.
    static constexpr std::string_view fileName = "default";
    static constexpr std::string_view fileExtension = "metallib";

    // Nothing when the library does not hold the name or no code was compiled for it.
    std::optional<ShaderFunction> function(std::string_view name) const;
    const std::vector<std::string>& functionNames() const { return names_; }

private:
    std::vector<std::string> names_;
};

} // namespace SwiftUI
