/*
 * Turns one stored JSON value into a C++ value by rules chosen from the declared type. Callers
 * enter through `strictRead`, which hands over to the matching `StrictRead` specialization;
 * optionals, lists and maps call `strictRead` again for what they hold, so a map of lists is read
 * by recursion. A failure travels up as an empty optional with `reason` filled in, not as an
 * exception from the JSON library. Lists tolerate bad elements, which they drop and report, while
 * a map fails on its first bad value.
 */
#pragma once

#include "coding-support/Diagnostics/CodingLog.hpp"
#include "coding-support/Values/AnyDecodable.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace CodingSupport::detail {

// Reads a stored value as exactly its declared type, by the JSON reader's own rules: an integer takes an
// integral number that fits, a real any number, a boolean true or false, text a string; other types decode by
// their own `from_json`. Gives nothing on failure and puts the reason in `reason`. `key` names the property
// for the messages about dropped list elements.
template <class T, class = void> struct StrictRead {
    // The fallback for types without a specialization below. Their `from_json` reports failure by
    // throwing, so the exception is turned into `reason` here and the caller can go on to another
    // name.
    static std::optional<T> read(const nlohmann::json& json, std::string_view, std::string& reason) {
        try {
            return json.template get<T>();
        } catch (const std::exception& error) {
            reason = error.what();
            return std::nullopt;
        }
    }
};

// The specialization is chosen when this is instantiated, so container reads can recurse into
// element types whose specializations stand further down.
template <class T>
std::optional<T> strictRead(const nlohmann::json& json, std::string_view key, std::string& reason) {
    return StrictRead<T>::read(json, key, reason);
}

// The number is fetched in its stored form and checked against the range of `T` before it is
// narrowed, so 300 for an 8-bit field gives nothing instead of wrapping to 44.
template <class T> struct StrictRead<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::optional<T> read(const nlohmann::json& json, std::string_view, std::string& reason) {
        // This test must come first: `is_number_integer` is also true for unsigned numbers, and
        // fetching one above the signed 64-bit maximum as `int64_t` would change its value.
        if (json.is_number_unsigned()) {
            auto value = json.get<std::uint64_t>();
            if (std::in_range<T>(value)) {
                return static_cast<T>(value);
            }
        } else if (json.is_number_integer()) {
            auto value = json.get<std::int64_t>();
            if (std::in_range<T>(value)) {
                return static_cast<T>(value);
            }
        } else if (json.is_number_float()) {
            double value = json.get<double>();
            // A real is accepted when it has no fractional part: 3.0 reads as 3, while 3.5 falls
            // through to the failure below.
            if (std::isfinite(value) && std::trunc(value) == value) {
                // The bounds are -2^63 and 2^63, tested before the cast because converting a
                // double outside the target's range is undefined. The upper bound is exclusive,
                // since 2^63 itself does not fit `int64_t`.
                if (value >= -9223372036854775808.0 && value < 9223372036854775808.0 &&
                    std::in_range<T>(static_cast<std::int64_t>(value))) {
                    return static_cast<T>(static_cast<std::int64_t>(value));
                }
                // Reached by whole values from 2^63 up to, but not including, 2^64: 1e19 fails the
                // signed test and is still read into an unsigned 64-bit field.
                if (value >= 0 && value < 18446744073709551616.0 &&
                    std::in_range<T>(static_cast<std::uint64_t>(value))) {
                    return static_cast<T>(static_cast<std::uint64_t>(value));
                }
            }
        }
        reason = "expected an integer that fits, found " + json.dump();
        return std::nullopt;
    }
};

template <class T> struct StrictRead<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static std::optional<T> read(const nlohmann::json& json, std::string_view, std::string& reason) {
        if (!json.is_number()) {
            reason = std::string("expected a number, found ") + json.type_name();
            return std::nullopt;
        }
        double value = json.get<double>();
        // Converting a finite double beyond the float range is undefined, so 1e39 is refused for a
        // float field. A smaller value may lose precision and is still accepted.
        if (std::is_same_v<T, float> && std::isfinite(value) &&
            std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
            reason = "number does not fit a single-precision field";
            return std::nullopt;
        }
        return static_cast<T>(value);
    }
};

template <> struct StrictRead<bool> {
    static std::optional<bool> read(const nlohmann::json& json, std::string_view, std::string& reason) {
        if (!json.is_boolean()) {
            reason = std::string("expected a boolean, found ") + json.type_name();
            return std::nullopt;
        }
        return json.get<bool>();
    }
};

template <> struct StrictRead<std::string> {
    static std::optional<std::string> read(const nlohmann::json& json, std::string_view,
                                           std::string& reason) {
        if (!json.is_string()) {
            reason = std::string("expected text, found ") + json.type_name();
            return std::nullopt;
        }
        return json.get<std::string>();
    }
};

// Goes through `AnyDecodable::read` instead of the JSON library's `get`, with the same conversion
// of exceptions into `reason`.
template <> struct StrictRead<AnyDecodable> {
    static std::optional<AnyDecodable> read(const nlohmann::json& json, std::string_view,
                                            std::string& reason) {
        try {
            return AnyDecodable::read(json);
        } catch (const std::exception& error) {
            reason = error.what();
            return std::nullopt;
        }
    }
};

// Inside a collection a null is a value of an optional element.
template <class T> struct StrictRead<std::optional<T>> {
    // The two optional layers mean different things: the outer one is empty when the read failed,
    // the inner one when the stored value was null. A non-null value of the wrong type is
    // therefore a failure, not an absent element.
    static std::optional<std::optional<T>> read(const nlohmann::json& json, std::string_view key,
                                                std::string& reason) {
        if (json.is_null()) {
            return std::optional<T>();
        }
        auto value = strictRead<T>(json, key, reason);
        if (!value) {
            return std::nullopt;
        }
        return std::optional<T>(std::move(*value));
    }
};

// Tells the list and map readers whether a null is a legal element, and the keyed containers
// whether a property may be absent.
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

// A list keeps its readable elements and reports the ones it drops. A list none of whose elements can be read
// counts as unreadable as a whole, so the lookup goes on to the next name or the default.
template <class List, class Element>
std::optional<List> readList(const nlohmann::json& json, std::string_view key, std::string& reason) {
    if (!json.is_array()) {
        reason = std::string("expected a list, found ") + json.type_name();
        return std::nullopt;
    }
    List list;
    std::vector<std::string> dropped;
    std::size_t index = 0;
    for (const auto& stored : json) {
        std::string why;
        std::optional<Element> element;
        // A null is refused before `strictRead` sees it, so an element type whose own decoding
        // would accept null cannot let it in.
        if (stored.is_null() && !IsOptional<Element>::value) {
            why = "null element";
        } else {
            element = strictRead<Element>(stored, key, why);
        }
        if (element) {
            // Vectors keep the stored order. The other lists are sets, where `insert` merges equal
            // elements, so the result may be shorter than the stored list with nothing dropped.
            if constexpr (std::is_same_v<List, std::vector<Element>>) {
                list.push_back(std::move(*element));
            } else {
                list.insert(std::move(*element));
            }
        } else {
            dropped.push_back("Dropped unreadable element " + std::to_string(index) + " of " +
                              std::to_string(json.size()) + " in the list under \"" + std::string(key) +
                              "\": " + why);
        }
        // Counts dropped elements too, so the messages give the position in the stored list.
        ++index;
    }
    // The count is noted even when the list is then rejected as a whole; the messages are logged
    // further down, only for a list that is kept.
    if (!dropped.empty()) {
        noteDroppedElements(dropped.size());
    }
    // An empty stored list drops nothing and is returned as a valid empty list. With two elements,
    // one bad gives a list of one, and both bad gives a failure.
    if (!dropped.empty() && list.empty()) {
        reason = "no element of the list could be read";
        return std::nullopt;
    }
    for (const auto& message : dropped) {
        logCodingMessage(message);
    }
    return list;
}

template <class T> struct StrictRead<std::vector<T>> {
    static std::optional<std::vector<T>> read(const nlohmann::json& json, std::string_view key,
                                              std::string& reason) {
        return readList<std::vector<T>, T>(json, key, reason);
    }
};

template <class T> struct StrictRead<std::set<T>> {
    static std::optional<std::set<T>> read(const nlohmann::json& json, std::string_view key,
                                           std::string& reason) {
        return readList<std::set<T>, T>(json, key, reason);
    }
};

// A map is read whole or not at all.
template <class Map, class Value>
std::optional<Map> readMap(const nlohmann::json& json, std::string_view key, std::string& reason) {
    if (!json.is_object()) {
        reason = std::string("expected an object, found ") + json.type_name();
        return std::nullopt;
    }
    Map map;
    for (auto it = json.begin(); it != json.end(); ++it) {
        // One null fails the whole map unless its values are optional, in which case the name is
        // kept with an empty value.
        if (it.value().is_null() && !IsOptional<Value>::value) {
            reason = "null value under \"" + it.key() + "\"";
            return std::nullopt;
        }
        // `key` stays the property's name, not the map entry's, so messages about lists inside the
        // map name the property. On failure `reason` is already set by the inner read.
        auto value = strictRead<Value>(it.value(), key, reason);
        if (!value) {
            return std::nullopt;
        }
        map.emplace(it.key(), std::move(*value));
    }
    return map;
}

template <class T> struct StrictRead<std::map<std::string, T>> {
    static std::optional<std::map<std::string, T>> read(const nlohmann::json& json, std::string_view key,
                                                        std::string& reason) {
        return readMap<std::map<std::string, T>, T>(json, key, reason);
    }
};

template <class T> struct StrictRead<std::unordered_map<std::string, T>> {
    static std::optional<std::unordered_map<std::string, T>> read(const nlohmann::json& json,
                                                                  std::string_view key, std::string& reason) {
        return readMap<std::unordered_map<std::string, T>, T>(json, key, reason);
    }
};

} // namespace CodingSupport::detail
