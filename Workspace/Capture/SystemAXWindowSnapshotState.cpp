#include "Workspace/Capture/SystemAXWindowSnapshotState.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "Workspace/Capture/CaptureSupport.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "accessibility-element/AXElementAccess.hpp"

namespace Workspace {

using Concurrency::Task;
using WindowTools::SkyLightUtils;

namespace {

AXWindowSnapshotAttributes attributesOf(const AXUIElementRef& element, std::int32_t pid,
                                        CGWindowID windowID) {
    AXUIElementSetMessagingTimeout(element, captureMessagingTimeout);
    auto owner = AccessibilityElement::pid(element);
    if (!owner || *owner != pid) {
        return AXWindowSnapshotAttributes::invalidWindowAttributes();
    }
    AXError error = kAXErrorSuccess;
    auto number = WindowTools::windowID(element, error);
    if (number && *number == windowID) {
        auto [values, cannotComplete] = readWindowAttributeValues(element);
        return AXWindowSnapshotAttributes::fromValues(!cannotComplete, cannotComplete, values);
    }
    if (error == kAXErrorCannotComplete) {
        return AXWindowSnapshotAttributes::unavailableWindowAttributes();
    }
    return AXWindowSnapshotAttributes::invalidWindowAttributes();
}

WindowServerStateTable serverStateOf(const std::set<CGWindowID>& windowIDs) {
    WindowServerStateTable table;
    for (CGWindowID windowID : windowIDs) {
        WindowServerWindowState state;
        auto spaces = SkyLightUtils::spacesForWindows({windowID}, 7);
        if (spaces && !spaces->empty()) {
            state.spaceID = spaces->back();
        }
        state.isOrderedIn = SkyLightUtils::isWindowOrderedIn(windowID);
        table.emplace(windowID, state);
    }
    return table;
}

WindowStateTable windowStatesOf(const std::set<CGWindowID>& windowIDs) {
    auto states = SkyLightUtils::windowStates(std::vector<CGWindowID>(windowIDs.begin(), windowIDs.end()));
    return states.value_or(WindowStateTable{});
}

} // namespace

AXWindowSnapshotAttributes SystemAXWindowSnapshotState::readWindowAttributes(const AXUIElementRef& element,
                                                                             std::int32_t pid,
                                                                             CGWindowID windowID) const {
    return attributesOf(element, pid, windowID);
}

WindowServerStateTable
SystemAXWindowSnapshotState::readWindowServerState(const std::set<CGWindowID>& windowIDs) const {
    return serverStateOf(windowIDs);
}

WindowStateTable SystemAXWindowSnapshotState::readWindowStates(const std::set<CGWindowID>& windowIDs) const {
    return windowStatesOf(windowIDs);
}

Task<AXWindowSnapshotAttributes> SystemAXWindowSnapshotState::windowAttributes(CGWindowID windowID,
                                                                               std::int32_t pid,
                                                                               AXUIElementRef element) const {
    if (!element) {
        co_return AXWindowSnapshotAttributes::invalidWindowAttributes();
    }
    auto reading = CaptureSupport::onWorker(
        pid, [element, pid, windowID] { return attributesOf(element, pid, windowID); });
    auto read = co_await std::move(reading);
    co_return read.value_or(AXWindowSnapshotAttributes::invalidWindowAttributes());
}

Task<WindowServerStateTable>
SystemAXWindowSnapshotState::windowServerState(std::set<CGWindowID> windowIDs) const {
    auto read = WorkspaceWindowServer::read("readWindowServerState(for:)",
                                            [windowIDs] { return serverStateOf(windowIDs); });
    co_return co_await std::move(read);
}

std::optional<SpaceWindowMap> SystemAXWindowSnapshotState::orderedInWindowIDsBySpace() const {
    SpaceWindowMap map;
    for (const auto& display : WindowTools::allDisplaySpaces(false)) {
        for (const auto& space : display.spaces) {
            if (space.type != 0 && space.type != 4) {
                continue;
            }
            auto windows =
                SkyLightUtils::windowIDs({space.id64}, 0, WindowTools::CGSCopyWindowsOptions::flag2, 0, 0);
            if (!windows) {
                return std::nullopt;
            }
            auto& orderedIn = map[space.id64];
            for (CGWindowID windowID : *windows) {
                if (SkyLightUtils::isWindowOrderedIn(windowID).value_or(false)) {
                    orderedIn.insert(windowID);
                }
            }
        }
    }
    return map;
}

Task<WindowStateTable> SystemAXWindowSnapshotState::windowStates(std::set<CGWindowID> windowIDs) const {
    if (windowIDs.empty()) {
        co_return WindowStateTable{};
    }
    auto read = WorkspaceWindowServer::read("skyLight window states",
                                            [windowIDs] { return windowStatesOf(windowIDs); });
    co_return co_await std::move(read);
}

Task<std::vector<WindowTools::DisplaySpaces>> SystemAXWindowSnapshotState::displaySpaces() const {
    auto read = WorkspaceWindowServer::read("snapshot display spaces",
                                            [] { return WindowTools::managedDisplaySpaces(); });
    co_return co_await std::move(read);
}

Task<std::optional<WindowTools::CGWindowInfo>>
SystemAXWindowSnapshotState::verifiedWindowInfo(WindowIdentity identity) const {
    co_return co_await CaptureSupport::verifyWindowIdentity(identity);
}

} // namespace Workspace
