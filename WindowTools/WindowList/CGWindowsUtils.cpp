/*
 * Fetches window descriptions from the window server and converts them to records. The option and
 * ID forms both end in the array overload, which does the conversion, and the obstruction test
 * builds on the same functions to compare one window with those above it. The pointer lookup
 * stands apart and reads only the event.
 */
#include "WindowTools/WindowList/CGWindowsUtils.hpp"

#include "Platform/CoreGraphics/CGWindowList.hpp"

#include <cstdint>

namespace WindowTools::CGWindowsUtils {

std::vector<CGWindowInfo> windowInfos(CGWindowListOption option) {
    auto list = CGWindowListCopyWindowInfo(option, kCGNullWindowID);
    if (!list) {
        return {};
    }
    return windowInfos(list);
}

std::vector<CGWindowInfo> windowInfos(const std::set<CGWindowID>& windowIDs) {
    return describeWindows(windowIDs);
}

std::vector<CGWindowInfo> describeWindows(const std::set<CGWindowID>& windowIDs) {
    if (windowIDs.empty()) {
        return {};
    }
    CFValue::Array numbers;
    // The set has already removed duplicates, so each window is asked for once.
    for (CGWindowID id : windowIDs) {
        numbers.emplace_back(id);
    }
    auto description = CGWindowListCreateDescriptionFromArray(CFValueCreate(std::move(numbers)));
    if (!description) {
        return {};
    }
    return windowInfos(description);
}

std::vector<CGWindowInfo> windowInfos(const CFArrayRef& list) {
    std::vector<CGWindowInfo> records;
    for (CFIndex index = 0, count = CFArrayGetCount(list); index < count; ++index) {
        if (const CFValue* element = CFArrayGetValueAtIndex(list, index)) {
            records.push_back(CGWindowInfo::fromDictionary(*element));
        }
    }
    return records;
}

bool isWindowUnobstructed(CGWindowID window) {
    auto described = describeWindows({window});
    if (described.empty()) {
        return false;
    }
    // Only one ID was asked for, so the first record is the target; `described` must outlive this
    // reference.
    const auto& target = described.front();
    if (!target.isOnScreen) {
        return false;
    }
    // The answer holds only windows in front of the target, so any overlap found below means that
    // the target is covered.
    auto above = CGWindowListCopyWindowInfo(
        kCGWindowListOptionOnScreenAboveWindow | kCGWindowListExcludeDesktopElements, window);
    if (!above) {
        return false;
    }
    for (const auto& other : windowInfos(above)) {
        // A window that states no alpha counts as opaque; an alpha of 0.1 still obstructs, 0 does
        // not.
        bool opaque = !other.alpha || *other.alpha > 0;
        if (other.layer == target.layer && opaque && CGRectIntersectsRect(other.bounds, target.bounds)) {
            return false;
        }
    }
    return true;
}

} // namespace WindowTools::CGWindowsUtils

namespace WindowTools {

std::optional<CGWindowID> windowUnderPointerThatCanHandleEvent(const CGEventRef& event) {
    auto value = CGEventGetIntegerValueField(event, 92);
    // The range is checked before narrowing, since 4294967297 would otherwise wrap round to window
    // 1.
    if (value == 0 || value < 0 || value > static_cast<std::int64_t>(UINT32_MAX)) {
        return std::nullopt;
    }
    return static_cast<CGWindowID>(value);
}

} // namespace WindowTools
