/*
 * Turns accessibility calls into messages for the simulated machine. A typical call checks its
 * output pointer, builds a message of the right kind, sends it, and moves the reply out of that
 * same message. The two calls that slice or count an array build on AXUIElementCopyAttributeValue
 * instead. Creating elements, reading a pid and setting a timeout send no message. Outputs are
 * written only on success, except for the pid of the system-wide element.
 */
#include "Platform/Accessibility/AXUIElementCalls.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <algorithm>

namespace {

using Simulator::AccessibilityMessage;

// The message is taken by reference because it carries the request out and the reply back. The
// null check here serves the callers that pass their element straight through.
AXError send(const AXUIElementRef& element, AccessibilityMessage& message) {
    if (!element) {
        return kAXErrorIllegalArgument;
    }
    return Simulator::Machine::current()->sendAccessibilityMessage(*element, message);
}

// `name` holds an attribute or an action depending on the kind, and stays empty for kinds that
// need neither.
AccessibilityMessage message(AccessibilityMessage::Kind kind, std::string name = {}) {
    AccessibilityMessage made;
    made.kind = kind;
    made.name = std::move(name);
    return made;
}

// The copied array of an attribute, or the error that stands for its absence.
AXError copyArray(const AXUIElementRef& element, const std::string& attribute, CFTypeRef& array) {
    AXError result = AXUIElementCopyAttributeValue(element, attribute, &array);
    if (result != kAXErrorSuccess) {
        return result;
    }
    // A successful reply that is empty or not an array also counts as an error. Callers rely on
    // this and dereference the array without another check.
    return array && array->getIf<CFValue::Array>() ? kAXErrorSuccess : kAXErrorIllegalArgument;
}

} // namespace

AXUIElementRef AXUIElementCreateSystemWide() { return AXUIElement::make(AXUIElement::Kind::systemWide, 0, 0); }

// Nothing is sent and the pid is not checked here, so a returned element does not show that the
// process exists.
AXUIElementRef AXUIElementCreateApplication(pid_t pid) {
    return AXUIElement::make(AXUIElement::Kind::element, pid, AXUIElement::applicationElementID);
}

// A null output is refused before anything is sent. After a failed request the caller's old value
// is still in place.
AXError AXUIElementCopyAttributeValue(const AXUIElementRef& element, const std::string& attribute, CFTypeRef* value) {
    if (value == nullptr) {
        return kAXErrorIllegalArgument;
    }
    auto request = message(AccessibilityMessage::Kind::copyAttributeValue, attribute);
    AXError result = send(element, request);
    if (result == kAXErrorSuccess) {
        *value = std::move(request.value);
    }
    return result;
}

// Fetches the whole array and cuts the range out locally, so a small range does not make the
// request smaller. With 5 members, index 3 and maxValues 10, the end is min(5, 13) = 5 and two
// members are returned.
AXError AXUIElementCopyAttributeValues(const AXUIElementRef& element, const std::string& attribute, CFIndex index,
                                       CFIndex maxValues, CFArrayRef* values) {
    if (values == nullptr || index < 0 || maxValues < 0) {
        return kAXErrorIllegalArgument;
    }
    CFTypeRef array;
    AXError result = copyArray(element, attribute, array);
    if (result != kAXErrorSuccess) {
        return result;
    }
    const auto& members = *array->getIf<CFValue::Array>();
    auto count = static_cast<CFIndex>(members.size());
    // An index equal to the count is allowed and gives an empty array; only one beyond it is an
    // error.
    if (index > count) {
        return kAXErrorIllegalArgument;
    }
    auto end = std::min(count, index + maxValues);
    *values = CFValueCreate(CFValue(CFValue::Array(members.begin() + index, members.begin() + end)));
    return kAXErrorSuccess;
}

// Copies the full array just to take its size, so it costs as much as reading the attribute. An
// attribute that is not an array gives an error, not a count of 1.
AXError AXUIElementGetAttributeValueCount(const AXUIElementRef& element, const std::string& attribute, CFIndex* count) {
    if (count == nullptr) {
        return kAXErrorIllegalArgument;
    }
    CFTypeRef array;
    AXError result = copyArray(element, attribute, array);
    if (result == kAXErrorSuccess) {
        *count = static_cast<CFIndex>(array->getIf<CFValue::Array>()->size());
    }
    return result;
}

AXError AXUIElementCopyAttributeNames(const AXUIElementRef& element, CFArrayRef* names) {
    if (names == nullptr) {
        return kAXErrorIllegalArgument;
    }
    auto request = message(AccessibilityMessage::Kind::copyAttributeNames);
    AXError result = send(element, request);
    if (result == kAXErrorSuccess) {
        *names = std::move(request.value);
    }
    return result;
}

AXError AXUIElementIsAttributeSettable(const AXUIElementRef& element, const std::string& attribute, bool* settable) {
    if (settable == nullptr) {
        return kAXErrorIllegalArgument;
    }
    auto request = message(AccessibilityMessage::Kind::isAttributeSettable, attribute);
    AXError result = send(element, request);
    // `settable` means something only when the request succeeded, so the caller's flag is
    // otherwise left alone.
    if (result == kAXErrorSuccess) {
        *settable = request.settable;
    }
    return result;
}

// The new value travels in the same message field that copy requests use for their reply. A null
// value is refused, so this call cannot be used to clear an attribute by passing null.
AXError AXUIElementSetAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                     const CFTypeRef& value) {
    if (!value) {
        return kAXErrorIllegalArgument;
    }
    auto request = message(AccessibilityMessage::Kind::setAttributeValue, attribute);
    request.value = value;
    return send(element, request);
}

AXError AXUIElementCopyMultipleAttributeValues(const AXUIElementRef& element, const CFArrayRef& attributes,
                                               AXCopyMultipleAttributeOptions options, CFArrayRef* values) {
    // A null reference and a value that is not an array both end up as null names, so one check
    // covers both.
    const auto* names = attributes ? attributes->getIf<CFValue::Array>() : nullptr;
    if (values == nullptr || names == nullptr) {
        return kAXErrorIllegalArgument;
    }
    auto request = message(AccessibilityMessage::Kind::copyMultipleAttributeValues);
    for (const auto& name : *names) {
        const auto* text = name.getIf<std::string>();
        // One name that is not a string refuses the whole call. The message is sent only after the
        // loop, so the application sees no partial request.
        if (!text) {
            return kAXErrorIllegalArgument;
        }
        request.names.push_back(*text);
    }
    // Passed on as given; how attributes that fail are reported is not decided here.
    request.options = options;
    AXError result = send(element, request);
    if (result == kAXErrorSuccess) {
        *values = std::move(request.value);
    }
    return result;
}

// `request.value` takes the parameter out and is read again as the result, so the caller's own
// parameter reference is not changed.
AXError AXUIElementCopyParameterizedAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                                   const CFTypeRef& parameter, CFTypeRef* result) {
    if (result == nullptr || !parameter) {
        return kAXErrorIllegalArgument;
    }
    auto request = message(AccessibilityMessage::Kind::copyParameterizedAttributeValue, attribute);
    request.value = parameter;
    AXError error = send(element, request);
    if (error == kAXErrorSuccess) {
        *result = std::move(request.value);
    }
    return error;
}

AXError AXUIElementCopyActionNames(const AXUIElementRef& element, CFArrayRef* names) {
    if (names == nullptr) {
        return kAXErrorIllegalArgument;
    }
    auto request = message(AccessibilityMessage::Kind::copyActionNames);
    AXError result = send(element, request);
    if (result == kAXErrorSuccess) {
        *names = std::move(request.value);
    }
    return result;
}

// The action's name goes in the message's name field, and the description comes back in its value.
AXError AXUIElementCopyActionDescription(const AXUIElementRef& element, const std::string& action,
                                         CFStringRef* description) {
    if (description == nullptr) {
        return kAXErrorIllegalArgument;
    }
    auto request = message(AccessibilityMessage::Kind::copyActionDescription, action);
    AXError result = send(element, request);
    if (result == kAXErrorSuccess) {
        *description = std::move(request.value);
    }
    return result;
}

// There is no output to fill, so the machine's error code is the whole answer; a null element is
// caught in send().
AXError AXUIElementPerformAction(const AXUIElementRef& element, const std::string& action) {
    auto request = message(AccessibilityMessage::Kind::performAction, action);
    return send(element, request);
}

AXError AXUIElementGetPid(const AXUIElementRef& element, pid_t* pid) {
    if (!element || pid == nullptr) {
        return kAXErrorIllegalArgument;
    }
    // The system-wide element belongs to no single process. The pid is set to 0 although an error
    // is returned, so callers must go by the error code.
    if (element->kind() == AXUIElement::Kind::systemWide) {
        *pid = 0;
        return kAXErrorIllegalArgument;
    }
    *pid = element->pid();
    return kAXErrorSuccess;
}

// The position is sent as given, with no conversion or bounds check. `application` is where the
// request goes, while `element` receives what was found.
AXError AXUIElementCopyElementAtPosition(const AXUIElementRef& application, float x, float y,
                                         AXUIElementRef* element) {
    if (element == nullptr) {
        return kAXErrorIllegalArgument;
    }
    auto request = message(AccessibilityMessage::Kind::elementAtPosition);
    request.position = CGPointMake(x, y);
    AXError result = send(application, request);
    // A successful reply may carry no value, and the element then becomes null. Callers must test
    // for null even after success, and the value must be tested before it is dereferenced.
    if (result == kAXErrorSuccess) {
        *element = request.value ? AXUIElementFromCFValue(*request.value) : nullptr;
    }
    return result;
}

AXError AXUIElementSetMessagingTimeout(const AXUIElementRef& element, float timeoutInSeconds) {
    if (!element || timeoutInSeconds < 0) {
        return kAXErrorIllegalArgument;
    }
    // On the system-wide element the timeout is set on the machine; on any other it is stored on
    // that element object alone. Zero is passed on like any other value, and only negative ones
    // are refused.
    if (element->kind() == AXUIElement::Kind::systemWide) {
        Simulator::Machine::current()->setAccessibilityMessagingTimeout(timeoutInSeconds);
    } else {
        element->setMessagingTimeout(timeoutInSeconds);
    }
    return kAXErrorSuccess;
}
