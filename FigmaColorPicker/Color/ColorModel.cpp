/*
 * Maps each colour model to its raw text and its menu title, and reads raw text back by comparing
 * it with the forward mapping, so the two directions cannot drift apart.
 */
#include "FigmaColorPicker/Color/ColorModel.hpp"

namespace FigmaColorPicker {

std::string rawValue(ColorModel model) {
    switch (model) {
    case ColorModel::hex:
        return "hex";
    case ColorModel::rgb:
        return "rgb";
    case ColorModel::hsl:
        return "hsl";
    case ColorModel::hsb:
        return "hsb";
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets compilers
    // warn when a new model is unhandled.
    return {};
}

std::string title(ColorModel model) {
    switch (model) {
    case ColorModel::hex:
        return "Hex";
    case ColorModel::rgb:
        return "RGB";
    case ColorModel::hsl:
        return "HSL";
    case ColorModel::hsb:
        return "HSB";
    }
    return {};
}

std::optional<ColorModel> colorModelFromRawValue(std::string_view text) {
    for (auto model : allColorModels) {
        if (rawValue(model) == text) {
            return model;
        }
    }
    return std::nullopt;
}

} // namespace FigmaColorPicker
