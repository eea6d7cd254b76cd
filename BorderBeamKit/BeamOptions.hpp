#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace BorderBeamKit {

// The container's size option: which layer set draws and, for the two pulse sizes, where the pulse parts sit.
enum class BeamSize { sm, md, line, pulseOutside, pulseInner };
// `auto_` follows the colour scheme; the layer sets only ever see "dark" or "light".
enum class BeamTheme { dark, light, auto_ };
enum class BeamColorVariant { colorful, mono, ocean, sunset };

template <class E> struct BeamRawValues;
template <> struct BeamRawValues<BeamSize> {
    static constexpr std::array<std::string_view, 5> values{"sm", "md", "line", "pulse-outside", "pulse-inner"};
};
template <> struct BeamRawValues<BeamTheme> {
    static constexpr std::array<std::string_view, 3> values{"dark", "light", "auto"};
};
template <> struct BeamRawValues<BeamColorVariant> {
    static constexpr std::array<std::string_view, 4> values{"colorful", "mono", "ocean", "sunset"};
};

// The raw value, which also keys the parameter file's tables.
template <class E> constexpr std::string_view rawValue(E value) {
    return BeamRawValues<E>::values[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match; nothing for any other text.
template <class E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    const auto& values = BeamRawValues<E>::values;
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (values[index] == text) {
            return static_cast<E>(index);
        }
    }
    return std::nullopt;
}

// Every case in declaration order.
template <class E> constexpr auto allCases() {
    std::array<E, BeamRawValues<E>::values.size()> cases{};
    for (std::size_t index = 0; index < cases.size(); ++index) {
        cases[index] = static_cast<E>(index);
    }
    return cases;
}

constexpr bool isPulse(BeamSize size) {
    return size == BeamSize::pulseOutside || size == BeamSize::pulseInner;
}

// Factors and overrides of the pulse set; the line and rotate sets do not read them.
struct BeamTuning {
    double glowBoost = 1.0;
    double strokeOpacity = 1.0;
    double innerOpacity = 1.0;
    double bloomOpacity = 1.0;
    std::optional<double> coreBlur;
    std::optional<double> bloomBlur;
    std::optional<double> glowBrightness;
    std::optional<double> glowSaturate;
    double innerSizeScale = 1.0;

    // Every factor 1 and no override.
    static const BeamTuning& defaultTuning();
    friend bool operator==(const BeamTuning&, const BeamTuning&) = default;
};

} // namespace BorderBeamKit

template <> struct std::hash<BorderBeamKit::BeamSize> {
    std::size_t operator()(BorderBeamKit::BeamSize value) const noexcept {
        return std::hash<std::string_view>{}(BorderBeamKit::rawValue(value));
    }
};
template <> struct std::hash<BorderBeamKit::BeamTheme> {
    std::size_t operator()(BorderBeamKit::BeamTheme value) const noexcept {
        return std::hash<std::string_view>{}(BorderBeamKit::rawValue(value));
    }
};
template <> struct std::hash<BorderBeamKit::BeamColorVariant> {
    std::size_t operator()(BorderBeamKit::BeamColorVariant value) const noexcept {
        return std::hash<std::string_view>{}(BorderBeamKit::rawValue(value));
    }
};
