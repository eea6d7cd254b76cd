/*
 * Turns parsed JSON into a tree of variant values, and renders and hashes such trees. Reading
 * folds numbers into one preferred kind, because equality compares kinds as well as content and
 * the same number may arrive in several JSON representations. Description and hashing then visit
 * the variant and recurse through lists and objects. Hashing has to stay consistent with the
 * defaulted equality for the values to work in unordered containers.
 */
#include "coding-support/Values/AnyDecodable.hpp"

#include "Platform/Foundation/Coding/DecodingError.hpp"

#include <charconv>
#include <cmath>

namespace CodingSupport {
namespace {

// Joins several lambdas into one callable, whose overloads std::visit selects by the type the
// variant holds.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// Both powers of two are exact as doubles, whereas INT64_MAX and UINT64_MAX would round up to
// them. That is why `read` compares with a strict upper bound before casting; a cast out of range
// would be undefined.
constexpr double twoToThe63 = 9223372036854775808.0;
constexpr double twoToThe64 = 18446744073709551616.0;

// Without a precision, std::to_chars writes the shortest text that reads back as the same double.
// A whole number may then lack a point, so 3 becomes 3.0 to show that it is a double; exponent
// forms and non-finite values stay as they are.
std::string shortest(double value) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// `quoteText` matters only for text at the top level: the recursive calls pass true, so text
// inside a list or object is quoted in both forms.
std::string describe(const AnyDecodable& value, bool quoteText) {
    return std::visit(Overloaded{
                          [](AnyDecodable::EmptyValue) -> std::string { return "nil"; },
                          [](AnyDecodable::NullMarker) -> std::string { return "<null>"; },
                          [](bool v) -> std::string { return v ? "true" : "false"; },
                          [](std::int64_t v) { return std::to_string(v); },
                          [](std::uint64_t v) { return std::to_string(v); },
                          [](double v) { return shortest(v); },
                          [quoteText](const std::string& v) { return quoteText ? "\"" + v + "\"" : v; },
                          [](const AnyDecodable::List& list) {
                              std::string text = "[";
                              for (std::size_t i = 0; i < list.size(); ++i) {
                                  text += (i == 0 ? "" : ", ") + describe(list[i], true);
                              }
                              return text + "]";
                          },
                          [](const AnyDecodable::Object& object) {
                              if (object.empty()) {
                                  // The colon tells an empty object from an empty list, which
                                  // prints as [].
                                  return std::string("[:]");
                              }
                              std::string text = "[";
                              bool first = true;
                              for (const auto& [key, element] : object) {
                                  text += (first ? "\"" : ", \"") + key + "\": " + describe(element, true);
                                  first = false;
                              }
                              return text + "]";
                          },
                      },
                      value.value());
}

} // namespace

AnyDecodable AnyDecodable::fromOptional(std::optional<Value> value) {
    return value ? AnyDecodable(std::move(*value)) : AnyDecodable();
}

AnyDecodable AnyDecodable::read(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return AnyDecodable(NullMarker{});
    case nlohmann::json::value_t::boolean:
        return AnyDecodable(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return AnyDecodable(json.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        auto value = json.get<std::uint64_t>();
        // The JSON parser stores non-negative integers as unsigned, so even a parsed 1 arrives
        // here. Without this step it would differ from a signed 1 made in code.
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
            return AnyDecodable(static_cast<std::int64_t>(value));
        }
        return AnyDecodable(value);
    }
    case nlohmann::json::value_t::number_float: {
        double value = json.get<double>();
        // Whole doubles become integers: 3.0 gives signed 3, and 1e19, too large for signed, gives
        // unsigned. 1.5, 1e20 and non-finite values fall through and stay doubles.
        if (std::isfinite(value) && std::trunc(value) == value) {
            if (value >= -twoToThe63 && value < twoToThe63) {
                return AnyDecodable(static_cast<std::int64_t>(value));
            }
            if (value >= 0 && value < twoToThe64) {
                return AnyDecodable(static_cast<std::uint64_t>(value));
            }
        }
        return AnyDecodable(value);
    }
    case nlohmann::json::value_t::string:
        return AnyDecodable(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        List list;
        list.reserve(json.size());
        for (const auto& element : json) {
            list.push_back(read(element));
        }
        return AnyDecodable(std::move(list));
    }
    case nlohmann::json::value_t::object: {
        Object object;
        for (auto it = json.begin(); it != json.end(); ++it) {
            object.emplace(it.key(), read(it.value()));
        }
        return AnyDecodable(std::move(object));
    }
    // Binary and discarded JSON values end up here.
    default:
        throw Foundation::DecodingError(Foundation::DecodingError::Kind::dataCorrupted,
                                        "AnyDecodable value cannot be decoded");
    }
}

std::string AnyDecodable::description() const {
    return describe(*this, false);
}

std::string AnyDecodable::debugDescription() const {
    // With quotes the text "1" shows as AnyDecodable("1") and the number as AnyDecodable(1).
    return "AnyDecodable(" + describe(*this, true) + ")";
}

} // namespace CodingSupport

std::size_t
std::hash<CodingSupport::AnyDecodable>::operator()(const CodingSupport::AnyDecodable& value) const noexcept {
    using CodingSupport::AnyDecodable;
    // The result depends on the order of its arguments, so lists with the same elements in another
    // order normally hash differently.
    auto combine = [](std::size_t seed, std::size_t next) {
        return seed ^ (next + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2));
    };
    return std::visit(
        [&](const auto& content) -> std::size_t {
            using T = std::decay_t<decltype(content)>;
            // These two kinds are unequal yet share a hash, which is allowed; only equal values
            // must agree.
            if constexpr (std::is_same_v<T, AnyDecodable::EmptyValue> ||
                          std::is_same_v<T, AnyDecodable::NullMarker>) {
                return 0;
            } else if constexpr (std::is_same_v<T, double>) {
                // 0.0 and -0.0 compare equal, so both are hashed as positive zero.
                return std::hash<double>{}(content == 0 ? 0.0 : content);
            } else if constexpr (std::is_same_v<T, AnyDecodable::List>) {
                std::size_t seed = std::hash<std::size_t>{}(content.size());
                for (const auto& element : content) {
                    seed = combine(seed, (*this)(element));
                }
                return seed;
            } else if constexpr (std::is_same_v<T, AnyDecodable::Object>) {
                // Order-independent: a sum of the entries' hashes.
                std::size_t sum = 0;
                for (const auto& [key, element] : content) {
                    // Each key is mixed with its own element before summing, so exchanging the
                    // values of two keys normally changes the result.
                    sum += combine(std::hash<std::string>{}(key), (*this)(element));
                }
                return sum;
            } else {
                return std::hash<T>{}(content);
            }
        },
        value.value());
}
