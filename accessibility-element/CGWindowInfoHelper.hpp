#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace AccessibilityElement {

// The window server's list of window-information dictionaries, whole or for one window number. Class-level
// operations; each call asks the window server anew. Its initialiser is published to the object runtime under the
// class's name.
class CGWindowInfoHelper : public NSObject {
public:
    using WindowInfo = CFValue::Dictionary;

    CGWindowInfoHelper() = default;

    // Nothing when the list cannot be read or holds anything but dictionaries.
    static std::optional<std::vector<WindowInfo>> windowInfoList(CGWindowListOption option, CGWindowID relativeTo);
    static std::optional<std::vector<WindowInfo>> windowInfoList(CGWindowListOption option);
    // On screen, desktop elements left out (17).
    static std::optional<std::vector<WindowInfo>> onScreenWindowInfoList();
    // On screen, desktop elements included (1).
    static std::optional<std::vector<WindowInfo>> onScreenWindowInfoListWithDesktop();
    // The first dictionary of the list whose window number is `number`.
    static std::optional<WindowInfo> windowInfo(std::int64_t number, CGWindowListOption option);
};

} // namespace AccessibilityElement
