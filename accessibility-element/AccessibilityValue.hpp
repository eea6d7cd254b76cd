#pragma once

#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/Foundation/Values/CFRange.hpp"

#include <optional>
#include <variant>

namespace AccessibilityElement {

// A copied Accessibility value in converted form: an element, an unpacked geometry value or error code, or any
// other platform object unchanged (text, number, Boolean, array, dictionary, URL, a container of another type).
class AccessibilityValue {
public:
    enum class Kind { element, point, size, rect, range, error, object };
    using Storage = std::variant<AXUIElementRef, CGPoint, CGSize, CGRect, CFRange, AXError, CFTypeRef>;

    explicit AccessibilityValue(Storage storage) : storage_(std::move(storage)) {}

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    const Storage& storage() const { return storage_; }

    AXUIElementRef element() const;
    std::optional<CGPoint> point() const;
    std::optional<CGSize> size() const;
    std::optional<CGRect> rect() const;
    std::optional<CFRange> range() const;
    std::optional<AXError> error() const;
    // The platform object of kind object; null for the other kinds.
    CFTypeRef object() const;

private:
    Storage storage_;
};

// Every present value converts: an element, a point, size, rect, range or error container unpacked by its own
// type, anything else (a container of type 0 included) as an object.
std::optional<AccessibilityValue> convertValue(const CFTypeRef& value);

} // namespace AccessibilityElement
