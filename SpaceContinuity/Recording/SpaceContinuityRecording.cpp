/*
 * Records the desktop layout in two steps. The capture reads displays, Spaces and windows from the
 * window server and throws if the layout changed meanwhile. Making the recording works later on
 * that frozen value, asks again only for window owners and process start times, and builds a
 * snapshot per regular desktop. In both steps a Space is a regular desktop when its type is 0.
 */
#include "SpaceContinuity/Recording/SpaceContinuityRecording.hpp"

#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/CGSConnection.hpp"
#include "SpaceContinuity/DesktopCaptureProcess.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SkyLightSpaceContinuitySystem.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace SpaceContinuity {

using WindowTools::SkyLightUtils;
using Frozen = SpaceContinuityRecording::Frozen;

std::vector<std::string> Frozen::displayOrder() const {
    std::vector<std::string> order;
    order.reserve(screens.size());
    for (const auto& screen : screens) {
        order.push_back(screen.identifier);
    }
    return order;
}

// Sums over the displays: Spaces of types 0, 4, 0 on one and 0 on another give 3.
std::size_t Frozen::regularDesktopCount() const {
    std::size_t count = 0;
    for (const auto& display : topology) {
        count += static_cast<std::size_t>(std::count_if(display.spaces.begin(), display.spaces.end(),
                                                        [](const auto& space) { return space.type == 0; }));
    }
    return count;
}

Frozen Frozen::capture(const std::vector<Screen>& screens) {
    // Taken before the first read, because makeRecording compares process start times with it.
    // Taken at the end, it would let a process that started during the reads under a reused pid
    // pass for the frozen one.
    auto capturedAt = Foundation::Date::now();
    auto topology = WindowTools::managedDisplaySpaces();
    if (screens.empty()) {
        throw SpaceContinuityError::inconsistentSnapshot();
    }
    // Compared as sets below, so the two sides may list the displays in a different order.
    std::set<std::string> listed;
    std::vector<std::uint64_t> regular;
    for (const auto& display : topology) {
        listed.insert(display.displayIdentifier);
        for (const auto& space : display.spaces) {
            if (space.type == 0) {
                regular.push_back(space.id64);
            }
        }
    }
    std::set<std::string> expected;
    for (const auto& screen : screens) {
        expected.insert(screen.identifier);
    }
    // A display came or went between the host's screen list and the window server's.
    if (listed != expected) {
        throw SpaceContinuityError::inconsistentSnapshot();
    }

    using Options = WindowTools::CGSCopyWindowsOptions;
    // Asks only for the regular Spaces gathered above, so a window that is solely on Spaces of
    // another type is not requested.
    auto inventory =
        SkyLightUtils::windowIDs(regular, 0, Options::flag1 | Options::flag2 | Options::flag4, 0, 0);
    if (!inventory) {
        throw SpaceContinuityError::windowInventoryUnavailable();
    }
    std::vector<Window> windows;
    for (const auto& [pid, candidates] : DesktopCaptureProcess::candidatesByOwner(*inventory)) {
        // The window server's own windows (menu bars) and those of other system processes belong to no
        // application: the process manager cannot even list them, and no desktop is theirs.
        ProcessSerialNumber psn;
        if (GetProcessForPID(pid, &psn) != noErr) {
            continue;
        }
        // Candidates missing from this list are skipped one by one, but an unreadable list fails
        // the capture: carrying on would silently drop all windows of the application.
        auto own = SkyLightUtils::processWindowIDs(pid, false);
        if (!own) {
            throw SpaceContinuityError::windowInventoryUnavailable();
        }
        for (CGWindowID window : candidates) {
            if (own->count(window) == 0) {
                continue;
            }
            auto spaces = SkyLightUtils::spacesForWindows({window}, SkyLightSpaceContinuitySystem::spaceMask);
            // This is the second owner read; the first was made while grouping. A window that
            // closed or changed hands in between would otherwise be kept under the wrong pid. An
            // unreadable owner compares unequal to the pid and fails as well.
            if (!spaces || SkyLightUtils::ownerPID(window) != std::optional(pid)) {
                throw SpaceContinuityError::windowUnavailable(window);
            }
            // Missing bounds do not fail the capture; the frame is then empty and stays so in the
            // recording.
            windows.push_back(Window{window, pid, SkyLightUtils::windowBounds(window),
                                     std::set<std::uint64_t>(spaces->begin(), spaces->end())});
        }
    }

    // The layout moved while the windows were read.
    if (WindowTools::managedDisplaySpaces() != topology) {
        throw SpaceContinuityError::inconsistentSnapshot();
    }
    return Frozen{Foundation::UUID(), capturedAt, screens, std::move(topology), std::move(windows)};
}

// Works by window number: first an identity is made for the windows still owned by their process,
// then each screen's regular desktops are filled from the windows that have one.
SpaceContinuityRecording Frozen::makeRecording() const {
    Concurrency::checkCancellation();

    // Grouped so that the start time is read once per process. The pointers refer to elements of
    // the frozen windows, which this const method leaves unchanged.
    std::map<std::int32_t, std::vector<const Window*>> byPID;
    for (const auto& window : windows) {
        byPID[window.pid].push_back(&window);
    }
    std::unordered_map<CGWindowID, SpaceContinuityWindowIdentity> identities;
    for (const auto& [pid, group] : byPID) {
        std::vector<const Window*> kept;
        for (const auto* window : group) {
            if (SkyLightUtils::ownerPID(window->id) == std::optional(pid)) {
                kept.push_back(window);
            }
        }
        // Skipped before the start time is read, so a process that has quit with all its windows
        // does not fail the recording.
        if (kept.empty()) {
            continue;
        }
        auto start = WindowTools::processStartTime(pid);
        // A pid taken by a process started after the freeze is not the one that was frozen. Compared in whole
        // microseconds, as the kernel gives a start: a launch in the freeze's own microsecond is no later.
        if (!start || *start > WindowTools::ProcessStartTime::fromDate(capturedAt)) {
            throw SpaceContinuityError::windowInventoryUnavailable();
        }
        for (const auto* window : kept) {
            identities.emplace(window->id, SpaceContinuityWindowIdentity{window->id, pid, start->date()});
        }
    }

    std::set<std::uint64_t> allRegular;
    for (const auto& display : topology) {
        for (const auto& space : display.spaces) {
            if (space.type == 0) {
                allRegular.insert(space.id64);
            }
        }
    }
    std::vector<DesktopSnapshot> desktops;
    for (const auto& screen : screens) {
        auto display =
            std::find_if(topology.begin(), topology.end(), [&](const WindowTools::DisplaySpaces& entry) {
                return entry.displayIdentifier == screen.identifier;
            });
        // Capture has already matched the displays, but the frozen value is a plain struct that
        // can be filled by other means, so the lookup is checked before use.
        if (display == topology.end()) {
            throw SpaceContinuityError::inconsistentSnapshot();
        }
        // Counts regular desktops only and starts again for each screen: types 0, 4, 0 give the
        // indexes 0 and 1.
        std::int64_t index = 0;
        for (const auto& desktop : display->spaces) {
            if (desktop.type != 0) {
                continue;
            }
            std::vector<DesktopSnapshot::Window> onDesktop;
            for (const auto& window : windows) {
                auto identity = identities.find(window.id);
                if (window.spaces.count(desktop.id64) == 0 || identity == identities.end()) {
                    continue;
                }
                std::optional<CGRect> normalized;
                if (window.frame) {
                    // The frame is global, so it is first shifted to the visible area's corner.
                    // With a visible area at (100, 25), a window at (300, 125) becomes (200, 100)
                    // before its frame is normalised by the area's size.
                    normalized = DesktopSnapshot::Window::normalizeFrame(
                        CGRectOffset(*window.frame, -CGRectGetMinX(screen.visibleFrame),
                                     -CGRectGetMinY(screen.visibleFrame)),
                        screen.visibleFrame.size);
                }
                // Looks at regular Spaces of all displays, not just this one. With regular Spaces
                // 1, 2 and 3, a window on 1 and 9 counts 1 and is not marked, while one on 1 and 3
                // counts 2, is marked, and appears in both snapshots.
                auto regularCount =
                    std::count_if(window.spaces.begin(), window.spaces.end(),
                                  [&](std::uint64_t space) { return allRegular.count(space) != 0; });
                onDesktop.push_back({identity->second, normalized, regularCount > 1});
            }
            // The frozen windows are grouped by pid; sorting by window number makes the order
            // within a desktop independent of that.
            std::stable_sort(onDesktop.begin(), onDesktop.end(), [](const auto& a, const auto& b) {
                return a.identity.windowID < b.identity.windowID;
            });
            desktops.push_back(DesktopSnapshot{DesktopOrigin{screen.identifier, desktop.uuid(), index},
                                               SpaceContinuitySpaceReference{desktop.uuid(), desktop.id64},
                                               screen.identifier, screen.visibleFrame.size, capturedAt,
                                               std::move(onDesktop)});
            ++index;
        }
    }
    return SpaceContinuityRecording{id, capturedAt, displayOrder(), std::move(desktops)};
}

} // namespace SpaceContinuity
