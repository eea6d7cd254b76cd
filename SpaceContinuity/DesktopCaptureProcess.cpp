/*
 * Sorts windows by the process that owns them and describes one process of a capture by its user
 * windows and start time. A set from the grouping can serve as the candidates of make. The two
 * treat gaps differently: grouping drops a window it cannot place, while make throws when the
 * start time is missing.
 */
#include "SpaceContinuity/DesktopCaptureProcess.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include <algorithm>
#include <iterator>

namespace SpaceContinuity {

std::optional<DesktopCaptureProcess>
DesktopCaptureProcess::make(const std::set<CGWindowID>& candidates,
                            const std::set<CGWindowID>& applicationWindowIDs,
                            const std::function<std::optional<Foundation::Date>()>& processStartDate) {
    DesktopCaptureProcess process;
    // Both sets iterate in ascending order, as set_intersection requires. Candidates 3, 5, 9 and
    // application windows 5, 9, 12 leave 5 and 9.
    std::set_intersection(candidates.begin(), candidates.end(), applicationWindowIDs.begin(),
                          applicationWindowIDs.end(),
                          std::inserter(process.windowIDs, process.windowIDs.end()));
    // Decided before the start time is asked for, so a process with nothing but decorations cannot
    // fail the capture.
    if (process.windowIDs.empty()) {
        return std::nullopt;
    }
    auto start = processStartDate();
    if (!start) {
        CoreSupport::Logger::warning("[SpaceContinuity] process start time unavailable",
                                     "operationID:", SpaceContinuityLog::currentOperationID(),
                                     "windowIDs:", LogItems::list(process.windowIDs));
        throw SpaceContinuityError::windowInventoryUnavailable();
    }
    process.startDate = *start;
    return process;
}

std::map<std::int32_t, std::set<CGWindowID>>
DesktopCaptureProcess::candidatesByOwner(const std::vector<CGWindowID>& windows) {
    std::map<std::int32_t, std::set<CGWindowID>> byOwner;
    for (CGWindowID window : windows) {
        auto owner = WindowTools::SkyLightUtils::ownerPID(window);
        if (owner && *owner > 0) {
            byOwner[*owner].insert(window);
        }
    }
    return byOwner;
}

} // namespace SpaceContinuity
