#pragma once

#include "coding-support/Values/AnyDecodable.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace CodingSupport {

// The types that can make a value of themselves from a generic JSON value of another kind: integers of every
// width, single and double precision, boolean and text (an optional converts as its wrapped type).
//
// Integers: decimal text (an optional sign, digits, nothing else), true/false as 1/0, a number with a
// fraction (or beyond 64 bits) cut towards zero; a value outside the width gives nothing, and so does an
// integral number that does not fit (it is never wrapped into the width). Booleans: the texts true/1/false/0
// in any case, zero, or a number of magnitude 1 or more. Reals: text by the C library's conversion in the C
// locale, true/false as 1/0, and an infinity for a number beyond single precision. Text: true/false, numbers
// written without grouping, with a point and at most 16 fraction digits whatever the locale, and collections
// as their description.
template <class T, class = void> struct BuiltInBridgeType : std::false_type {};

template <class T>
struct BuiltInBridgeType<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    : std::true_type {
    static std::optional<T> bridge(const AnyDecodable& value);
};
template <class T>
struct BuiltInBridgeType<T, std::enable_if_t<std::is_floating_point_v<T>>> : std::true_type {
    static std::optional<T> bridge(const AnyDecodable& value);
};
template <> struct BuiltInBridgeType<bool> : std::true_type {
    static std::optional<bool> bridge(const AnyDecodable& value);
};
template <> struct BuiltInBridgeType<std::string> : std::true_type {
    static std::optional<std::string> bridge(const AnyDecodable& value);
};

template <class T> inline constexpr bool isBuiltInBridgeType = BuiltInBridgeType<T>::value;

namespace detail {
std::optional<std::uint64_t> magnitudeFromText(const std::string& text, bool& negative);
std::optional<double> realFromText(const std::string& text);
std::optional<float> singleFromText(const std::string& text);
// A stored number of any kind as a double; nothing for other kinds.
std::optional<double> numberValue(const AnyDecodable& value);
// The shared number formatter: decimal, no grouping, at most 16 fraction digits, no trailing zeros.
std::string numberText(double value);
} // namespace detail

template <class T>
std::optional<T>
BuiltInBridgeType<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>::bridge(
    const AnyDecodable& value) {
    if (const auto* text = value.getIf<std::string>()) {
        bool negative = false;
        auto magnitude = detail::magnitudeFromText(*text, negative);
        if (!magnitude) {
            return std::nullopt;
        }
        if (!negative) {
            return std::in_range<T>(*magnitude) ? std::optional<T>(static_cast<T>(*magnitude)) : std::nullopt;
        }
        if (*magnitude == 0) {
            return T(0);
        }
        if constexpr (std::is_signed_v<T>) {
            if (*magnitude - 1 <= static_cast<std::uint64_t>(INT64_MAX)) {
                auto signedValue = -static_cast<std::int64_t>(*magnitude - 1) - 1;
                return std::in_range<T>(signedValue) ? std::optional<T>(static_cast<T>(signedValue))
                                                     : std::nullopt;
            }
        }
        return std::nullopt;
    }
    if (const auto* flag = value.getIf<bool>()) {
        return static_cast<T>(*flag ? 1 : 0);
    }
    if (const auto* integer = value.getIf<std::int64_t>()) {
        return std::in_range<T>(*integer) ? std::optional<T>(static_cast<T>(*integer)) : std::nullopt;
    }
    if (const auto* integer = value.getIf<std::uint64_t>()) {
        return std::in_range<T>(*integer) ? std::optional<T>(static_cast<T>(*integer)) : std::nullopt;
    }
    if (const auto* real = value.getIf<double>()) {
        double cut = std::trunc(*real);
        if (!std::isfinite(cut)) {
            return std::nullopt;
        }
        if (cut >= -9223372036854775808.0 && cut < 9223372036854775808.0) {
            auto integer = static_cast<std::int64_t>(cut);
            return std::in_range<T>(integer) ? std::optional<T>(static_cast<T>(integer)) : std::nullopt;
        }
        if (cut >= 0 && cut < 18446744073709551616.0) {
            auto integer = static_cast<std::uint64_t>(cut);
            return std::in_range<T>(integer) ? std::optional<T>(static_cast<T>(integer)) : std::nullopt;
        }
    }
    return std::nullopt;
}

template <class T>
std::optional<T>
BuiltInBridgeType<T, std::enable_if_t<std::is_floating_point_v<T>>>::bridge(const AnyDecodable& value) {
    if (const auto* text = value.getIf<std::string>()) {
        if constexpr (std::is_same_v<T, float>) {
            return detail::singleFromText(*text);
        } else {
            auto real = detail::realFromText(*text);
            return real ? std::optional<T>(static_cast<T>(*real)) : std::nullopt;
        }
    }
    if (const auto* flag = value.getIf<bool>()) {
        return static_cast<T>(*flag ? 1.0 : 0.0);
    }
    auto stored = detail::numberValue(value);
    if (!stored) {
        return std::nullopt;
    }
    double number = *stored;
    if constexpr (std::is_same_v<T, float>) {
        if (std::isfinite(number) &&
            std::fabs(number) > static_cast<double>(std::numeric_limits<float>::max())) {
            return number > 0 ? std::numeric_limits<float>::infinity()
                              : -std::numeric_limits<float>::infinity();
        }
    }
    return static_cast<T>(number);
}

} // namespace CodingSupport
