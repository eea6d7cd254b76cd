#pragma once

#include "Platform/CoreGraphics/CGEvent.hpp"
#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"

#include <optional>
#include <set>
#include <vector>

// The public window list read as records. Nothing is cached or logged; a list that cannot be read gives an empty
// list. Callable from any thread.
namespace WindowTools::CGWindowsUtils {

// The window list for an option mask, in the window server's order.
std::vector<CGWindowInfo> windowInfos(CGWindowListOption option);
// The records of the windows the server still knows, in the order of its answer.
std::vector<CGWindowInfo> windowInfos(const std::set<CGWindowID>& windowIDs);
std::vector<CGWindowInfo> describeWindows(const std::set<CGWindowID>& windowIDs);
// One record per element present, in array order, nothing filtered.
std::vector<CGWindowInfo> windowInfos(const CFArrayRef& list);
// On screen and covered by no window of its own layer that has some opacity; false whenever it cannot tell.
bool isWindowUnobstructed(CGWindowID window);

} // namespace WindowTools::CGWindowsUtils

namespace WindowTools {

// The window under the pointer that can handle the event (event field 92), when there is one.
std::optional<CGWindowID> windowUnderPointerThatCanHandleEvent(const CGEventRef& event);

} // namespace WindowTools
