/*
 * Moves windows to a desktop one at a time and waits for each move to show before starting the
 * next. For each window it reads the membership through windowSpaceIDs, takes a new snapshot to
 * confirm the target, sends the request, and then polls the window server. Identity is checked
 * again in every polling round, because the main actor is given up during each sleep and the
 * window or process may be replaced meanwhile. Closed and shared windows are passed over; other
 * failures throw and leave the remaining windows untouched.
 */
#include "SpaceContinuity/SkyLightSpaceContinuitySystem.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;
using WindowTools::SkyLightUtils;

namespace {

// Counted anew for each window, so four slow windows can take about 12 s together.
constexpr Concurrency::Duration moveVerificationTime = Concurrency::seconds(3);
constexpr Concurrency::Duration moveVerificationInterval = Concurrency::milliseconds(100);

// Gives an empty optional when the list cannot be read. It does not check who owns the number, so
// callers must do that themselves.
std::optional<std::vector<std::uint64_t>> windowSpaceList(CGWindowID window) {
    return SkyLightUtils::spacesForWindows({window}, SkyLightSpaceContinuitySystem::spaceMask);
}

// On the target and on no other Space; an unreadable list has not arrived.
bool windowHasArrivedOn(CGWindowID window, std::uint64_t target) {
    // For target 12, the list {12} has arrived, while {12, 15} and an empty list have not.
    auto spaces = windowSpaceList(window);
    return spaces &&
           std::set<std::uint64_t>(spaces->begin(), spaces->end()) == std::set<std::uint64_t>{target};
}

} // namespace

Concurrency::Task<void>
SkyLightSpaceContinuitySystem::moveWindows(std::vector<SpaceContinuityWindowIdentity> windows,
                                           SpaceContinuitySpaceReference space) {
    co_await Concurrency::MainActor::hop();
    for (const auto& window : windows) {
        Concurrency::checkCancellation();
        auto membership = windowSpaceIDs(window);
        if (!membership) {
            Logger::verbose("[SpaceContinuity] skipping closed window",
                            "operationID:", SpaceContinuityLog::currentOperationID(),
                            "windowID:", window.windowID, "pid:", window.ownerPID);
            continue;
        }
        // The target must still be a regular desktop of some display, checked afresh for every window.
        auto snapshot = captureSnapshot();
        // Collects the regular desktops of all displays, not just the target's, because a window
        // may be shared between desktops of different displays.
        std::set<std::uint64_t> regularDesktops;
        bool targetListed = false;
        for (const auto& display : snapshot.displays) {
            for (const auto& listed : display.spaces) {
                // Spaces of another type are left out, so a target listed with such a type counts
                // as unlisted and is refused below.
                if (listed.type != 0) {
                    continue;
                }
                regularDesktops.insert(listed.id64);
                // Both uuid and id64 must match on the same entry; a desktop that shares only one
                // of them with the target is not accepted.
                targetListed = targetListed || (listed.uuid() == space.uuid && listed.id64 == space.id64);
            }
        }
        if (!targetListed) {
            throw SpaceContinuityError::spaceUnavailable(space.uuid);
        }
        // With regular desktops {3, 8}, a membership of {3, 8, 20} counts 2 and is left in place,
        // while {3, 20} counts 1 and is moved.
        auto regularMembership = std::count_if(membership->begin(), membership->end(), [&](std::uint64_t id) {
            return regularDesktops.count(id) != 0;
        });
        if (regularMembership > 1) {
            Logger::verbose("[SpaceContinuity] preserving shared window membership",
                            "operationID:", SpaceContinuityLog::currentOperationID(),
                            "windowID:", window.windowID, "spaceIDs:", LogItems::list(*membership));
            continue;
        }

        Logger::debug("[SpaceContinuity] window move requested",
                      "operationID:", SpaceContinuityLog::currentOperationID(), "windowID:", window.windowID,
                      "pid:", window.ownerPID, "sourceSpaceIDs:", LogItems::list(*membership),
                      "targetSpaceID:", space.id64, "targetSpaceUUID:", space.uuid);
        // A false result throws at once, without polling. A true result is not taken as proof of
        // the move, which is why the loop below reads the membership.
        if (!SkyLightUtils::moveWindows({window.windowID}, space.id64)) {
            throw SpaceContinuityError::unavailable();
        }
        auto deadline = Concurrency::ContinuousClock::now() + moveVerificationTime;
        while (true) {
            Concurrency::checkCancellation();
            // Tested before the identity check, which would otherwise report a closed window as a
            // changed one and end the whole call.
            if (!SkyLightUtils::ownerPID(window.windowID)) {
                // Closed after the request: nothing is left to move.
                break;
            }
            // The pid and the window number may both have been taken over while we waited.
            if (WindowTools::processStartDate(window.ownerPID) != std::optional(window.processLaunchDate) ||
                SkyLightUtils::ownerPID(window.windowID) != std::optional(window.ownerPID)) {
                throw SpaceContinuityError::windowIdentityChanged(window);
            }
            if (windowHasArrivedOn(window.windowID, space.id64)) {
                break;
            }
            // Tested after the arrival check, so a window that arrives just as the time runs out
            // still counts as moved.
            if (Concurrency::ContinuousClock::now() >= deadline) {
                auto actual = windowSpaceList(window.windowID);
                Logger::warning("[SpaceContinuity] window move verification timed out",
                                "operationID:", SpaceContinuityLog::currentOperationID(),
                                "windowID:", window.windowID, "targetSpaceID:", space.id64, "actualSpaceIDs:",
                                actual ? std::optional(LogItems::list(*actual)) : std::nullopt);
                throw SpaceContinuityError::verificationTimedOut();
            }
            co_await Concurrency::sleep(moveVerificationInterval);
            co_await Concurrency::MainActor::hop();
        }
        // Also reached when the window closed during the wait, so this line alone does not prove
        // that it arrived.
        Logger::debug("[SpaceContinuity] window move finished",
                      "operationID:", SpaceContinuityLog::currentOperationID(), "windowID:", window.windowID,
                      "targetSpaceUUID:", space.uuid);
    }
}

} // namespace SpaceContinuity
