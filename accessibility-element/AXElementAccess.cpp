/*
 * Turns the platform's Accessibility calls, which fill out-parameters and return a code, into
 * functions that return checked C++ values. A read lets the platform fill an empty reference,
 * stores the code in the caller's AXError and passes the value on only if the code is success and
 * the value has the expected shape. Forms without an AXError mostly run the same read through
 * dropping, so the two cannot drift apart. Writes go the other way: setAttributeValue packs a
 * typed value into a platform object first.
 */
#include "accessibility-element/AXElementAccess.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Accessibility/Types/AXValue.hpp"

#include <cstdio>

namespace AccessibilityElement {

namespace {

// A list of text, or nothing when the value is not an array of text only.
std::optional<std::vector<std::string>> textList(const CFTypeRef& value) {
    // A null reference and an object that is not an array both end as nothing, so callers need not
    // test the reference first. An empty array gives an empty list instead.
    const auto* array = value ? value->getIf<CFValue::Array>() : nullptr;
    if (!array) {
        return std::nullopt;
    }
    std::vector<std::string> result;
    for (const auto& member : *array) {
        // One member that is not text discards the whole list: "AXRole" followed by a number gives
        // nothing, not a list of one name.
        const auto* text = member.getIf<std::string>();
        if (!text) {
            return std::nullopt;
        }
        result.push_back(*text);
    }
    return result;
}

// Runs a read with a throwaway code. The lambdas passed in name the error argument, which selects
// the overload that takes an AXError&; without it they would call themselves back without end.
template <class F> auto dropping(F read) {
    AXError ignored = kAXErrorSuccess;
    return read(ignored);
}

} // namespace

// MARK: - Generic reads

std::optional<AccessibilityValue> attributeValue(const AXUIElementRef& element, const std::string& attribute,
                                                 AXError& error) {
    CFTypeRef value;
    error = AXUIElementCopyAttributeValue(element, attribute, &value);
    // Nothing together with kAXErrorSuccess means that the copy worked but the value could not be
    // converted.
    return error == kAXErrorSuccess ? convertValue(value) : std::nullopt;
}

std::optional<AccessibilityValue> attributeValue(const AXUIElementRef& element, const std::string& attribute) {
    return dropping([&](AXError& error) { return attributeValue(element, attribute, error); });
}

AXUIElementRef elementValue(const AXUIElementRef& element, const std::string& attribute, AXError& error) {
    auto value = attributeValue(element, attribute, error);
    auto result = value ? value->element() : nullptr;
    // Covers a failed copy as well as a value of another kind, such as text, whose copy succeeded.
    // Afterwards the code is kAXErrorSuccess exactly when an element is returned, but the
    // platform's own failure code is lost.
    if (!result) {
        error = kAXErrorFailure;
    }
    return result;
}

AXUIElementRef elementValue(const AXUIElementRef& element, const std::string& attribute) {
    return dropping([&](AXError& error) { return elementValue(element, attribute, error); });
}

std::optional<std::vector<std::optional<AccessibilityValue>>>
attributeValues(const AXUIElementRef& element, const std::string& attribute, std::int64_t index,
                std::int64_t maxCount, AXError& error) {
    CFArrayRef values;
    error = AXUIElementCopyAttributeValues(element, attribute, index, maxCount, &values);
    const auto* array = values ? values->getIf<CFValue::Array>() : nullptr;
    // An answer that is no array gives nothing while error keeps the platform's code, which may
    // then be success. elementValue differs: it replaces the code.
    if (error != kAXErrorSuccess || !array) {
        return std::nullopt;
    }
    std::vector<std::optional<AccessibilityValue>> result;
    for (const auto& member : *array) {
        // Members that cannot be converted still take a place, so positions hold: with index 10,
        // the third entry is the attribute's item 12. convertValue takes a reference, hence the
        // wrapping of each member.
        result.push_back(convertValue(CFValueCreate(member)));
    }
    return result;
}

std::optional<std::vector<std::optional<AccessibilityValue>>>
attributeValues(const AXUIElementRef& element, const std::string& attribute, std::int64_t index,
                std::int64_t maxCount) {
    return dropping([&](AXError& error) { return attributeValues(element, attribute, index, maxCount, error); });
}

std::int64_t attributeValueCount(const AXUIElementRef& element, const std::string& attribute, AXError& error) {
    CFIndex count = 0;
    error = AXUIElementGetAttributeValueCount(element, attribute, &count);
    // 0 stands for an empty attribute and for a failure alike; only the code tells them apart, so
    // the form without one cannot.
    return error == kAXErrorSuccess ? count : 0;
}

std::int64_t attributeValueCount(const AXUIElementRef& element, const std::string& attribute) {
    return dropping([&](AXError& error) { return attributeValueCount(element, attribute, error); });
}

std::optional<std::vector<std::string>> attributeNames(const AXUIElementRef& element, AXError& error) {
    CFArrayRef names;
    error = AXUIElementCopyAttributeNames(element, &names);
    // textList also copes with a null list, so a success that delivers no array ends as nothing.
    return error == kAXErrorSuccess ? textList(names) : std::nullopt;
}

std::optional<std::vector<std::string>> attributeNames(const AXUIElementRef& element) {
    return dropping([&](AXError& error) { return attributeNames(element, error); });
}

std::optional<std::vector<std::string>> actionNames(const AXUIElementRef& element, AXError& error) {
    CFArrayRef names;
    error = AXUIElementCopyActionNames(element, &names);
    return error == kAXErrorSuccess ? textList(names) : std::nullopt;
}

std::optional<std::vector<std::string>> actionNames(const AXUIElementRef& element) {
    return dropping([&](AXError& error) { return actionNames(element, error); });
}

std::optional<std::string> actionDescription(const AXUIElementRef& element, const std::string& action,
                                             AXError& error) {
    CFStringRef description;
    error = AXUIElementCopyActionDescription(element, action, &description);
    // The pointer looks into the object held by description, so the text is copied into the result
    // before that reference goes away.
    const auto* text = description ? description->getIf<std::string>() : nullptr;
    return error == kAXErrorSuccess && text ? std::optional<std::string>(*text) : std::nullopt;
}

std::optional<std::string> actionDescription(const AXUIElementRef& element, const std::string& action) {
    return dropping([&](AXError& error) { return actionDescription(element, action, error); });
}

bool isAttributeSettable(const AXUIElementRef& element, const std::string& attribute, AXError& error) {
    bool settable = false;
    error = AXUIElementIsAttributeSettable(element, attribute, &settable);
    // False means either not settable or not known; the code decides which.
    return error == kAXErrorSuccess && settable;
}

bool isAttributeSettable(const AXUIElementRef& element, const std::string& attribute) {
    return dropping([&](AXError& error) { return isAttributeSettable(element, attribute, error); });
}

std::vector<std::string> settableAttributeNames(const AXUIElementRef& element) {
    CFArrayRef copied;
    AXError error = AXUIElementCopyAttributeNames(element, &copied);
    auto names = error == kAXErrorSuccess ? textList(copied) : std::nullopt;
    // The names are missing after a failed copy or when the list holds something other than text.
    // In the second case the copy succeeded, so the line prints code 0.
    if (!names) {
        std::printf("AXUIElementCopyAttributeNames failed: %d\n", static_cast<int>(error));
        // Pushes the line out at once, even where standard output is buffered, as it is into a
        // pipe.
        std::fflush(stdout);
        return {};
    }
    std::vector<std::string> result;
    for (const auto& name : *names) {
        // Asks the platform once for each name, so 20 names cost 21 calls with the copy above. A
        // name whose check fails is left out without a message, and the order of the rest is kept.
        bool settable = false;
        if (AXUIElementIsAttributeSettable(element, name, &settable) == kAXErrorSuccess && settable) {
            result.push_back(name);
        }
    }
    return result;
}

std::optional<std::vector<CFValue>> multipleAttributeValues(const AXUIElementRef& element,
                                                            const std::vector<std::string>& attributes,
                                                            std::uint32_t options, AXError& error) {
    // The platform takes the names as an array object, so each string becomes a CFValue member.
    // Their order matters, since the caller matches values to names by position.
    CFValue::Array names(attributes.begin(), attributes.end());
    CFArrayRef values;
    error = AXUIElementCopyMultipleAttributeValues(element, CFValueCreate(CFValue(std::move(names))), options,
                                                   &values);
    const auto* array = values ? values->getIf<CFValue::Array>() : nullptr;
    if (error != kAXErrorSuccess || !array) {
        return std::nullopt;
    }
    // Copies the members out, because the array belongs to the reference that ends with this call.
    return *array;
}

std::optional<std::vector<CFValue>> multipleAttributeValues(const AXUIElementRef& element,
                                                            const std::vector<std::string>& attributes,
                                                            std::uint32_t options) {
    return dropping([&](AXError& error) { return multipleAttributeValues(element, attributes, options, error); });
}

CFTypeRef parameterizedAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                      const CFTypeRef& parameter, AXError& error) {
    CFTypeRef value;
    error = AXUIElementCopyParameterizedAttributeValue(element, attribute, parameter, &value);
    // The value counts only with a success code; whatever was filled in on failure is dropped.
    return error == kAXErrorSuccess ? value : nullptr;
}

CFTypeRef parameterizedAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                      const CFTypeRef& parameter) {
    return dropping([&](AXError& error) { return parameterizedAttributeValue(element, attribute, parameter, error); });
}

// MARK: - Writes and actions

AXError setAttributeValue(const AXUIElementRef& element, const std::string& attribute, const AttributeValue& value) {
    // Every branch must yield the same type for std::visit, so the lambda names CFValue as its
    // result.
    auto object = std::visit(
        [](const auto& held) -> CFValue {
            using T = std::decay_t<decltype(held)>;
            // The type constant and the pointer must agree, since AXValueCreate reads the bytes
            // behind the pointer as the type it is told. A new geometry type needs its own branch
            // here as well as a place in AttributeValue.
            if constexpr (std::is_same_v<T, CGSize>) {
                return CFValueWithAXValue(AXValueCreate(kAXValueCGSizeType, &held));
            } else if constexpr (std::is_same_v<T, CGPoint>) {
                return CFValueWithAXValue(AXValueCreate(kAXValueCGPointType, &held));
            } else if constexpr (std::is_same_v<T, CGRect>) {
                return CFValueWithAXValue(AXValueCreate(kAXValueCGRectType, &held));
            } else if constexpr (std::is_same_v<T, CFRange>) {
                return CFValueWithAXValue(AXValueCreate(kAXValueCFRangeType, &held));
            } else if constexpr (std::is_same_v<T, AXErrorCode>) {
                // AXErrorCode is a wrapper, so the plain code is put in a local whose address can
                // be handed over.
                AXError code = held.code();
                return CFValueWithAXValue(AXValueCreate(kAXValueAXErrorType, &code));
            } else {
                // Only CFValue gets here and goes on as it is, so a caller can pass text, flags or
                // ready-made objects.
                return held;
            }
        },
        value);
    return AXUIElementSetAttributeValue(element, attribute, CFValueCreate(std::move(object)));
}

AXError performAction(const AXUIElementRef& element, const std::string& action) {
    return AXUIElementPerformAction(element, action);
}

// MARK: - Process

pid_t pid(const AXUIElementRef& element, AXError& error) {
    // Starting at 0 gives a failed call a recognisable result; the form below relies on it.
    pid_t result = 0;
    error = AXUIElementGetPid(element, &result);
    return result;
}

std::optional<pid_t> pid(const AXUIElementRef& element) {
    AXError ignored = kAXErrorSuccess;
    // Does not use dropping, because the result still has to be turned from 0 into nothing.
    pid_t result = pid(element, ignored);
    return result != 0 ? std::optional<pid_t>(result) : std::nullopt;
}

} // namespace AccessibilityElement
