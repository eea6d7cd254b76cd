/*
 * Reads five Accessibility attributes of a window element into a table keyed by name, and turns
 * such a table into typed optional fields. The two halves are separate: readWindowAttributeValues
 * messages the application and reports whether it could not complete, while fromValues sends
 * nothing and takes both flags from its caller. An attribute that is missing or of another kind
 * ends as an empty field, not as an error.
 */
#include "Workspace/Capture/AXWindowSnapshotAttributes.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "accessibility-element/AXElementAccess.hpp"

#include <array>

namespace Workspace {

namespace {

// The batch answer is matched to these names by position, and fromValues looks up the same
// spellings, so a name changed here must change there too.
constexpr std::array<const char*, 5> attributeNames{"AXMinimized", "AXFullScreen", "AXRole", "AXSubrole",
                                                    "AXModal"};

template <class T>
std::optional<T> valueOfKind(const AXWindowSnapshotAttributes::Values& values, const char* name) {
    auto found = values.find(name);
    if (found == values.end()) {
        return std::nullopt;
    }
    // A value of another kind counts as missing: a string under "AXModal" leaves modal empty
    // rather than false.
    if (const auto* value = found->second.getIf<T>()) {
        return *value;
    }
    return std::nullopt;
}

// The errors after which asking again is pointless: Accessibility is off, not implemented, or the element
// gone.
bool endsReading(AXError error) {
    return error == kAXErrorAPIDisabled || error == kAXErrorNotImplemented ||
           error == kAXErrorInvalidUIElement;
}

} // namespace

AXWindowSnapshotAttributes AXWindowSnapshotAttributes::fromValues(bool hasValidElement, bool isAXUnavailable,
                                                                  const Values& values) {
    return AXWindowSnapshotAttributes{hasValidElement,
                                      isAXUnavailable,
                                      valueOfKind<bool>(values, "AXMinimized"),
                                      valueOfKind<bool>(values, "AXFullScreen"),
                                      valueOfKind<std::string>(values, "AXRole"),
                                      valueOfKind<std::string>(values, "AXSubrole"),
                                      valueOfKind<bool>(values, "AXModal")};
}

const AXWindowSnapshotAttributes& AXWindowSnapshotAttributes::invalidWindowAttributes() {
    static const AXWindowSnapshotAttributes value{};
    return value;
}

const AXWindowSnapshotAttributes& AXWindowSnapshotAttributes::unavailableWindowAttributes() {
    static const AXWindowSnapshotAttributes value = [] {
        AXWindowSnapshotAttributes made;
        made.isAXUnavailable = true;
        return made;
    }();
    return value;
}

std::pair<AXWindowSnapshotAttributes::Values, bool> readWindowAttributeValues(const AXUIElementRef& element) {
    AXWindowSnapshotAttributes::Values values;
    AXError error = kAXErrorSuccess;
    auto all = AccessibilityElement::multipleAttributeValues(
        element, std::vector<std::string>(attributeNames.begin(), attributeNames.end()), 0, error);
    if (all) {
        // A value standing for one attribute's error stays; it is not of any field's kind.
        for (std::size_t index = 0; index < attributeNames.size() && index < all->size(); ++index) {
            values[attributeNames[index]] = (*all)[index];
        }
        return {std::move(values), false};
    }
    // The table is still empty here and the flag is false, so a caller deriving validity from the
    // flag sees a valid element without values.
    if (endsReading(error)) {
        return {std::move(values), false};
    }
    if (error == kAXErrorCannotComplete) {
        return {std::move(values), true};
    }
    // Reached after any other batch error. Values read before a stop are kept: if the third read
    // cannot complete, the first two names may still be in the table returned with true.
    for (const char* name : attributeNames) {
        CFTypeRef value;
        AXError readError = AXUIElementCopyAttributeValue(element, name, &value);
        if (value) {
            values[name] = *value;
        } else {
            values.erase(name);
        }
        if (endsReading(readError)) {
            return {std::move(values), false};
        }
        if (readError == kAXErrorCannotComplete) {
            return {std::move(values), true};
        }
    }
    return {std::move(values), false};
}

} // namespace Workspace
