#pragma once

#include "Platform/Foundation/Coding/DecodingError.hpp"
#include "Platform/Foundation/Values/PropertyListValue.hpp"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Foundation {

class PropertyListNode;

// How a type is read from and written to a property list. The primary template asks the type itself:
//
//   static T decodePropertyList(const PropertyListNode& node);   // throws DecodingError
//   PropertyListValue encodePropertyList() const;
//
// Text, integers, reals, Booleans, data, dates, lists, dictionaries keyed by text and optionals are built in.
template <class T, class = void> struct PropertyListCoding {
    static T decode(const PropertyListNode& node) { return T::decodePropertyList(node); }
    static PropertyListValue encode(const T& value) { return value.encodePropertyList(); }
};

// One value of a property list being decoded, with the way that led to it from the top, so that a decoding error
// names where it happened. A node borrows its value and its parent: it lives only while the decoding runs.
class PropertyListNode {
public:
    explicit PropertyListNode(const PropertyListValue& value) : value_(value) {}

    const PropertyListValue& value() const { return value_; }
    // Keys and list positions from the top down to this node.
    std::vector<std::string> codingPath() const;

    template <class T> T decode() const { return PropertyListCoding<T>::decode(*this); }

    // Keyed access; the node must be a dictionary.
    bool contains(std::string_view key) const;
    // Throws `keyNotFound` when the key is missing.
    PropertyListNode operator[](std::string_view key) const;
    template <class T> T decode(std::string_view key) const { return (*this)[key].template decode<T>(); }
    template <class T> std::optional<T> decodeIfPresent(std::string_view key) const {
        if (!contains(key)) {
            return std::nullopt;
        }
        return (*this)[key].template decode<T>();
    }

    // The node as a container of its kind; a node of another kind throws `typeMismatch`.
    const PropertyListValue::Array& array() const;
    const PropertyListValue::Dictionary& dictionary() const;
    PropertyListNode element(std::size_t index) const;
    PropertyListNode entry(const std::string& key, const PropertyListValue& value) const;

    // A value of the right kind that still cannot be used.
    [[noreturn]] void dataCorrupted(std::string debugDescription) const;
    [[noreturn]] void typeMismatch(std::string_view expected) const;

private:
    PropertyListNode(const PropertyListValue& value, const PropertyListNode* parent, std::string component)
        : value_(value), parent_(parent), component_(std::move(component)) {}

    const PropertyListValue& value_;
    const PropertyListNode* parent_ = nullptr;
    std::string component_;
};

// A short name of a value's kind, for error texts ("a string", "a dictionary").
std::string propertyListKindName(const PropertyListValue& value);

namespace detail {
template <class T> const T& propertyListScalar(const PropertyListNode& node, std::string_view expected) {
    const auto* scalar = node.value().getIf<T>();
    if (scalar == nullptr) {
        node.typeMismatch(expected);
    }
    return *scalar;
}
} // namespace detail

template <> struct PropertyListCoding<std::string> {
    static std::string decode(const PropertyListNode& node) {
        return detail::propertyListScalar<std::string>(node, "a string");
    }
    static PropertyListValue encode(const std::string& value) { return value; }
};

template <class T>
struct PropertyListCoding<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static T decode(const PropertyListNode& node) {
        auto value = detail::propertyListScalar<std::int64_t>(node, "an integer");
        if constexpr (!std::is_same_v<T, std::int64_t>) {
            if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                node.dataCorrupted("Number " + std::to_string(value) + " does not fit.");
            }
        }
        return static_cast<T>(value);
    }
    static PropertyListValue encode(T value) { return static_cast<std::int64_t>(value); }
};

template <> struct PropertyListCoding<double> {
    // An integer reads as a real too, as the platform's numbers do.
    static double decode(const PropertyListNode& node) {
        if (const auto* integer = node.value().getIf<std::int64_t>()) {
            return static_cast<double>(*integer);
        }
        return detail::propertyListScalar<double>(node, "a real number");
    }
    static PropertyListValue encode(double value) { return value; }
};

template <> struct PropertyListCoding<bool> {
    static bool decode(const PropertyListNode& node) { return detail::propertyListScalar<bool>(node, "a Boolean"); }
    static PropertyListValue encode(bool value) { return value; }
};

template <> struct PropertyListCoding<Data> {
    static Data decode(const PropertyListNode& node) { return detail::propertyListScalar<Data>(node, "data"); }
    static PropertyListValue encode(const Data& value) { return value; }
};

template <> struct PropertyListCoding<Date> {
    static Date decode(const PropertyListNode& node) { return detail::propertyListScalar<Date>(node, "a date"); }
    static PropertyListValue encode(const Date& value) { return value; }
};

template <> struct PropertyListCoding<PropertyListValue> {
    static PropertyListValue decode(const PropertyListNode& node) { return node.value(); }
    static PropertyListValue encode(const PropertyListValue& value) { return value; }
};

template <class T> struct PropertyListCoding<std::vector<T>> {
    static std::vector<T> decode(const PropertyListNode& node) {
        const auto& elements = node.array();
        std::vector<T> result;
        result.reserve(elements.size());
        for (std::size_t index = 0; index < elements.size(); ++index) {
            result.push_back(node.element(index).template decode<T>());
        }
        return result;
    }
    static PropertyListValue encode(const std::vector<T>& values) {
        PropertyListValue::Array array;
        array.reserve(values.size());
        for (const auto& value : values) {
            array.push_back(PropertyListCoding<T>::encode(value));
        }
        return array;
    }
};

template <class T> struct PropertyListCoding<std::map<std::string, T>> {
    static std::map<std::string, T> decode(const PropertyListNode& node) {
        std::map<std::string, T> result;
        for (const auto& [key, value] : node.dictionary()) {
            result.emplace_hint(result.end(), key, node.entry(key, value).template decode<T>());
        }
        return result;
    }
    static PropertyListValue encode(const std::map<std::string, T>& values) {
        PropertyListValue::Dictionary dictionary;
        for (const auto& [key, value] : values) {
            dictionary.emplace_hint(dictionary.end(), key, PropertyListCoding<T>::encode(value));
        }
        return dictionary;
    }
};

} // namespace Foundation
