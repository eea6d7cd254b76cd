#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <functional>
#include <optional>
#include <set>

namespace SpaceContinuity {

// One owner process of a desktop being captured: its candidate windows that are user windows of the process,
// and its start time, read once.
struct DesktopCaptureProcess {
    std::set<CGWindowID> windowIDs;
    Foundation::Date startDate;

    // Nothing when no candidate is a user window of the process (they are decorations: sheets, panels,
    // menus). Throws `windowInventoryUnavailable` when the start time cannot be read.
    static std::optional<DesktopCaptureProcess>
    make(const std::set<CGWindowID>& candidates, const std::set<CGWindowID>& applicationWindowIDs,
         const std::function<std::optional<Foundation::Date>()>& processStartDate);
};

} // namespace SpaceContinuity
