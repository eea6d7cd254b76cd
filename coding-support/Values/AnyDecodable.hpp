#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace CodingSupport {

// A JSON value of any kind, as the lenient lookup reads it before converting it to a property's type.
class AnyDecodable {
public:
    // A stored null.
    struct NullMarker {
        friend bool operator==(NullMarker, NullMarker) { return true; }
    };
    // No value at all (made from an absent optional).
    struct EmptyValue {
        friend bool operator==(EmptyValue, EmptyValue) { return true; }
    };
    using List = std::vector<AnyDecodable>;
    using Object = std::map<std::string, AnyDecodable>;
    using Value = std::variant<EmptyValue, NullMarker, bool, std::int64_t, std::uint64_t, double, std::string,
                               List, Object>;

    AnyDecodable() = default;
    explicit AnyDecodable(Value value) : value_(std::move(value)) {}
    // An absent value gives the empty value.
    static AnyDecodable fromOptional(std::optional<Value> value);

    // Reads a stored value: null, boolean, a number as a signed integer when it is one, else as an unsigned
    // integer, else as a double, text, and lists and objects of the same. Throws `DecodingError`
    // ("AnyDecodable value cannot be decoded") for anything else.
    static AnyDecodable read(const nlohmann::json& json);

    const Value& value() const { return value_; }
    template <class T> const T* getIf() const { return std::get_if<T>(&value_); }

    // The content's description ("nil" for the empty value); the debug form wraps it as AnyDecodable(...).
    std::string description() const;
    std::string debugDescription() const;

    // Equal only when of the same kind with equal content: a signed 1 and an unsigned 1 differ.
    friend bool operator==(const AnyDecodable&, const AnyDecodable&) = default;

private:
    Value value_;
};

} // namespace CodingSupport

template <> struct std::hash<CodingSupport::AnyDecodable> {
    std::size_t operator()(const CodingSupport::AnyDecodable& value) const noexcept;
};
