#pragma once

#include "Platform/Accessibility/Types/AXUIElement.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGGeometry.hpp"

#include <functional>
#include <string>
#include <vector>

namespace Workspace {

// Adds desktops the way a user does: opens Mission Control, presses the display's add-desktop button once per
// missing desktop (waiting for the count to grow after each press) and closes Mission Control again. Also tells
// whether Mission Control shows and closes it. Everything runs on the main thread; no Accessibility element is kept
// between polls. Failures are `WorkspaceDesktopManager::CreationError` cases.
class WorkspaceSpaceMCCreator {
public:
    // The display's number of desktops; may throw.
    using CurrentCount = std::function<int()>;

    static constexpr const char* missionControlApplicationPath = "/System/Applications/Mission Control.app";
    static constexpr Concurrency::Duration waitLimit = Concurrency::seconds(10);
    static constexpr Concurrency::Duration pollInterval = Concurrency::milliseconds(200);
    static constexpr Concurrency::Duration pauseAfterClosing = Concurrency::milliseconds(500);
    static constexpr Concurrency::Duration pauseAfterDisplayGroups = Concurrency::seconds(1);
    static constexpr Concurrency::Duration pauseAfterGrowth = Concurrency::milliseconds(500);
    // Bounds each call to the processes searched, so a hung one cannot hold the main thread for long.
    static constexpr float messagingTimeout = 1.0f;

    // Adds `count` desktops to the display. True when, after Mission Control has been closed, `currentCount` has
    // reached its value at the start plus `count`. Throws `invalidTargetCount` (negative count),
    // `accessibilityPermissionMissing`, `displayNotFound`, `timedOut` (with what was awaited), the opening's error,
    // `currentCount`'s errors and the cancellation error; once Mission Control was opened (or found open), it is
    // closed before any error is thrown.
    static Concurrency::Task<bool> addDesktopSpace(int count, std::string displayIdentifier, CurrentCount currentCount);

    // Closes Mission Control in a task of its own, so that it is closed even when the caller is cancelled meanwhile,
    // and waits for it; throws its error.
    static Concurrency::Task<void> closeMissionControl();
    // Returns once Mission Control is not showing: posts Escape when it shows and waits up to 10 s for it to close
    // (`timedOut` "Mission Control to close").
    static Concurrency::Task<void> closeMissionControlIfNeeded();

    static bool isMissionControlActive();
    // The display groups Mission Control exposes now, the window manager's before the Dock's.
    static std::vector<AXUIElementRef> missionControlDisplayElements();
    // Whether the group stands for the screen: by its display id when it has one, else by its position and size
    // against `flippedFrame` (the screen's frame, top-left origin) within less than a point.
    static bool displayElementMatches(const AXUIElementRef& element, const NSScreen& screen, CGRect flippedFrame);
    // The enabled add-desktop button of the screen's display group; null when there is none.
    static AXUIElementRef addDesktopButton(const NSScreen& screen);
};

// The element's children; empty when they cannot be read.
std::vector<AXUIElementRef> axChildren(const AXUIElementRef& element);

} // namespace Workspace
