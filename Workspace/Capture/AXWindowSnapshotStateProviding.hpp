#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/WindowList/CGWindowInfo.hpp"
#include "Workspace/Capture/AXWindowSnapshotAttributes.hpp"
#include "Workspace/Capture/WindowIdentity.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace Workspace {

// A window's desktop number and whether it is ordered in, each absent when the window server cannot tell.
struct WindowServerWindowState {
    std::optional<std::uint64_t> spaceID;
    std::optional<bool> isOrderedIn;
    friend bool operator==(const WindowServerWindowState&, const WindowServerWindowState&) = default;
};
using WindowServerStateTable = std::unordered_map<CGWindowID, WindowServerWindowState>;
using WindowStateTable = std::unordered_map<CGWindowID, WindowTools::SkyLightUtils::SkyLightWindowState>;
// Desktop number → the windows ordered in on it.
using SpaceWindowMap = std::map<std::uint64_t, std::set<CGWindowID>>;

// A window whose Accessibility attributes are wanted: its number, its owner and its element, if any.
struct WindowAttributesRequest {
    CGWindowID windowID = 0;
    std::int32_t pid = 0;
    AXUIElementRef element;
};

// Where the collector gets Accessibility attributes and the window server's state of live windows, so that
// these reads can be replaced. The plain reads block their caller; the asynchronous ones run the plain reads
// where they belong (the application's worker thread, or the window-server queue with its time-out).
class AXWindowSnapshotStateProviding {
public:
    virtual ~AXWindowSnapshotStateProviding() = default;

    // The attributes of `element`, checked to belong to `pid` and window `windowID`; on the calling thread,
    // which is the application's worker thread.
    virtual AXWindowSnapshotAttributes readWindowAttributes(const AXUIElementRef& element, std::int32_t pid,
                                                            CGWindowID windowID) const = 0;
    virtual WindowServerStateTable readWindowServerState(const std::set<CGWindowID>& windowIDs) const = 0;
    // Empty when the window server gives no answer.
    virtual WindowStateTable readWindowStates(const std::set<CGWindowID>& windowIDs) const = 0;

    // `readWindowAttributes` of each window on its process's worker thread, in the given order;
    // `invalidWindowAttributes` without an element or an answer, and for a window whose read had not started
    // when the caller was cancelled or the worker stopped. Never fails.
    virtual Concurrency::Task<std::map<CGWindowID, AXWindowSnapshotAttributes>>
    windowAttributes(std::vector<WindowAttributesRequest> windows) const = 0;
    // `readWindowServerState` as the timed read of that name, queued when called.
    virtual Concurrency::Task<WindowServerStateTable>
    windowServerState(std::set<CGWindowID> windowIDs) const = 0;

    // The windows ordered in on every desktop and full-screen desktop of every display, read afresh; nothing
    // when the window server gives no answer for one of them.
    virtual std::optional<SpaceWindowMap> orderedInWindowIDsBySpace() const = 0;

    // `readWindowStates` as the timed read "skyLight window states"; no read for no windows.
    virtual Concurrency::Task<WindowStateTable> windowStates(std::set<CGWindowID> windowIDs) const = 0;
    // Every display's desktops, as the timed read "snapshot display spaces", queued when called.
    virtual Concurrency::Task<std::vector<WindowTools::DisplaySpaces>> displaySpaces() const = 0;
    // The identity check as the timed read "verify window identity".
    virtual Concurrency::Task<std::optional<WindowTools::CGWindowInfo>>
    verifiedWindowInfo(WindowIdentity identity) const = 0;
};

} // namespace Workspace
