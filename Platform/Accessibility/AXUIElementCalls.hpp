#pragma once

#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/Accessibility/Types/AXValue.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <cstdint>
#include <string>
#include <sys/types.h>

// The Accessibility element calls over the current simulated Mac. Each call that reaches an application is one
// request to it: bounded by the element's messaging timeout (the global one when the element has none), refused
// with `kAXErrorAPIDisabled` while this program is not trusted. Copied values are Core Foundation values; elements,
// geometry containers and URLs inside them are platform objects (`AXUIElement`, `AXValue`, `CFURL`).

AXUIElementRef AXUIElementCreateSystemWide();
// An element for any pid; whether an application answers shows at the first request.
AXUIElementRef AXUIElementCreateApplication(pid_t pid);

AXError AXUIElementCopyAttributeValue(const AXUIElementRef& element, const std::string& attribute, CFTypeRef* value);
// `maxValues` members of an array attribute from `index` on; `kAXErrorIllegalArgument` for an attribute that is
// not an array or a range outside it.
AXError AXUIElementCopyAttributeValues(const AXUIElementRef& element, const std::string& attribute, CFIndex index,
                                       CFIndex maxValues, CFArrayRef* values);
AXError AXUIElementGetAttributeValueCount(const AXUIElementRef& element, const std::string& attribute, CFIndex* count);
AXError AXUIElementCopyAttributeNames(const AXUIElementRef& element, CFArrayRef* names);
AXError AXUIElementIsAttributeSettable(const AXUIElementRef& element, const std::string& attribute, bool* settable);
AXError AXUIElementSetAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                     const CFTypeRef& value);

using AXCopyMultipleAttributeOptions = std::uint32_t;
// Stop at the first attribute that fails and answer its error; otherwise its place holds an error container.
inline constexpr AXCopyMultipleAttributeOptions kAXCopyMultipleAttributeOptionStopOnError = 1;
// `attributes` is an array of names; the values come back in their order.
AXError AXUIElementCopyMultipleAttributeValues(const AXUIElementRef& element, const CFArrayRef& attributes,
                                               AXCopyMultipleAttributeOptions options, CFArrayRef* values);
AXError AXUIElementCopyParameterizedAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                                   const CFTypeRef& parameter, CFTypeRef* result);

AXError AXUIElementCopyActionNames(const AXUIElementRef& element, CFArrayRef* names);
AXError AXUIElementCopyActionDescription(const AXUIElementRef& element, const std::string& action,
                                         CFStringRef* description);
AXError AXUIElementPerformAction(const AXUIElementRef& element, const std::string& action);

// The element's process, without asking it; 0 for the system-wide element.
AXError AXUIElementGetPid(const AXUIElementRef& element, pid_t* pid);
// The element at a point in top-left global coordinates: of any application through the system-wide element, of
// one application through its application element.
AXError AXUIElementCopyElementAtPosition(const AXUIElementRef& application, float x, float y,
                                         AXUIElementRef* element);
// Seconds; 0 restores the default. Through the system-wide element it sets the timeout of every element that
// has none of its own.
AXError AXUIElementSetMessagingTimeout(const AXUIElementRef& element, float timeoutInSeconds);
