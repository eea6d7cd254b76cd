#pragma once

#include "Platform/SwiftUI/Color.hpp"
#include "Platform/SwiftUI/EnvironmentValues.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace Utils {

// How a glass background looks: which of the glass variants, an optional tint, and an optional colour scheme
// that overrides the surroundings' one. Part of the stored preferences, so its JSON form is a stored format.
class LiquidGlassStyle {
public:
    std::int64_t variant = 0;
    std::optional<SwiftUI::Color> tintColor;

    LiquidGlassStyle() = default;
    LiquidGlassStyle(std::int64_t variant, std::optional<SwiftUI::Color> tintColor = std::nullopt,
                     std::optional<SwiftUI::ColorScheme> colorScheme = std::nullopt);

    // The chosen scheme only where the system's glass can take one (macOS 26 on); absent before, whatever is
    // stored, so a style saved on a newer system keeps its scheme when edited on an older one.
    std::optional<SwiftUI::ColorScheme> colorScheme() const;
    void setColorScheme(std::optional<SwiftUI::ColorScheme> scheme) { _colorScheme = scheme; }
    // What is stored, on every system; equality, hashing and the stored form use it.
    std::optional<SwiftUI::ColorScheme> storedColorScheme() const { return _colorScheme; }

    // Tints compare as colours; schemes as stored, not as the accessor reads them.
    friend bool operator==(const LiquidGlassStyle&, const LiquidGlassStyle&) = default;

    std::size_t hashValue() const;

private:
    std::optional<SwiftUI::ColorScheme> _colorScheme;
};

// {"variant": n, "tintColor": "#rrggbbaa", "_colorScheme": "light" | "dark"}; absent values leave their key
// out. Decoding throws `CodingSupport::KeyLookupFailure` without a readable integer "variant"; an unreadable
// tint or an unknown scheme text reads as none.
void to_json(nlohmann::json& json, const LiquidGlassStyle& style);
void from_json(const nlohmann::json& json, LiquidGlassStyle& style);

} // namespace Utils

template <> struct std::hash<Utils::LiquidGlassStyle> {
    std::size_t operator()(const Utils::LiquidGlassStyle& style) const noexcept { return style.hashValue(); }
};
