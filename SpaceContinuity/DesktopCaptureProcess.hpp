#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/Date.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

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

    // Windows by their owner's pid, as the window server reads them now; a window without a readable owner is
    // left out.
    static std::map<std::int32_t, std::set<CGWindowID>>
    candidatesByOwner(const std::vector<CGWindowID>& windows);
};

} // namespace SpaceContinuity
