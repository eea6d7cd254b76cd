#include "SpaceContinuity/DesktopCaptureProcess.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"

#include <algorithm>
#include <iterator>

namespace SpaceContinuity {

std::optional<DesktopCaptureProcess>
DesktopCaptureProcess::make(const std::set<CGWindowID>& candidates,
                            const std::set<CGWindowID>& applicationWindowIDs,
                            const std::function<std::optional<Foundation::Date>()>& processStartDate) {
    DesktopCaptureProcess process;
    std::set_intersection(candidates.begin(), candidates.end(), applicationWindowIDs.begin(),
                          applicationWindowIDs.end(),
                          std::inserter(process.windowIDs, process.windowIDs.end()));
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

} // namespace SpaceContinuity
