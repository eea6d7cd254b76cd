#pragma once

#include <charconv>
#include <concepts>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace CoreSupport {

// The default textual description of a value in a log line: text as it is, numbers in their shortest form,
// booleans as "true"/"false", an absent value as "nil", and anything with `description()` or `<<` through that.
template <class T> std::string logDescription(const T& value);

namespace detail {
template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsSmartPointer : std::false_type {};
template <class T> struct IsSmartPointer<std::shared_ptr<T>> : std::true_type {};
template <class T> struct IsSmartPointer<std::unique_ptr<T>> : std::true_type {};

inline std::string shortestNumber(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
} // namespace detail

template <class T> std::string logDescription(const T& value) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
        return "nil";
    } else if constexpr (std::is_same_v<D, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        // Only a real pointer can be null: an array of characters decays to one but never is.
        if constexpr (std::is_pointer_v<std::remove_cvref_t<T>>) {
            if (value == nullptr) {
                return "nil";
            }
        }
        return std::string(std::string_view(value));
    } else if constexpr (std::is_same_v<D, char>) {
        return std::string(1, value);
    } else if constexpr (std::is_integral_v<D>) {
        return std::to_string(value);
    } else if constexpr (std::is_floating_point_v<D>) {
        return detail::shortestNumber(static_cast<double>(value));
    } else if constexpr (std::is_enum_v<D>) {
        return std::to_string(static_cast<std::underlying_type_t<D>>(value));
    } else if constexpr (detail::IsOptional<D>::value) {
        return value ? logDescription(*value) : std::string("nil");
    } else if constexpr (detail::IsSmartPointer<D>::value) {
        return value ? logDescription(*value) : std::string("nil");
    } else if constexpr (requires { value.description(); }) {
        return std::string(value.description());
    } else if constexpr (requires { value.what(); }) {
        return std::string(value.what());
    } else if constexpr (requires(std::ostream& stream) { stream << value; }) {
        std::ostringstream stream;
        stream << value;
        return stream.str();
    } else {
        static_assert(sizeof(T) == 0, "no textual description for this type");
    }
}

} // namespace CoreSupport
