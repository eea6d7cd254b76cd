#pragma once

#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Workspace {

// What Accessibility says about one window element.
struct AXWindowSnapshotAttributes {
    // The element belonged to the expected process and window and could be asked.
    bool hasValidElement = false;
    // The application answered that it cannot complete the request (-25204).
    bool isAXUnavailable = false;
    std::optional<bool> minimized;
    std::optional<bool> fullScreen;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<bool> modal;

    using Values = std::map<std::string, CFValue>;
    // Each field from the table under its attribute name, kept only when the value is of the field's kind.
    static AXWindowSnapshotAttributes fromValues(bool hasValidElement, bool isAXUnavailable,
                                                 const Values& values);

    // Neither flag, no value.
    static const AXWindowSnapshotAttributes& invalidWindowAttributes();
    // No valid element because the application cannot complete requests.
    static const AXWindowSnapshotAttributes& unavailableWindowAttributes();

    friend bool operator==(const AXWindowSnapshotAttributes&, const AXWindowSnapshotAttributes&) = default;
};

// "AXMinimized", "AXFullScreen", "AXRole", "AXSubrole" and "AXModal" of a window element, in one message when
// the application supports it, else one by one; with whether the application answered that it cannot complete
// the request. Runs on the calling thread (the application's worker thread); never fails.
std::pair<AXWindowSnapshotAttributes::Values, bool> readWindowAttributeValues(const AXUIElementRef& element);

} // namespace Workspace
