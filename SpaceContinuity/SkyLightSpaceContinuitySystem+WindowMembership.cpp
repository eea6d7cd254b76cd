/*
 * Reads which Spaces a window is on and makes sure the answer belongs to the window that was
 * captured. The owner and start time are checked on both sides of the read, since the number could
 * pass to another window between the calls. The two kinds of outcome matter to moveWindows: an
 * empty optional means closed and is skipped, while an exception ends its whole run.
 */
#include "SpaceContinuity/SkyLightSpaceContinuitySystem.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

namespace SpaceContinuity {

using WindowTools::SkyLightUtils;

std::optional<std::set<std::uint64_t>>
SkyLightSpaceContinuitySystem::windowSpaceIDs(const SpaceContinuityWindowIdentity& window) {
    // The owner and its start time must be the captured ones both before and after the Spaces are read.
    auto sameLaunch = [&](std::int32_t pid) {
        if (WindowTools::processStartDate(pid) != std::optional(window.processLaunchDate)) {
            throw SpaceContinuityError::windowIdentityChanged(window);
        }
    };
    auto owner = SkyLightUtils::ownerPID(window.windowID);
    if (!owner) {
        return std::nullopt;
    }
    if (*owner != window.ownerPID) {
        throw SpaceContinuityError::windowIdentityChanged(window);
    }
    sameLaunch(*owner);
    auto spaces = SkyLightUtils::spacesForWindows({window.windowID}, spaceMask);
    auto ownerAfter = SkyLightUtils::ownerPID(window.windowID);
    if (!ownerAfter) {
        return std::nullopt;
    }
    if (*ownerAfter != *owner) {
        throw SpaceContinuityError::windowIdentityChanged(window);
    }
    sameLaunch(*ownerAfter);
    // Looked at only after the second owner check, so a window that closed during the read counts
    // as closed and not as unavailable.
    if (!spaces) {
        CoreSupport::Logger::warning("[SpaceContinuity] window membership unavailable",
                                     "operationID:", SpaceContinuityLog::currentOperationID(),
                                     "windowID:", window.windowID, "pid:", *owner);
        throw SpaceContinuityError::windowUnavailable(window.windowID);
    }
    return std::set<std::uint64_t>(spaces->begin(), spaces->end());
}

} // namespace SpaceContinuity
