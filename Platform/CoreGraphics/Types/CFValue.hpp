#pragma once

#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Core Foundation objects as the product reads them: numbers, booleans, text, arrays and dictionaries keyed by
// text, plus opaque platform objects (images, window-server queries, regions) that only the platform looks inside.

// The base of opaque platform objects carried in a `CFValue`.
class CFObject {
public:
    virtual ~CFObject() = default;
};

class CFValue {
public:
    using Array = std::vector<CFValue>;
    using Dictionary = std::map<std::string, CFValue>;
    using Object = std::shared_ptr<CFObject>;
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Dictionary, Object>;

    CFValue() = default;
    CFValue(bool value) : storage_(value) {}
    CFValue(std::int64_t value) : storage_(value) {}
    CFValue(std::int32_t value) : storage_(static_cast<std::int64_t>(value)) {}
    CFValue(std::uint32_t value) : storage_(static_cast<std::int64_t>(value)) {}
    // Values above the signed range are kept as reals, as a number object would hold them.
    CFValue(std::uint64_t value);
    CFValue(double value) : storage_(value) {}
    CFValue(std::string value) : storage_(std::move(value)) {}
    CFValue(const char* value) : storage_(std::string(value)) {}
    CFValue(Array value) : storage_(std::move(value)) {}
    CFValue(Dictionary value) : storage_(std::move(value)) {}
    CFValue(Object value) : storage_(std::move(value)) {}

    const Storage& storage() const { return storage_; }
    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }
    bool isNumber() const;
    template <class T> const T* getIf() const { return std::get_if<T>(&storage_); }
    template <class T> T* getIf() { return std::get_if<T>(&storage_); }

    // Number reads that succeed only when the value converts exactly (booleans count as 0 and 1).
    std::optional<std::int64_t> int64Value() const;
    std::optional<std::uint64_t> uint64Value() const;
    std::optional<std::int32_t> int32Value() const;
    std::optional<std::uint32_t> uint32Value() const;
    // Any number, converted.
    std::optional<double> doubleValue() const;
    // A boolean, or a number read as non-zero.
    std::optional<bool> boolValue() const;

    // The platform object under this value when it is one of type T.
    template <class T> std::shared_ptr<T> object() const {
        if (const auto* held = getIf<Object>()) {
            return std::dynamic_pointer_cast<T>(*held);
        }
        return nullptr;
    }

    // Dictionary lookup; null when this is not a dictionary or the key is missing.
    const CFValue* valueForKey(const std::string& key) const;

    friend bool operator==(const CFValue&, const CFValue&) = default;

private:
    Storage storage_;
};

// A reference to a Core Foundation object as the copy and create functions return it: null for NULL, released
// when the last reference goes.
using CFTypeRef = std::shared_ptr<const CFValue>;
using CFArrayRef = CFTypeRef;
using CFDictionaryRef = CFTypeRef;
using CFNumberRef = CFTypeRef;
using CFStringRef = CFTypeRef;
using CFIndex = long;

CFTypeRef CFValueCreate(CFValue value);

// -1 when the reference is null or not an array.
CFIndex CFArrayGetCount(const CFArrayRef& array);
// Null when out of range or not an array.
const CFValue* CFArrayGetValueAtIndex(const CFArrayRef& array, CFIndex index);

// Rectangles as dictionaries with "X", "Y", "Width" and "Height".
CFValue::Dictionary CGRectCreateDictionaryRepresentation(const CGRect& rect);
bool CGRectMakeWithDictionaryRepresentation(const CFValue& dictionary, CGRect* rect);

// The JSON form of a property list, as the platform's JSON serialisation writes it; nothing for a value that has
// none (a platform object, a non-finite number).
std::optional<nlohmann::json> CFValueJSONObject(const CFValue& value);
