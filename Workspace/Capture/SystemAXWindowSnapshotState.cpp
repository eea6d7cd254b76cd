#include "Workspace/Capture/SystemAXWindowSnapshotState.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "Workspace/Capture/CaptureSupport.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "accessibility-element/AXElementAccess.hpp"

#include <algorithm>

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

Task<std::map<CGWindowID, AXWindowSnapshotAttributes>>
SystemAXWindowSnapshotState::windowAttributes(std::vector<WindowAttributesRequest> windows) const {
    using Reads = std::vector<std::pair<CGWindowID, AXWindowSnapshotAttributes>>;
    using Batch = std::vector<WindowAttributesRequest>;
    const auto& invalid = AXWindowSnapshotAttributes::invalidWindowAttributes();
    std::map<CGWindowID, AXWindowSnapshotAttributes> attributes;
    // Each worker's windows in the given order, so a capture costs a round trip per application, not per
    // window.
    std::vector<std::pair<std::shared_ptr<CoreSupport::WorkerThread>, Batch>> batches;
    auto manager = WindowTools::WorkerThreadManager::shared();
    for (auto& window : windows) {
        if (!window.element) {
            attributes.insert_or_assign(window.windowID, invalid);
            continue;
        }
        auto worker = manager->worker(window.pid);
        auto batch = std::find_if(batches.begin(), batches.end(),
                                  [&worker](const auto& entry) { return entry.first == worker; });
        if (batch == batches.end()) {
            batch = batches.emplace(batches.end(), std::move(worker), Batch{});
        }
        batch->second.push_back(std::move(window));
    }

    auto collecting = Concurrency::withTaskGroup<Reads>([&batches, &attributes](auto& group) -> Task<void> {
        for (auto& [worker, batch] : batches) {
            group.addTask([worker, batch = std::move(batch)]() -> Task<Reads> {
                auto task = co_await Concurrency::currentTaskContext();
                // A window not yet read when the capture is cancelled or the worker stops is not read, as a
                // job of its own would have been dropped.
                auto reading = CaptureSupport::onWorker(worker, [batch, task, thread = worker.get()] {
                    Reads reads;
                    for (const auto& window : batch) {
                        if (task->isCancelled() || thread->isStopped()) {
                            break;
                        }
                        reads.emplace_back(window.windowID,
                                           attributesOf(window.element, window.pid, window.windowID));
                    }
                    return reads;
                });
                auto read = co_await std::move(reading);
                Reads reads = std::move(read).value_or(Reads{});
                for (std::size_t index = reads.size(); index < batch.size(); ++index) {
                    reads.emplace_back(batch[index].windowID,
                                       AXWindowSnapshotAttributes::invalidWindowAttributes());
                }
                co_return reads;
            });
        }
        while (auto reads = co_await group.next()) {
            for (auto& [windowID, read] : *reads) {
                attributes.insert_or_assign(windowID, std::move(read));
            }
        }
    });
    co_await std::move(collecting);
    co_return attributes;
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
