#include "accessibility-element/AccessibilityValue.hpp"

#include "Platform/Accessibility/Types/AXValue.hpp"
#include "accessibility-element/AXValueContainers.hpp"

namespace AccessibilityElement {

namespace {
template <class T> std::optional<T> held(const AccessibilityValue::Storage& storage) {
    const auto* value = std::get_if<T>(&storage);
    return value ? std::optional<T>(*value) : std::nullopt;
}

} // namespace

AXUIElementRef AccessibilityValue::element() const {
    const auto* element = std::get_if<AXUIElementRef>(&storage_);
    return element ? *element : nullptr;
}
std::optional<CGPoint> AccessibilityValue::point() const { return held<CGPoint>(storage_); }
std::optional<CGSize> AccessibilityValue::size() const { return held<CGSize>(storage_); }
std::optional<CGRect> AccessibilityValue::rect() const { return held<CGRect>(storage_); }
std::optional<CFRange> AccessibilityValue::range() const { return held<CFRange>(storage_); }
std::optional<AXError> AccessibilityValue::error() const { return held<AXError>(storage_); }
CFTypeRef AccessibilityValue::object() const {
    const auto* object = std::get_if<CFTypeRef>(&storage_);
    return object ? *object : nullptr;
}

std::optional<AccessibilityValue> convertValue(const CFTypeRef& value) {
    if (!value) {
        return std::nullopt;
    }
    if (auto element = AXUIElementFromCFValue(*value)) {
        return AccessibilityValue(element);
    }
    // A container of type 0 or of an unknown type stays an object.
    if (auto contents = unpacked(AXValueFromCFValue(*value)).first) {
        return contents;
    }
    return AccessibilityValue(value);
}

} // namespace AccessibilityElement
