/*
 * Converts property list values to and from JSON in two forms, each by walking arrays and
 * dictionaries recursively. The plain form is ordinary JSON and loses types: data turns into text
 * and a date into a number, and they read back as such. The tagged form wraps each value in an
 * object with one key naming its type, so the reader can restore that type. The two readers also
 * differ in strictness: the plain one leaves out elements it cannot represent, while the tagged
 * one rejects the whole value.
 */
#include "Platform/Foundation/Values/PropertyListValue.hpp"

#include <cmath>

namespace Foundation {
namespace {

// Merges several lambdas into one callable, so std::visit picks the lambda by the type held.
// Visiting needs one common return type, which is why each lambda in this code returns
// nlohmann::json.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

} // namespace

nlohmann::json PropertyListValue::plainJSON() const {
    return std::visit(Overloaded{
                          [](const std::string& v) { return nlohmann::json(v); },
                          [](std::int64_t v) { return nlohmann::json(v); },
                          [](double v) { return nlohmann::json(v); },
                          [](bool v) { return nlohmann::json(v); },
                          [](const Data& v) { return nlohmann::json(v.base64EncodedString()); },
                          [](const Date& v) { return nlohmann::json(v.timeIntervalSinceReferenceDate); },
                          [](const Array& v) {
                              // Starts as an explicit array so that an empty list is written as []
                              // and not as null, the value of a default-built JSON object. The
                              // dictionary case does the same with {}.
                              auto json = nlohmann::json::array();
                              for (const auto& element : v) {
                                  json.push_back(element.plainJSON());
                              }
                              return json;
                          },
                          [](const Dictionary& v) {
                              auto json = nlohmann::json::object();
                              for (const auto& [key, element] : v) {
                                  json[key] = element.plainJSON();
                              }
                              return json;
                          },
                      },
                      storage_);
}

// Takes the type from the JSON value alone, so text stays a string even if it was written from
// data, and a number never becomes a date. Null gives nothing.
std::optional<PropertyListValue> PropertyListValue::fromPlainJSON(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::string:
        return PropertyListValue(json.get<std::string>());
    case nlohmann::json::value_t::boolean:
        return PropertyListValue(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return PropertyListValue(json.get<std::int64_t>());
    // The JSON parser stores non-negative integers as unsigned, so ordinary numbers such as 5
    // arrive here as well as very large ones.
    case nlohmann::json::value_t::number_unsigned: {
        auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
            return PropertyListValue(static_cast<std::int64_t>(value));
        }
        // Too large for the signed type, so it is kept as a real, which may round:
        // 9223372036854775808 (2^63) is exact, but the next integer up is not.
        return PropertyListValue(static_cast<double>(value));
    }
    case nlohmann::json::value_t::number_float:
        return PropertyListValue(json.get<double>());
    case nlohmann::json::value_t::array: {
        Array array;
        for (const auto& element : json) {
            // An element with no counterpart is skipped and later ones move up: [1, null, 2]
            // becomes a list of two. In an object the key disappears with its value.
            if (auto value = fromPlainJSON(element)) {
                array.push_back(std::move(*value));
            }
        }
        return PropertyListValue(std::move(array));
    }
    case nlohmann::json::value_t::object: {
        Dictionary dictionary;
        for (const auto& [key, element] : json.items()) {
            if (auto value = fromPlainJSON(element)) {
                dictionary.emplace(key, std::move(*value));
            }
        }
        return PropertyListValue(std::move(dictionary));
    }
    default:
        return std::nullopt;
    }
}

// Each nested element is tagged too, so a list holding 1 and true becomes {"array": [{"integer":
// 1}, {"bool": true}]}.
nlohmann::json PropertyListValue::taggedJSON() const {
    return std::visit(Overloaded{
                          [](const std::string& v) {
                              return nlohmann::json{{"string", v}};
                          },
                          [](std::int64_t v) {
                              return nlohmann::json{{"integer", v}};
                          },
                          // Non-finite reals have no JSON number; they are kept as text.
                          [](double v) {
                              if (std::isnan(v)) {
                                  return nlohmann::json{{"real", "nan"}};
                              }
                              if (std::isinf(v)) {
                                  return nlohmann::json{{"real", v > 0 ? "inf" : "-inf"}};
                              }
                              return nlohmann::json{{"real", v}};
                          },
                          [](bool v) {
                              return nlohmann::json{{"bool", v}};
                          },
                          [](const Data& v) {
                              return nlohmann::json{{"data", v.base64EncodedString()}};
                          },
                          [](const Date& v) {
                              return nlohmann::json{{"date", v.timeIntervalSinceReferenceDate}};
                          },
                          [](const Array& v) {
                              auto elements = nlohmann::json::array();
                              for (const auto& element : v) {
                                  elements.push_back(element.taggedJSON());
                              }
                              return nlohmann::json{{"array", std::move(elements)}};
                          },
                          [](const Dictionary& v) {
                              auto entries = nlohmann::json::object();
                              for (const auto& [key, element] : v) {
                                  entries[key] = element.taggedJSON();
                              }
                              return nlohmann::json{{"dict", std::move(entries)}};
                          },
                      },
                      storage_);
}

// Reverses taggedJSON. The tag and the JSON type must agree; a mismatch such as {"bool": 1}
// matches no branch and falls through to the final empty result.
std::optional<PropertyListValue> PropertyListValue::fromTaggedJSON(const nlohmann::json& json) {
    // Exactly one key is required, which also makes begin() below safe to read.
    if (!json.is_object() || json.size() != 1) {
        return std::nullopt;
    }
    auto entry = json.begin();
    const std::string& tag = entry.key();
    const nlohmann::json& value = entry.value();
    if (tag == "string" && value.is_string()) {
        return PropertyListValue(value.get<std::string>());
    }
    if (tag == "integer" && value.is_number_integer()) {
        // is_number_integer accepts unsigned values too, so the range is tested before the
        // conversion, which would otherwise wrap to a negative number. Unlike the plain reader,
        // this one gives up here, because the tag promises an integer.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return PropertyListValue(value.get<std::int64_t>());
    }
    if (tag == "real") {
        // Integers are accepted as well, so {"real": 3} reads as 3.0.
        if (value.is_number()) {
            return PropertyListValue(value.get<double>());
        }
        // Comparing a JSON value of another type with text is simply false, so null or a list
        // falls to the empty result below.
        if (value == "nan") {
            return PropertyListValue(std::nan(""));
        }
        if (value == "inf" || value == "-inf") {
            return PropertyListValue(value == "inf" ? HUGE_VAL : -HUGE_VAL);
        }
        return std::nullopt;
    }
    if (tag == "bool" && value.is_boolean()) {
        return PropertyListValue(value.get<bool>());
    }
    if (tag == "data" && value.is_string()) {
        // Text that is not valid Base64 makes the value unreadable, instead of giving empty data.
        auto data = Data::fromBase64(value.get_ref<const std::string&>());
        return data ? std::optional<PropertyListValue>(PropertyListValue(std::move(*data))) : std::nullopt;
    }
    if (tag == "date" && value.is_number()) {
        return PropertyListValue(Date{value.get<double>()});
    }
    if (tag == "array" && value.is_array()) {
        Array array;
        for (const auto& element : value) {
            auto decoded = fromTaggedJSON(element);
            // One bad element at any depth fails the whole list, and through the recursion each
            // container around it, so a caller never gets a partly read value.
            if (!decoded) {
                return std::nullopt;
            }
            array.push_back(std::move(*decoded));
        }
        return PropertyListValue(std::move(array));
    }
    if (tag == "dict" && value.is_object()) {
        Dictionary dictionary;
        for (const auto& [key, element] : value.items()) {
            auto decoded = fromTaggedJSON(element);
            if (!decoded) {
                return std::nullopt;
            }
            dictionary.emplace(key, std::move(*decoded));
        }
        return PropertyListValue(std::move(dictionary));
    }
    return std::nullopt;
}

} // namespace Foundation
