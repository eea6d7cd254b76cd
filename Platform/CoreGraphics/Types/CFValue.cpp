/*
 * Stores property-list style values in one variant and converts between them: numbers, text,
 * arrays, dictionaries and null. Integers are held as signed 64-bit, other numbers as double, and
 * the narrower integer readers go through `int64Value`, so they share its rules. The readers give
 * nothing instead of rounding or wrapping. The free functions build on them to wrap values in
 * shared references, read arrays, and convert to and from rectangles and JSON.
 */
#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <cmath>
#include <limits>
#include <utility>

CFValue::CFValue(std::uint64_t value) {
    // Values up to 2^63 - 1 keep their exact integer form; larger ones do not fit the signed
    // storage and become the nearest double, which may lose low bits: 2^63 + 1 is stored as 2^63.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        storage_ = static_cast<std::int64_t>(value);
    } else {
        storage_ = static_cast<double>(value);
    }
}

// A boolean counts as a number, in line with the readers below, which give 1 or 0 for it.
bool CFValue::isNumber() const {
    return std::holds_alternative<std::int64_t>(storage_) || std::holds_alternative<double>(storage_) ||
           std::holds_alternative<bool>(storage_);
}

std::optional<std::int64_t> CFValue::int64Value() const {
    if (const auto* integer = getIf<std::int64_t>()) {
        return *integer;
    }
    if (const auto* flag = getIf<bool>()) {
        return *flag ? 1 : 0;
    }
    if (const auto* real = getIf<double>()) {
        // Only whole values convert: 3.0 gives 3, 3.5 gives nothing. The lower bound, -2^63, is
        // itself a valid result, while the upper, 2^63, is one past the largest, hence `<`. The
        // range must be checked before the cast, which is undefined for values that do not fit.
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= -9223372036854775808.0 &&
            *real < 9223372036854775808.0) {
            return static_cast<std::int64_t>(*real);
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> CFValue::uint64Value() const {
    // Doubles are handled here first, because `int64Value` would refuse those from 2^63 up, which
    // is how the constructor stores large unsigned values.
    if (const auto* real = getIf<double>()) {
        if (std::isfinite(*real) && std::trunc(*real) == *real && *real >= 0 && *real < 18446744073709551616.0) {
            return static_cast<std::uint64_t>(*real);
        }
        return std::nullopt;
    }
    auto value = int64Value();
    if (value && *value >= 0) {
        return static_cast<std::uint64_t>(*value);
    }
    return std::nullopt;
}

std::optional<std::int32_t> CFValue::int32Value() const {
    auto value = int64Value();
    // Out-of-range values give nothing rather than wrapping: 2^31 is refused, -2^31 is accepted.
    if (value && std::in_range<std::int32_t>(*value)) {
        return static_cast<std::int32_t>(*value);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> CFValue::uint32Value() const {
    auto value = int64Value();
    // Negative numbers are refused, so -1 does not turn into 4294967295.
    if (value && std::in_range<std::uint32_t>(*value)) {
        return static_cast<std::uint32_t>(*value);
    }
    return std::nullopt;
}

std::optional<double> CFValue::doubleValue() const {
    if (const auto* real = getIf<double>()) {
        return *real;
    }
    if (const auto* integer = getIf<std::int64_t>()) {
        return static_cast<double>(*integer);
    }
    if (const auto* flag = getIf<bool>()) {
        return *flag ? 1.0 : 0.0;
    }
    return std::nullopt;
}

std::optional<bool> CFValue::boolValue() const {
    if (const auto* flag = getIf<bool>()) {
        return *flag;
    }
    // Any number other than zero is true, including fractions and NaN, which compares unequal to
    // 0.
    if (auto number = doubleValue()) {
        return *number != 0;
    }
    return std::nullopt;
}

const CFValue* CFValue::valueForKey(const std::string& key) const {
    const auto* dictionary = getIf<Dictionary>();
    if (!dictionary) {
        return nullptr;
    }
    auto found = dictionary->find(key);
    // The pointer refers into this value's own dictionary, so it must not outlive the value. A
    // missing key and a value that is not a dictionary both give null.
    return found == dictionary->end() ? nullptr : &found->second;
}

CFTypeRef CFValueCreate(CFValue value) {
    return std::make_shared<const CFValue>(std::move(value));
}

CFIndex CFArrayGetCount(const CFArrayRef& array) {
    if (!array) {
        return -1;
    }
    const auto* elements = array->getIf<CFValue::Array>();
    // -1 sets "not an array" apart from an array with no elements, which gives 0.
    return elements ? static_cast<CFIndex>(elements->size()) : -1;
}

const CFValue* CFArrayGetValueAtIndex(const CFArrayRef& array, CFIndex index) {
    // Negative indices are turned away before the cast to an unsigned type below. The result
    // points into the array and lives only as long as it does.
    if (!array || index < 0) {
        return nullptr;
    }
    const auto* elements = array->getIf<CFValue::Array>();
    if (!elements || static_cast<std::size_t>(index) >= elements->size()) {
        return nullptr;
    }
    return &(*elements)[static_cast<std::size_t>(index)];
}

CFValue::Dictionary CGRectCreateDictionaryRepresentation(const CGRect& rect) {
    return CFValue::Dictionary{{"X", CFValue(rect.origin.x)},
                               {"Y", CFValue(rect.origin.y)},
                               {"Width", CFValue(rect.size.width)},
                               {"Height", CFValue(rect.size.height)}};
}

bool CGRectMakeWithDictionaryRepresentation(const CFValue& dictionary, CGRect* rect) {
    if (!dictionary.getIf<CFValue::Dictionary>() || rect == nullptr) {
        return false;
    }
    // Parts are gathered here first, so `rect` stays unchanged when a key is missing or its value
    // is not a number. Integers serve as well as doubles.
    double parts[4];
    const char* keys[4] = {"X", "Y", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        const auto* value = dictionary.valueForKey(keys[i]);
        auto number = value ? value->doubleValue() : std::nullopt;
        if (!number) {
            return false;
        }
        parts[i] = *number;
    }
    *rect = CGRectMake(parts[0], parts[1], parts[2], parts[3]);
    return true;
}

// An empty result means the value cannot be converted, which is different from a JSON null, the
// result for a null value.
std::optional<nlohmann::json> CFValueJSONObject(const CFValue& value) {
    if (value.isNull()) {
        return nlohmann::json(nullptr);
    }
    if (const auto* flag = value.getIf<bool>()) {
        return nlohmann::json(*flag);
    }
    if (const auto* integer = value.getIf<std::int64_t>()) {
        return nlohmann::json(*integer);
    }
    if (const auto* real = value.getIf<double>()) {
        // JSON has no way to write infinity or NaN.
        if (!std::isfinite(*real)) {
            return std::nullopt;
        }
        return nlohmann::json(*real);
    }
    if (const auto* text = value.getIf<std::string>()) {
        return nlohmann::json(*text);
    }
    if (const auto* array = value.getIf<CFValue::Array>()) {
        auto json = nlohmann::json::array();
        for (const auto& element : *array) {
            auto converted = CFValueJSONObject(element);
            // One element that cannot be converted fails the whole array, at whatever depth it
            // sits; the dictionary branch does the same.
            if (!converted) {
                return std::nullopt;
            }
            json.push_back(std::move(*converted));
        }
        return json;
    }
    if (const auto* dictionary = value.getIf<CFValue::Dictionary>()) {
        auto json = nlohmann::json::object();
        for (const auto& entry : *dictionary) {
            auto converted = CFValueJSONObject(entry.second);
            if (!converted) {
                return std::nullopt;
            }
            json[entry.first] = std::move(*converted);
        }
        return json;
    }
    return std::nullopt;
}
