/*
 * Packs plain structs into the platform's typed containers and reads them back. Reading goes
 * through `unpacked`, which switches on the container's type and has `unpack` copy the contents
 * into an AccessibilityValue; `typedValue` then keeps it only if the kind matches, and the five
 * typed readers build on that.
 */
#include "accessibility-element/AXValueContainers.hpp"

namespace AccessibilityElement {

namespace {
// T must match the container's type, since the platform writes through an untyped pointer: a
// rectangle is 32 bytes on 64-bit systems, a point just 16. The switch in `unpacked` ensures the
// match.
template <class T> std::pair<std::optional<AccessibilityValue>, bool> unpack(const AXValueRef& container, T initial) {
    bool copied = AXValueGetValue(container, AXValueGetType(container), &initial);
    return {AccessibilityValue(initial), copied};
}
} // namespace

// The platform copies the bytes, so pointing at a by-value parameter is enough.
AXValueRef makeValue(CGPoint point) { return AXValueCreate(kAXValueCGPointType, &point); }
AXValueRef makeValue(CGSize size) { return AXValueCreate(kAXValueCGSizeType, &size); }
AXValueRef makeValue(CGRect rect) { return AXValueCreate(kAXValueCGRectType, &rect); }
AXValueRef makeValue(CFRange range) { return AXValueCreate(kAXValueCFRangeType, &range); }
AXValueRef makeValue(AXError error) { return AXValueCreate(kAXValueAXErrorType, &error); }
// `value` must point to the struct that `type` names, as the compiler cannot check it here.
AXValueRef createValue(AXValueType type, const void* value) { return AXValueCreate(type, value); }
AXValueType valueType(const AXValueRef& container) { return AXValueGetType(container); }

std::pair<std::optional<AccessibilityValue>, bool> unpacked(const AXValueRef& container) {
    switch (AXValueGetType(container)) {
    case kAXValueCGPointType:
        return unpack(container, CGPoint{});
    case kAXValueCGSizeType:
        return unpack(container, CGSize{});
    case kAXValueCGRectType:
        return unpack(container, CGRect{});
    case kAXValueCFRangeType:
        return unpack(container, CFRange{});
    case kAXValueAXErrorType:
        // Starts as a failure because a zero AXError is kAXErrorSuccess.
        return unpack(container, AXError{kAXErrorFailure});
    default:
        return {std::nullopt, false};
    }
}

std::optional<AccessibilityValue> typedValue(const AXValueRef& container, AccessibilityValue::Kind kind) {
    auto contents = unpacked(container).first;
    // Kinds are compared without conversion, so asking a size container for a point gives nothing.
    return contents && contents->kind() == kind ? contents : std::nullopt;
}

std::optional<CGPoint> pointValue(const AXValueRef& container) {
    auto contents = typedValue(container, AccessibilityValue::Kind::point);
    return contents ? contents->point() : std::nullopt;
}

std::optional<CGSize> sizeValue(const AXValueRef& container) {
    auto contents = typedValue(container, AccessibilityValue::Kind::size);
    return contents ? contents->size() : std::nullopt;
}

std::optional<CGRect> rectValue(const AXValueRef& container) {
    auto contents = typedValue(container, AccessibilityValue::Kind::rect);
    return contents ? contents->rect() : std::nullopt;
}

std::optional<CFRange> rangeValue(const AXValueRef& container) {
    auto contents = typedValue(container, AccessibilityValue::Kind::range);
    return contents ? contents->range() : std::nullopt;
}

std::optional<AXError> errorValue(const AXValueRef& container) {
    auto contents = typedValue(container, AccessibilityValue::Kind::error);
    return contents ? contents->error() : std::nullopt;
}

} // namespace AccessibilityElement
