#pragma once

#include "Platform/Foundation/Coding/DecodingError.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace VantrelCLI {

// The wire enumerations travel as the names of their cases. Each one lists its raw values once, in
// declaration order, in a specialisation of this template:
//     static constexpr std::string_view typeName;
//     static constexpr std::array<std::string_view, N> rawValues;
//     static constexpr bool caseIterable;   // whether the type offers the list of all its cases
template <class E> struct RawValues;

template <class E>
concept RawValueEnumeration = requires {
    RawValues<E>::typeName;
    RawValues<E>::rawValues;
};

template <RawValueEnumeration E> constexpr std::string_view rawValue(E value) {
    return RawValues<E>::rawValues[static_cast<std::size_t>(value)];
}

// Exact match only: case-sensitive, no trimming.
template <RawValueEnumeration E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    const auto& names = RawValues<E>::rawValues;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == text) {
            return static_cast<E>(index);
        }
    }
    return std::nullopt;
}

// Every case in declaration order.
template <RawValueEnumeration E>
requires(RawValues<E>::caseIterable) constexpr auto allCases() {
    constexpr std::size_t count = RawValues<E>::rawValues.size();
    std::array<E, count> cases{};
    for (std::size_t index = 0; index < count; ++index) {
        cases[index] = static_cast<E>(index);
    }
    return cases;
}

template <RawValueEnumeration E> void to_json(nlohmann::json& json, const E& value) {
    json = std::string(rawValue(value));
}

// A text that names no case is corrupt data; records that hold the value decide what that means for them.
template <RawValueEnumeration E> void from_json(const nlohmann::json& json, E& value) {
    if (json.is_string()) {
        if (auto matched = fromRawValue<E>(json.get_ref<const std::string&>())) {
            value = *matched;
            return;
        }
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::dataCorrupted,
                                        "Cannot initialize " + std::string(RawValues<E>::typeName) +
                                            " from invalid String value " + json.get<std::string>());
    }
    throw Foundation::DecodingError(Foundation::DecodingError::Kind::typeMismatch,
                                    "Expected to decode String but found " + std::string(json.type_name()) +
                                        " instead.");
}

} // namespace VantrelCLI
