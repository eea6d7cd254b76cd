#pragma once

#include "Platform/Foundation/Values/Data.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace Foundation {

// One property-list value: what user defaults, info dictionaries and notification user info hold.
class PropertyListValue {
public:
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::map<std::string, PropertyListValue>;
    using Storage = std::variant<std::string, std::int64_t, double, bool, Data, Date, Array, Dictionary>;

    PropertyListValue() : storage_(std::string()) {}
    PropertyListValue(std::string value) : storage_(std::move(value)) {}
    PropertyListValue(const char* value) : storage_(std::string(value)) {}
    PropertyListValue(std::string_view value) : storage_(std::string(value)) {}
    PropertyListValue(bool value) : storage_(value) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    PropertyListValue(T value) : storage_(static_cast<std::int64_t>(value)) {}
    template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
    PropertyListValue(T value) : storage_(static_cast<double>(value)) {}
    PropertyListValue(Data value) : storage_(std::move(value)) {}
    PropertyListValue(Date value) : storage_(value) {}
    PropertyListValue(Array value) : storage_(std::move(value)) {}
    PropertyListValue(Dictionary value) : storage_(std::move(value)) {}

    const Storage& storage() const { return storage_; }
    template <class T> const T* getIf() const { return std::get_if<T>(&storage_); }
    template <class T> bool holds() const { return std::holds_alternative<T>(storage_); }

    // Plain JSON: numbers, text, booleans, lists and objects (data as Base64 text, dates as seconds since
    // 2001), as an info dictionary or a log reads them.
    nlohmann::json plainJSON() const;
    // Plain JSON read back: integral numbers become integers; null gives nothing.
    static std::optional<PropertyListValue> fromPlainJSON(const nlohmann::json& json);

    // Tagged JSON that keeps every kind apart (an integer from a real, data and dates from text), for
    // storage.
    nlohmann::json taggedJSON() const;
    static std::optional<PropertyListValue> fromTaggedJSON(const nlohmann::json& json);

    friend bool operator==(const PropertyListValue&, const PropertyListValue&) = default;

private:
    Storage storage_;
};

} // namespace Foundation
