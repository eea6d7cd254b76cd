/*
 * Gives Accessibility attributes typed and named access on top of the generic reads and writes.
 * The type of an attribute constant selects a value overload, which reads through attributeValue
 * and checks that the answer has the matching shape; the named accessors only supply the constant.
 * A failed read, an absent attribute and a value of the wrong kind mostly look the same to the
 * caller, since the code is dropped; windows has a form that reports it. Setters and actions
 * return the platform's code as it comes.
 */
#include "accessibility-element/AXElementAttributes.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Accessibility/Types/AXValue.hpp"

namespace AccessibilityElement {

namespace {

// The members of an array object when every one of them is an element.
std::optional<std::vector<AXUIElementRef>> elementList(const std::optional<AccessibilityValue>& value) {
    // A missing value, a value that holds no object and an object that is no array all end as
    // nothing; an empty array gives an empty list.
    auto object = value ? value->object() : nullptr;
    const auto* array = object ? object->getIf<CFValue::Array>() : nullptr;
    if (!array) {
        return std::nullopt;
    }
    std::vector<AXUIElementRef> result;
    result.reserve(array->size());
    for (const auto& member : *array) {
        auto element = AXUIElementFromCFValue(member);
        // One member that is no element discards the whole list, so a caller never gets a
        // shortened list that looks complete.
        if (!element) {
            return std::nullopt;
        }
        result.push_back(std::move(element));
    }
    return result;
}

// Returns a copy of the object, because the converted value that holds it ends with this call.
std::optional<CFValue> object(const AXUIElementRef& element, const char* attribute) {
    auto converted = attributeValue(element, attribute);
    auto held = converted ? converted->object() : nullptr;
    return held ? std::optional<CFValue>(*held) : std::nullopt;
}

} // namespace

// MARK: - Typed reads

std::optional<std::string> value(const AXUIElementRef& element, TextAttribute attribute) {
    // The object stays in a local because text points into it; the string is copied out before it
    // goes.
    auto held = object(element, attribute.name);
    const auto* text = held ? held->getIf<std::string>() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<bool> value(const AXUIElementRef& element, BooleanAttribute attribute) {
    auto held = object(element, attribute.name);
    if (!held) {
        return std::nullopt;
    }
    // A real Boolean is taken first; numbers are a fallback for attributes that answer with 0 or
    // 1.
    if (const auto* flag = held->getIf<bool>()) {
        return *flag;
    }
    auto number = held->isNumber() ? held->doubleValue() : std::nullopt;
    // Only the exact values count: 1 or 1.0 gives true, 0 gives false, and 2 gives nothing instead
    // of true.
    if (number && (*number == 0 || *number == 1)) {
        return *number == 1;
    }
    return std::nullopt;
}

std::optional<CGPoint> value(const AXUIElementRef& element, PointAttribute attribute) {
    auto converted = attributeValue(element, attribute.name);
    // The conversion has already unpacked the geometry container, so point() only has to say
    // whether the value was a point. Size and range work the same way.
    return converted ? converted->point() : std::nullopt;
}

std::optional<CGSize> value(const AXUIElementRef& element, SizeAttribute attribute) {
    auto converted = attributeValue(element, attribute.name);
    return converted ? converted->size() : std::nullopt;
}

std::optional<CFRange> value(const AXUIElementRef& element, RangeAttribute attribute) {
    auto converted = attributeValue(element, attribute.name);
    return converted ? converted->range() : std::nullopt;
}

// Returns a plain list, so a failed read and an attribute without ranges both come back empty.
std::vector<CFRange> value(const AXUIElementRef& element, RangeListAttribute attribute) {
    std::vector<CFRange> result;
    auto held = object(element, attribute.name);
    const auto* array = held ? held->getIf<CFValue::Array>() : nullptr;
    if (!array) {
        return result;
    }
    for (const auto& member : *array) {
        auto container = AXValueFromCFValue(member);
        CFRange range;
        // The range starts without a value and is used only after AXValueGetValue has filled it.
        // Members of another type are skipped, so a range, a text and a range give two entries,
        // and positions may differ from the platform's list.
        if (AXValueGetType(container) == kAXValueCFRangeType && AXValueGetValue(container, kAXValueCFRangeType, &range)) {
            result.push_back(range);
        }
    }
    return result;
}

// The number stays a CFValue, so the caller can still tell an integer from a floating-point value.
std::optional<CFValue> value(const AXUIElementRef& element, NumberAttribute attribute) {
    auto held = object(element, attribute.name);
    // A Boolean is no number.
    return held && (held->getIf<std::int64_t>() || held->getIf<double>()) ? held : std::nullopt;
}

// Null stands for a failed read as well as for a value that is not an element.
AXUIElementRef value(const AXUIElementRef& element, ElementAttribute attribute) {
    auto converted = attributeValue(element, attribute.name);
    return converted ? converted->element() : nullptr;
}

// Follows the all-or-nothing rule of elementList: nothing and an empty list are different answers.
std::optional<std::vector<AXUIElementRef>> value(const AXUIElementRef& element, ElementListAttribute attribute) {
    return elementList(attributeValue(element, attribute.name));
}

// No shape is checked here, so the caller has to find out what kind of value it got.
std::optional<AccessibilityValue> value(const AXUIElementRef& element, UntypedAttribute attribute) {
    return attributeValue(element, attribute.name);
}

// MARK: - Named accessors

std::optional<std::string> role(const AXUIElementRef& element) { return value(element, Attributes::role); }
std::optional<std::string> subrole(const AXUIElementRef& element) { return value(element, Attributes::subrole); }
std::optional<std::string> title(const AXUIElementRef& element) { return value(element, Attributes::title); }
// The optional has three states. Used directly as a condition it is true even when it holds false,
// so callers must look at the value inside; the other Boolean accessors are the same.
std::optional<bool> isMinimized(const AXUIElementRef& element) { return value(element, Attributes::minimized); }
// Reads use the constant ending in Flag, whose type selects the Boolean overload, while the setter
// further down passes enhancedUserInterface as a name. Full screen is split in the same way.
std::optional<bool> enhancedUserInterface(const AXUIElementRef& element) {
    return value(element, Attributes::enhancedUserInterfaceFlag);
}
std::optional<bool> isFullScreen(const AXUIElementRef& element) { return value(element, Attributes::fullScreenFlag); }
std::optional<bool> isEnabled(const AXUIElementRef& element) { return value(element, Attributes::enabled); }
std::optional<CGPoint> position(const AXUIElementRef& element) { return value(element, Attributes::position); }
std::optional<CGSize> size(const AXUIElementRef& element) { return value(element, Attributes::size); }
AXUIElementRef parent(const AXUIElementRef& element) { return value(element, Attributes::parent); }
std::optional<std::vector<AXUIElementRef>> children(const AXUIElementRef& element) {
    return value(element, Attributes::children);
}
AXUIElementRef window(const AXUIElementRef& element) { return value(element, Attributes::window); }
AXUIElementRef topLevelElement(const AXUIElementRef& element) {
    return value(element, Attributes::topLevelUIElement);
}
AXUIElementRef closeButton(const AXUIElementRef& element) { return value(element, Attributes::closeButton); }
AXUIElementRef minimizeButton(const AXUIElementRef& element) { return value(element, Attributes::minimizeButton); }
AXUIElementRef fullScreenButton(const AXUIElementRef& element) {
    return value(element, Attributes::fullScreenButton);
}
AXUIElementRef focusedWindow(const AXUIElementRef& element) { return value(element, Attributes::focusedWindow); }
// Untyped, so the result may be something other than text.
std::optional<AccessibilityValue> document(const AXUIElementRef& element) {
    return value(element, Attributes::document);
}

std::optional<std::vector<AXUIElementRef>> windows(const AXUIElementRef& element, AXError& error) {
    // Goes to attributeValue directly, since the value overloads do not report a code. If a member
    // is not an element, the result is nothing although the code may be success.
    auto list = elementList(attributeValue(element, "AXWindows", error));
    if (!list) {
        return std::nullopt;
    }
    // Removes repeated windows and keeps the order in which each first appears: A, B, A becomes A,
    // B. Every candidate is compared with all those kept so far, so 10 different windows take 45
    // comparisons.
    std::vector<AXUIElementRef> kept;
    kept.reserve(list->size());
    for (auto& candidate : *list) {
        bool seen = false;
        for (const auto& earlier : kept) {
            // Compares with CFEqual because two separate references can stand for the same
            // element.
            if (CFEqual(earlier, candidate)) {
                seen = true;
                break;
            }
        }
        if (!seen) {
            // Moving out of the list is fine because later candidates are compared with kept, not
            // with the list.
            kept.push_back(std::move(candidate));
        }
    }
    return kept;
}

std::optional<std::vector<AXUIElementRef>> windows(const AXUIElementRef& element) {
    AXError ignored = kAXErrorSuccess;
    return windows(element, ignored);
}

// Needs both halves and asks for the size only once there is a position. These are two separate
// reads, so if the element moves or resizes in between, the halves can come from different
// moments.
std::optional<CGRect> frame(const AXUIElementRef& element) {
    auto origin = position(element);
    if (!origin) {
        return std::nullopt;
    }
    auto extent = size(element);
    if (!extent) {
        return std::nullopt;
    }
    return CGRect{*origin, *extent};
}

// MARK: - Setters and actions

AXError setPosition(const AXUIElementRef& element, CGPoint position) {
    // The CGPoint selects its own alternative of AttributeValue, so setAttributeValue wraps it in
    // a geometry container; setSize relies on the same for CGSize.
    return setAttributeValue(element, "AXPosition", position);
}
AXError setSize(const AXUIElementRef& element, CGSize size) { return setAttributeValue(element, "AXSize", size); }
AXError setMinimized(const AXUIElementRef& element, bool minimized) {
    // A flag goes as a CFValue, which setAttributeValue hands on without a container. The other
    // flag setters and setTitle do likewise.
    return setAttributeValue(element, "AXMinimized", CFValue(minimized));
}
AXError setHidden(const AXUIElementRef& element, bool hidden) {
    return setAttributeValue(element, "AXHidden", CFValue(hidden));
}
AXError setFullScreen(const AXUIElementRef& element, bool fullScreen) {
    return setAttributeValue(element, Attributes::fullScreen, CFValue(fullScreen));
}
AXError setEnhancedUserInterface(const AXUIElementRef& element, bool enabled) {
    return setAttributeValue(element, Attributes::enhancedUserInterface, CFValue(enabled));
}
AXError setTitle(const AXUIElementRef& element, const std::string& title) {
    return setAttributeValue(element, "AXTitle", CFValue(title));
}

// Like the setters, the actions read nothing back. A caller that depends on the effect has to read
// the state itself, for example isMinimized after setMinimized.
AXError press(const AXUIElementRef& element) { return performAction(element, "AXPress"); }
AXError increment(const AXUIElementRef& element) { return performAction(element, "AXIncrement"); }
AXError decrement(const AXUIElementRef& element) { return performAction(element, "AXDecrement"); }
AXError confirm(const AXUIElementRef& element) { return performAction(element, "AXConfirm"); }
AXError cancel(const AXUIElementRef& element) { return performAction(element, "AXCancel"); }
AXError showAlternateUI(const AXUIElementRef& element) { return performAction(element, "AXShowAlternateUI"); }
AXError showDefaultUI(const AXUIElementRef& element) { return performAction(element, "AXShowDefaultUI"); }
AXError raise(const AXUIElementRef& element) { return performAction(element, "AXRaise"); }
AXError showMenu(const AXUIElementRef& element) { return performAction(element, "AXShowMenu"); }
AXError pick(const AXUIElementRef& element) { return performAction(element, "AXPick"); }

} // namespace AccessibilityElement
