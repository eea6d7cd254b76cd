#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WindowTools {

// One record of the public window list. A key that is missing, or holds a value of another kind, gives the
// field's default. Bounds keep the list's top-left global coordinates.
struct CGWindowInfo {
    CGWindowID windowNumber = 0;
    std::string ownerName;
    std::int32_t ownerPID = 0;
    std::optional<std::string> windowName;
    std::int64_t layer = 0;
    CGRect bounds = CGRectZero;
    bool isOnScreen = false;
    std::optional<double> alpha;
    std::optional<std::int64_t> memoryUsage;

    static CGWindowInfo fromDictionary(const CFValue& dictionary);

    // Bounds compare as rectangles (`CGRectEqualToRect`), everything else exactly.
    friend bool operator==(const CGWindowInfo& a, const CGWindowInfo& b);
};

} // namespace WindowTools

template <> struct std::hash<WindowTools::CGWindowInfo> {
    std::size_t operator()(const WindowTools::CGWindowInfo& info) const noexcept;
};
