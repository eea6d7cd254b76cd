/*
 * Captures the windows of one desktop between two snapshots of the display topology. The first
 * snapshot locates the desktop, its display and the coordinate origin; the Space's window
 * inventory is then grouped by owning process, and each remaining window is read for its owner,
 * Spaces and bounds. The second snapshot must agree with the first, because the index, the frames
 * and the shared flags all rest on it. A window that vanishes meanwhile is skipped, while one that
 * moved to another Space or cannot be read ends the capture with an error.
 */
#include "SpaceContinuity/SkyLightSpaceContinuitySystem.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "SpaceContinuity/DesktopCaptureProcess.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include <algorithm>
#include <map>

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;
using WindowTools::SkyLightUtils;

namespace {

// A display can be listed in a snapshot and yet have no screen here by the time of the call; the
// result is then null, and callers must check it.
std::shared_ptr<NSScreen> connectedScreen(const std::string& displayIdentifier) {
    for (const auto& screen : NSScreen::screens()) {
        if (WindowTools::displayIdentifier(*screen) == displayIdentifier) {
            return screen;
        }
    }
    return nullptr;
}

std::string displaysDescription(const std::vector<SpaceContinuitySnapshot::Display>& displays) {
    std::vector<std::string> texts;
    for (const auto& display : displays) {
        texts.push_back(display.description());
    }
    return LogItems::list(texts);
}

} // namespace

// The key is taken by value so that the coroutine owns it across the hop; a reference could
// outlive the caller's string. The hop comes first because the capture reads NSScreen.
Concurrency::Task<DesktopSnapshot> SkyLightSpaceContinuitySystem::captureDesktop(std::string spaceUUID) {
    co_await Concurrency::MainActor::hop();
    co_return captureDesktopNow(spaceUUID);
}

DesktopSnapshot SkyLightSpaceContinuitySystem::captureDesktopNow(const std::string& spaceUUID) {
    Concurrency::checkCancellation();
    auto before = captureSnapshot();

    // Both pointers lead into before, which must stay alive and unmodified until the result is
    // built at the end.
    const SpaceContinuitySnapshot::Display* display = nullptr;
    const WindowTools::DisplaySpace* space = nullptr;
    for (const auto& candidate : before.displays) {
        auto found =
            std::find_if(candidate.spaces.begin(), candidate.spaces.end(),
                         [&](const WindowTools::DisplaySpace& entry) { return entry.uuid() == spaceUUID; });
        if (found != candidate.spaces.end()) {
            display = &candidate;
            space = &*found;
            break;
        }
    }
    // A null screen covers two cases: no display holds the key, or its display is no longer
    // connected. Past this check space is set as well, since the two pointers are assigned
    // together.
    auto screen = display ? connectedScreen(display->displayIdentifier) : nullptr;
    if (!screen) {
        throw SpaceContinuityError::spaceUnavailable(spaceUUID);
    }
    if (space->type != 0) {
        throw SpaceContinuityError::unsupportedSpace(spaceUUID);
    }
    // The main screen is needed even when the desktop is on another display, because its height is
    // what turns AppKit's upward y axis around.
    auto mainScreen = connectedScreen(before.primaryDisplayIdentifier);
    if (!mainScreen) {
        throw SpaceContinuityError::inconsistentSnapshot();
    }
    // The visible area in the window server's coordinates: origin at the main display's top-left, y down.
    auto visible = screen->visibleFrame();
    // With a main screen 900 high and a visible area from y 75 to 875, the top edge lies at 900 -
    // 875 = 25 below the main display's top.
    CGPoint desktopOrigin{CGRectGetMinX(visible),
                          CGRectGetHeight(mainScreen->frame()) - CGRectGetMaxY(visible)};

    Logger::debug("[SpaceContinuity] desktop capture started",
                  "operationID:", SpaceContinuityLog::currentOperationID(),
                  "display:", display->displayIdentifier, "spaceUUID:", spaceUUID, "spaceID:", space->id64,
                  "visibleSize:", LogItems::size(display->visibleSize));

    using Options = WindowTools::CGSCopyWindowsOptions;
    auto inventory =
        SkyLightUtils::windowIDs({space->id64}, 0, Options::flag1 | Options::flag2 | Options::flag4, 0, 0);
    // No list at all is a failure, but an empty list is a valid answer and leads to a snapshot
    // without windows.
    if (!inventory) {
        Logger::warning("[SpaceContinuity] Space window inventory unavailable",
                        "operationID:", SpaceContinuityLog::currentOperationID(), "spaceUUID:", spaceUUID,
                        "spaceID:", space->id64);
        throw SpaceContinuityError::windowInventoryUnavailable();
    }

    auto candidatesByOwner = DesktopCaptureProcess::candidatesByOwner(*inventory);
    // Collected over all displays, so that a window shared with a desktop on another display is
    // recognised too.
    std::set<std::uint64_t> regularDesktops;
    for (const auto& entry : before.displays) {
        for (const auto& desktop : entry.regularDesktops()) {
            regularDesktops.insert(desktop.id64);
        }
    }

    std::vector<DesktopSnapshot::Window> windows;
    for (const auto& [pid, candidates] : candidatesByOwner) {
        // Checked again for each process, so a cancelled capture need not read the remaining ones.
        Concurrency::checkCancellation();
        // The window server's own windows (menu bars) and those of other system processes are no
        // application's: the process manager cannot even list them.
        if (!NSRunningApplication::runningApplicationWithProcessIdentifier(pid)) {
            Logger::verbose("[SpaceContinuity] ignored windows of a process that is no application",
                            "operationID:", SpaceContinuityLog::currentOperationID(), "pid:", pid,
                            "windowIDs:", LogItems::list(candidates), "spaceUUID:", spaceUUID);
            continue;
        }
        auto applicationWindows = SkyLightUtils::processWindowIDs(pid, false);
        // Unlike a process that is no application, an application whose windows cannot be listed
        // fails the capture; skipping it would return a desktop that silently lacks its windows.
        if (!applicationWindows) {
            Logger::warning("[SpaceContinuity] process window inventory unavailable",
                            "operationID:", SpaceContinuityLog::currentOperationID(), "pid:", pid,
                            "candidateWindowIDs:", LogItems::list(candidates), "spaceUUID:", spaceUUID);
            throw SpaceContinuityError::windowInventoryUnavailable();
        }
        // The start date is passed as a function, leaving it to make whether to ask for it. An
        // empty result skips the process and does not fail the capture.
        auto process = DesktopCaptureProcess::make(candidates, *applicationWindows,
                                                   [pid] { return WindowTools::processStartDate(pid); });
        if (!process) {
            Logger::verbose("[SpaceContinuity] ignored decoration windows",
                            "operationID:", SpaceContinuityLog::currentOperationID(), "pid:", pid,
                            "windowIDs:", LogItems::list(candidates), "spaceUUID:", spaceUUID);
            continue;
        }
        for (CGWindowID window : process->windowIDs) {
            auto owner = SkyLightUtils::ownerPID(window);
            // A closed window, or a number now used by another process, no longer reports this
            // pid. It is left out and the rest of the capture goes on.
            if (owner != pid) {
                Logger::verbose("[SpaceContinuity] window disappeared during capture",
                                "operationID:", SpaceContinuityLog::currentOperationID(), "windowID:", window,
                                "pid:", pid);
                continue;
            }
            auto spaces = SkyLightUtils::spacesForWindows({window}, spaceMask);
            if (!spaces) {
                Logger::warning("[SpaceContinuity] window attributes unavailable",
                                "operationID:", SpaceContinuityLog::currentOperationID(), "windowID:", window,
                                "pid:", pid, "spaceUUID:", spaceUUID);
                throw SpaceContinuityError::windowUnavailable(window);
            }
            // The window still has its owner but is no longer on this Space. Since it moved during
            // the reading, the capture is abandoned; an empty list of Spaces ends here too.
            if (std::find(spaces->begin(), spaces->end(), space->id64) == spaces->end()) {
                Logger::warning("[SpaceContinuity] window membership changed during capture",
                                "operationID:", SpaceContinuityLog::currentOperationID(), "windowID:", window,
                                "expectedSpaceID:", space->id64, "actualSpaceIDs:", LogItems::list(*spaces));
                throw SpaceContinuityError::windowMembershipChanged(window);
            }
            // Stays empty when the bounds cannot be read or normalised; the window is recorded all
            // the same.
            std::optional<CGRect> normalized;
            if (auto bounds = SkyLightUtils::windowBounds(window)) {
                // The bounds are first made relative to the visible area. With its origin at (0,
                // 25) and a size of 1000 by 800, a window at (200, 125) sized 500 by 400 becomes
                // (0.2, 0.125, 0.5, 0.5).
                normalized = DesktopSnapshot::Window::normalizeFrame(
                    CGRectOffset(*bounds, -desktopOrigin.x, -desktopOrigin.y), display->visibleSize);
            }
            // This desktop is regular and was just found in the list, so it accounts for one; a
            // second regular desktop makes the window shared. Spaces of other types do not count.
            auto sharedOn = std::count_if(spaces->begin(), spaces->end(),
                                          [&](std::uint64_t id) { return regularDesktops.count(id) != 0; });
            windows.push_back({{window, pid, process->startDate}, normalized, sharedOn >= 2});
            Logger::verbose("[SpaceContinuity] window captured",
                            "operationID:", SpaceContinuityLog::currentOperationID(), "windowID:", window,
                            "pid:", pid, "spaceIDs:", LogItems::list(*spaces),
                            "normalizedFrame:", LogItems::rect(normalized));
        }
        // The pid may have gone to a new process while its windows were read.
        if (WindowTools::processStartDate(pid) != std::optional(process->startDate)) {
            // The windows already added carry the earlier start date, so the whole capture is
            // given up.
            throw SpaceContinuityError::windowInventoryUnavailable();
        }
    }

    auto after = captureSnapshot();
    // The generation and the displays are compared instead of the whole snapshots, whose capture
    // times differ by nature.
    if (after.configurationGeneration != before.configurationGeneration ||
        after.displays != before.displays) {
        Logger::warning("[SpaceContinuity] topology changed during desktop capture",
                        "operationID:", SpaceContinuityLog::currentOperationID(), "spaceUUID:", spaceUUID,
                        "beforeGeneration:", before.configurationGeneration,
                        "afterGeneration:", after.configurationGeneration,
                        "before:", displaysDescription(before.displays),
                        "after:", displaysDescription(after.displays));
        throw SpaceContinuityError::inconsistentSnapshot();
    }
    Logger::debug("[SpaceContinuity] desktop capture completed",
                  "operationID:", SpaceContinuityLog::currentOperationID(), "spaceUUID:", spaceUUID,
                  "candidateCount:", inventory->size(), "windowCount:", windows.size());

    // The Space's type was checked above, so the lookup finds it; -1 is the origin's mark for an
    // undetermined index.
    auto index = display->regularDesktop(spaceUUID);
    // Windows were gathered process by process. Sorting by number makes the order independent of
    // that grouping: 4 and 9 from one process and 7 from another end as 4, 7, 9.
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a.identity.windowID < b.identity.windowID; });
    // The capture time is taken here, after the second snapshot has confirmed the first, and not
    // when the reading began.
    return DesktopSnapshot{DesktopOrigin{display->displayIdentifier, spaceUUID, index ? index->second : -1},
                           SpaceContinuitySpaceReference{spaceUUID, space->id64},
                           display->displayIdentifier,
                           display->visibleSize,
                           Foundation::Date::now(),
                           std::move(windows)};
}

} // namespace SpaceContinuity
