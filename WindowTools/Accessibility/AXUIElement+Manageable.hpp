#pragma once

#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Which windows the workspace engine takes over: not those of system agents, input methods, extensions or this
// program, not modal, tiny or hidden windows of a desktop shown now. Every unreadable attribute or failing
// window-server call gives the verdict of its step (most often: not manageable).
namespace WindowTools {

bool isManageableWindow(const AXUIElementRef& window);
bool isManageableWindow(const std::string& bundleIdentifier, const AXUIElementRef& window);
// The same decision with the desktop of the window and the displays' desktops supplied.
bool isManageableWindow(const std::string& bundleIdentifier, const AXUIElementRef& window,
                        const std::function<std::optional<std::uint64_t>()>& spaceID,
                        const std::function<std::vector<DisplaySpaces>()>& displaySpaces);

// A window by role and subrole: a standard window, a layout area, a window without subrole, or a minimised dialog
// owned directly by its application.
bool isStandardWindowElement(const AXUIElementRef& element);
bool isExcludedBundleIdentifier(const std::string& bundleIdentifier);
// Built once, on first use; the program's own identifier first.
const std::set<std::string>& excludedBundleIdentifiers();
// The on-screen windows (desktop elements left out) that are neither transparent nor above the ordinary layer.
std::set<CGWindowID> visibleOnScreenWindowIDs();
// A second test, by the title-bar buttons.
bool isSpecialCaseWindow(const AXUIElementRef& window);

} // namespace WindowTools
