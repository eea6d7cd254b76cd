#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace FigmaColorPicker {

// The input models the picker can show, in menu order.
enum class ColorModel { hex, rgb, hsl, hsb };

inline constexpr std::array<ColorModel, 4> allColorModels{ColorModel::hex, ColorModel::rgb, ColorModel::hsl,
                                                          ColorModel::hsb};

std::string rawValue(ColorModel model);
// What the menu and the selector show; also a model's identity in lists.
std::string title(ColorModel model);
// Exactly the four raw values, case-sensitive.
std::optional<ColorModel> colorModelFromRawValue(std::string_view rawValue);

} // namespace FigmaColorPicker
