#pragma once

#include "Platform/Accessibility/Types/AXValue.hpp"
#include "accessibility-element/AccessibilityValue.hpp"

#include <optional>
#include <utility>

// Making and reading the platform's value containers.
namespace AccessibilityElement {

// Null when the platform makes none.
AXValueRef makeValue(CGPoint point);
AXValueRef makeValue(CGSize size);
AXValueRef makeValue(CGRect rect);
AXValueRef makeValue(CFRange range);
AXValueRef makeValue(AXError error);
AXValueRef createValue(AXValueType type, const void* value);
AXValueType valueType(const AXValueRef& container);

// The contents by the container's own type, and whether the platform could copy them out (the value comes back
// with its kind even when it could not). Nothing, and false, for type 0 or an unknown type.
std::pair<std::optional<AccessibilityValue>, bool> unpacked(const AXValueRef& container);
std::optional<CGPoint> pointValue(const AXValueRef& container);
std::optional<CGSize> sizeValue(const AXValueRef& container);
std::optional<CGRect> rectValue(const AXValueRef& container);
std::optional<CFRange> rangeValue(const AXValueRef& container);
std::optional<AXError> errorValue(const AXValueRef& container);
// The contents when they are of `kind`.
std::optional<AccessibilityValue> typedValue(const AXValueRef& container, AccessibilityValue::Kind kind);

} // namespace AccessibilityElement
