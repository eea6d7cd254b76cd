#pragma once

#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "accessibility-element/AXErrorCode.hpp"
#include "accessibility-element/AccessibilityValue.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

// Typed access to Accessibility elements: thin synchronous calls of the platform with the values converted and
// checked. Nothing is kept between calls and no messaging timeout is set: each call waits as long as the
// element's timeout allows. Failures come back as nothing, false, 0 or the platform's code; forms with an
// `AXError&` write the code before returning. Any thread may call.
namespace AccessibilityElement {

// MARK: Generic reads

std::optional<AccessibilityValue> attributeValue(const AXUIElementRef& element, const std::string& attribute);
std::optional<AccessibilityValue> attributeValue(const AXUIElementRef& element, const std::string& attribute,
                                                 AXError& error);
// The error is -25200 whenever no element results, whatever the copy answered.
AXUIElementRef elementValue(const AXUIElementRef& element, const std::string& attribute);
AXUIElementRef elementValue(const AXUIElementRef& element, const std::string& attribute, AXError& error);
// Each member converted; an entry is empty only where a member could not be.
std::optional<std::vector<std::optional<AccessibilityValue>>>
attributeValues(const AXUIElementRef& element, const std::string& attribute, std::int64_t index,
                std::int64_t maxCount);
std::optional<std::vector<std::optional<AccessibilityValue>>>
attributeValues(const AXUIElementRef& element, const std::string& attribute, std::int64_t index,
                std::int64_t maxCount, AXError& error);
std::int64_t attributeValueCount(const AXUIElementRef& element, const std::string& attribute);
std::int64_t attributeValueCount(const AXUIElementRef& element, const std::string& attribute, AXError& error);
std::optional<std::vector<std::string>> attributeNames(const AXUIElementRef& element);
std::optional<std::vector<std::string>> attributeNames(const AXUIElementRef& element, AXError& error);
std::optional<std::vector<std::string>> actionNames(const AXUIElementRef& element);
std::optional<std::vector<std::string>> actionNames(const AXUIElementRef& element, AXError& error);
std::optional<std::string> actionDescription(const AXUIElementRef& element, const std::string& action);
std::optional<std::string> actionDescription(const AXUIElementRef& element, const std::string& action,
                                             AXError& error);
bool isAttributeSettable(const AXUIElementRef& element, const std::string& attribute);
bool isAttributeSettable(const AXUIElementRef& element, const std::string& attribute, AXError& error);
// The names whose attributes can be written; when the names cannot be read, a line on standard output and an
// empty list.
std::vector<std::string> settableAttributeNames(const AXUIElementRef& element);
// The values raw, in the order of the names: geometry as containers, a failed attribute as an error container
// (with options 0).
std::optional<std::vector<CFValue>> multipleAttributeValues(const AXUIElementRef& element,
                                                            const std::vector<std::string>& attributes,
                                                            std::uint32_t options);
std::optional<std::vector<CFValue>> multipleAttributeValues(const AXUIElementRef& element,
                                                            const std::vector<std::string>& attributes,
                                                            std::uint32_t options, AXError& error);
// Unconverted; null for nothing.
CFTypeRef parameterizedAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                      const CFTypeRef& parameter);
CFTypeRef parameterizedAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                      const CFTypeRef& parameter, AXError& error);

// MARK: Writes and actions

// What a write hands over: geometry values and error codes are wrapped in a container by their type (whatever
// the attribute), anything else goes as its platform object.
using AttributeValue = std::variant<CGSize, CGPoint, CGRect, CFRange, AXErrorCode, CFValue>;
AXError setAttributeValue(const AXUIElementRef& element, const std::string& attribute, const AttributeValue& value);
AXError performAction(const AXUIElementRef& element, const std::string& action);

// MARK: Process

// Nothing when the platform leaves the pid 0; the code is not looked at.
std::optional<pid_t> pid(const AXUIElementRef& element);
pid_t pid(const AXUIElementRef& element, AXError& error);

} // namespace AccessibilityElement
