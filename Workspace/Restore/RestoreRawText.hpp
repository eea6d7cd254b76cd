#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The enumerations of a restore that are stored, sent or logged carry their case name as raw text. Each one
// lists its names, in case order, in a specialisation of `RestoreRawTextNames`; the functions below give the
// raw text, build a case from exactly one of those texts (letter case counts) and code the case as a JSON string.
namespace Workspace {

template <class Enum> struct RestoreRawTextNames;

template <class Enum>
concept RestoreRawTextEnum = requires { RestoreRawTextNames<Enum>::names.size(); };

template <RestoreRawTextEnum Enum> std::string_view rawValue(Enum value) {
    return RestoreRawTextNames<Enum>::names.at(static_cast<std::size_t>(value));
}

template <RestoreRawTextEnum Enum> std::optional<Enum> fromRawValue(std::string_view text) {
    const auto& names = RestoreRawTextNames<Enum>::names;
    for (std::size_t index = 0; index < names.size(); ++index) {
        if (names[index] == text) {
            return static_cast<Enum>(index);
        }
    }
    return std::nullopt;
}

template <RestoreRawTextEnum Enum> void to_json(nlohmann::json& json, Enum value) {
    json = std::string(rawValue(value));
}

// Any other text, or anything that is not a string, fails.
template <RestoreRawTextEnum Enum> void from_json(const nlohmann::json& json, Enum& value) {
    if (!json.is_string()) {
        throw std::invalid_argument(std::string("expected the raw text of a case, found ") + json.type_name());
    }
    auto found = fromRawValue<Enum>(json.get_ref<const std::string&>());
    if (!found) {
        throw std::invalid_argument("no case has the raw text " + json.dump());
    }
    value = *found;
}

// Hashing feeds the raw text.
template <RestoreRawTextEnum Enum> struct RestoreRawTextHash {
    std::size_t operator()(Enum value) const noexcept { return std::hash<std::string_view>{}(rawValue(value)); }
};

} // namespace Workspace
