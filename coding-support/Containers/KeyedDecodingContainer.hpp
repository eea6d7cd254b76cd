#pragma once

#include "coding-support/Containers/KeyLookupFailure.hpp"
#include "coding-support/Containers/StrictRead.hpp"
#include "coding-support/Keys/AlternativeKey.hpp"
#include "coding-support/Values/BuiltInBridgeType.hpp"

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace CodingSupport {

// The reading side of a record's JSON object: every stored property is read with one lenient lookup.
class KeyedDecodingContainer {
public:
    using Keys = std::initializer_list<std::string_view>;

    // Throws `Foundation::DecodingError` when `json` is not an object (the record fails).
    explicit KeyedDecodingContainer(const nlohmann::json& json);
    // The container refers to the object; a temporary would be gone before the first lookup.
    explicit KeyedDecodingContainer(nlohmann::json&&) = delete;

    // The lookup: each nested key path ("outer.inner"), then each name of `keys` as written and in its
    // snake_case or camelCase variant; under each name a strict read of the declared type, else (for
    // integers, reals, booleans and text) a conversion of the stored value. A null counts as missing. For an
    // optional `T` the result is absent when no name gives a value; otherwise that ends in
    // `KeyLookupFailure`. No other failure leaves the lookup.
    template <class T> T decodeForAlternativeKeys(Keys keys, Keys nestedKeys = {}) const {
        if constexpr (detail::IsOptional<T>::value) {
            return lookup<typename T::value_type>(keys, nestedKeys);
        } else {
            if (auto value = lookup<T>(keys, nestedKeys)) {
                return std::move(*value);
            }
            throw KeyLookupFailure(keys, nestedKeys);
        }
    }

    // The same lookup for a property that declares a default: the default when no name gives a value.
    template <class T>
    T decodeForAlternativeKeysOrDefault(Keys keys, T defaultValue, Keys nestedKeys = {}) const {
        if (auto value = lookup<T>(keys, nestedKeys)) {
            return std::move(*value);
        }
        return defaultValue;
    }

    const nlohmann::json& json() const { return json_; }

private:
    template <class T> std::optional<T> lookup(Keys keys, Keys nestedKeys) const {
        for (auto path : nestedKeys) {
            auto split = path.rfind('.');
            if (split == std::string_view::npos) {
                continue;
            }
            if (const nlohmann::json* inner = innermostObject(path.substr(0, split))) {
                if (auto value = readUnderNameOrVariant<T>(*inner, path.substr(split + 1))) {
                    return value;
                }
            }
        }
        for (auto name : keys) {
            if (auto value = readUnderNameOrVariant<T>(json_, name)) {
                return value;
            }
        }
        return std::nullopt;
    }

    template <class T>
    static std::optional<T> readUnderNameOrVariant(const nlohmann::json& object, std::string_view name) {
        if (auto value = readUnderName<T>(object, name)) {
            return value;
        }
        if (auto variant = alternativeKey(name)) {
            return readUnderName<T>(object, *variant);
        }
        return std::nullopt;
    }

    template <class T>
    static std::optional<T> readUnderName(const nlohmann::json& object, std::string_view name) {
        auto entry = object.find(name);
        if (entry == object.end() || entry->is_null()) {
            return std::nullopt;
        }
        std::string reason;
        if (auto value = detail::strictRead<T>(*entry, name, reason)) {
            return value;
        }
        if constexpr (isBuiltInBridgeType<T>) {
            try {
                return BuiltInBridgeType<T>::bridge(AnyDecodable::read(*entry));
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // The object at the dotted path of middle components (each opened without variants); null when one is
    // missing, null or not an object.
    const nlohmann::json* innermostObject(std::string_view path) const;

    const nlohmann::json& json_;
};

} // namespace CodingSupport
