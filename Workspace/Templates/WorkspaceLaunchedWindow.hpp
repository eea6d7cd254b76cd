#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Workspace {

// The window found after a launch or a new-window operation.
struct WorkspaceLaunchedWindow {
    // How the window was found.
    enum class Source { operation, inventoryDifference };

    CGWindowID windowID = 0;
    std::int32_t pid = 0;
    std::optional<Foundation::Date> processLaunchDate;
    Source source = Source::operation;

    static std::string rawValue(Source source);
    static std::optional<Source> sourceFromRawValue(std::string_view text);

    friend bool operator==(const WorkspaceLaunchedWindow&, const WorkspaceLaunchedWindow&) = default;
};

} // namespace Workspace
