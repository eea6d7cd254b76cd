#pragma once

#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/CFRange.hpp"

#include <cstdint>
#include <memory>
#include <variant>

// The container in which Accessibility hands over geometry values and per-attribute errors.
enum AXValueType : std::uint32_t {
    kAXValueIllegalType = 0,
    kAXValueCGPointType = 1,
    kAXValueCGSizeType = 2,
    kAXValueCGRectType = 3,
    kAXValueCFRangeType = 4,
    kAXValueAXErrorType = 5,
};

class AXValue final : public CFObject {
public:
    using Storage = std::variant<std::monostate, CGPoint, CGSize, CGRect, CFRange, AXError>;

    AXValue(AXValueType type, Storage storage) : type_(type), storage_(storage) {}

    AXValueType type() const { return type_; }
    const Storage& storage() const { return storage_; }

private:
    AXValueType type_;
    Storage storage_;
};

using AXValueRef = std::shared_ptr<AXValue>;

// A container of `type` holding the value at `valuePtr` (a `CGPoint`, `CGSize`, `CGRect`, `CFRange` or `AXError`).
// An illegal-type container holds nothing; any other type, or no value, gives null.
AXValueRef AXValueCreate(AXValueType type, const void* valuePtr);
AXValueType AXValueGetType(const AXValueRef& value);
// Copies the contents into `valuePtr` when `type` is the container's own type; false otherwise.
bool AXValueGetValue(const AXValueRef& value, AXValueType type, void* valuePtr);

// The container held by a copied value, when it holds one.
AXValueRef AXValueFromCFValue(const CFValue& value);
inline CFValue CFValueWithAXValue(AXValueRef value) { return CFValue(CFValue::Object(std::move(value))); }
