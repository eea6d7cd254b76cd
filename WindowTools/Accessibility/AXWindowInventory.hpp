#pragma once

#include "Platform/Accessibility/Types/AXError.hpp"
#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

#include <set>
#include <vector>

namespace WindowTools {

// The complete window list of one application: what "AXWindows" lists, then the windows that only the window
// server knows, found by their elements.
struct AXWindowInventory {
    // "AXWindows" first, then the elements found; each element once; restricted to the filter when there was one.
    std::vector<AXUIElementRef> windows;
    // Empty when the window server gave no answer.
    std::set<CGWindowID> windowServerWindowIDs;
    bool isWindowServerInventoryAvailable = false;
    // The result of reading "AXWindows".
    AXError windowsError = kAXErrorSuccess;
};

} // namespace WindowTools
