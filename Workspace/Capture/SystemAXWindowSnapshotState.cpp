/*
 * Answers questions about live windows from two sources: Accessibility, asked on each
 * application's worker thread, and the window server, asked directly or through timed reads.
 * File-local functions do the blocking reads that the plain and the asynchronous methods share.
 * The longest path is windowAttributes, which groups windows by worker, runs one job per group and
 * maps the answers back to window numbers by position. That mapping relies on readAttributes
 * returning its results in request order, without gaps.
 */
#include "Workspace/Capture/SystemAXWindowSnapshotState.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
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
    // Set before the first question, so that the owner, window number and attribute requests below
    // are all bounded by it.
    AXUIElementSetMessagingTimeout(element, captureMessagingTimeout);
    auto owner = AccessibilityElement::pid(element);
    // Owner and window number are both checked before any attribute is read, so another window's
    // values are never reported under this number.
    if (!owner || *owner != pid) {
        return AXWindowSnapshotAttributes::invalidWindowAttributes();
    }
    AXError error = kAXErrorSuccess;
    auto number = WindowTools::windowID(element, error);
    if (number && *number == windowID) {
        // Exactly one flag ends up true. When the application stops answering midway,
        // hasValidElement is false, yet fields read before that keep their values.
        auto [values, cannotComplete] = readWindowAttributeValues(element);
        return AXWindowSnapshotAttributes::fromValues(!cannotComplete, cannotComplete, values);
    }
    // Only this error means the application is unavailable; a number that was read but differs
    // from windowID falls through to invalid.
    if (error == kAXErrorCannotComplete) {
        return AXWindowSnapshotAttributes::unavailableWindowAttributes();
    }
    return AXWindowSnapshotAttributes::invalidWindowAttributes();
}

WindowServerStateTable serverStateOf(const std::set<CGWindowID>& windowIDs) {
    WindowServerStateTable table;
    for (CGWindowID windowID : windowIDs) {
        WindowServerWindowState state;
        // The request names a single window, so every space in the answer belongs to it. With
        // several, the last one wins: an answer of 3, 8 gives spaceID 8.
        auto spaces = SkyLightUtils::spacesForWindows({windowID}, 7);
        if (spaces && !spaces->empty()) {
            state.spaceID = spaces->back();
        }
        state.isOrderedIn = SkyLightUtils::isWindowOrderedIn(windowID);
        // Each requested window gets an entry, even when both of its fields are empty.
        table.emplace(windowID, state);
    }
    return table;
}

WindowStateTable windowStatesOf(const std::set<CGWindowID>& windowIDs) {
    auto states = SkyLightUtils::windowStates(std::vector<CGWindowID>(windowIDs.begin(), windowIDs.end()));
    return states.value_or(WindowStateTable{});
}

// On the worker: the attributes of the windows, in order, up to the first one met after the caller was
// cancelled or the worker stopped (a job of that window's own would have been dropped).
std::vector<AXWindowSnapshotAttributes> readAttributes(const std::vector<WindowAttributesRequest>& windows,
                                                       const Concurrency::TaskContext& task,
                                                       const CoreSupport::WorkerThread& worker) {
    std::vector<AXWindowSnapshotAttributes> reads;
    reads.reserve(windows.size());
    for (const auto& window : windows) {
        if (task.isCancelled() || worker.isStopped()) {
            // Stopping early leaves the result shorter than the request; windowAttributes fills
            // the tail with invalid attributes.
            break;
        }
        try {
            reads.push_back(attributesOf(window.element, window.pid, window.windowID));
        } catch (...) {
            // The placeholder keeps positions aligned. If the second of three reads throws,
            // skipping it would file the third window's attributes under the second.
            reads.push_back(AXWindowSnapshotAttributes::invalidWindowAttributes());
        }
    }
    return reads;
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
    using Reads = std::vector<AXWindowSnapshotAttributes>;
    using Batch = std::pair<std::shared_ptr<CoreSupport::WorkerThread>, std::vector<WindowAttributesRequest>>;
    const auto& invalid = AXWindowSnapshotAttributes::invalidWindowAttributes();
    std::map<CGWindowID, AXWindowSnapshotAttributes> attributes;
    // Each worker's windows in the given order, so a capture costs one job per application, not per window.
    auto batches = std::make_shared<std::vector<Batch>>();
    auto manager = WindowTools::WorkerThreadManager::shared();
    for (auto& window : windows) {
        if (!window.element) {
            attributes.insert_or_assign(window.windowID, invalid);
            continue;
        }
        auto worker = manager->worker(window.pid);
        // Grouping goes by worker, not by pid. If windows of pids 10, 20 and 10 get workers A, B
        // and A, the first batch holds windows one and three, the second holds window two.
        auto batch = std::find_if(batches->begin(), batches->end(),
                                  [&worker](const Batch& entry) { return entry.first == worker; });
        if (batch == batches->end()) {
            // Growing the vector can invalidate iterators, so the one emplace returns replaces the
            // old one.
            batch =
                batches->emplace(batches->end(), std::move(worker), std::vector<WindowAttributesRequest>{});
        }
        batch->second.push_back(std::move(window));
    }

    std::vector<CaptureSupport::WorkerJob<Reads>> jobs;
    for (std::size_t index = 0; index < batches->size(); ++index) {
        // The job shares ownership of the batches, which keeps its windows and worker alive while
        // it runs. The vector is complete by now, so the index stays right.
        jobs.push_back({(*batches)[index].first, [batches, index](const Concurrency::TaskContext& task) {
                            const auto& [worker, batch] = (*batches)[index];
                            return readAttributes(batch, task, *worker);
                        }});
    }
    auto reading = CaptureSupport::onWorkers(std::move(jobs));
    auto reads = co_await std::move(reading);
    for (std::size_t index = 0; index < batches->size(); ++index) {
        const auto& batch = (*batches)[index].second;
        // A job that gave no answer becomes an empty list, which makes its whole batch invalid.
        Reads read = std::move(reads[index]).value_or(Reads{});
        for (std::size_t window = 0; window < batch.size(); ++window) {
            // With three windows and two reads, the third gets invalid. If a window number was
            // requested twice, the later write replaces the earlier one.
            attributes.insert_or_assign(batch[window].windowID,
                                        window < read.size() ? read[window] : invalid);
        }
    }
    co_return attributes;
}

Task<WindowServerStateTable>
SystemAXWindowSnapshotState::windowServerState(std::set<CGWindowID> windowIDs) const {
    // Returned directly rather than from a coroutine, so readNow runs during this call and not
    // when the caller first awaits.
    return WorkspaceWindowServer::readNow("readWindowServerState(for:)",
                                          [windowIDs = std::move(windowIDs)] { return serverStateOf(windowIDs); });
}

std::optional<SpaceWindowMap> SystemAXWindowSnapshotState::orderedInWindowIDsBySpace() const {
    SpaceWindowMap map;
    for (const auto& display : WindowTools::allDisplaySpaces(false)) {
        for (const auto& space : display.spaces) {
            // Spaces of other types get no entry in the map.
            if (space.type != 0 && space.type != 4) {
                continue;
            }
            auto windows =
                SkyLightUtils::windowIDs({space.id64}, 0, WindowTools::CGSCopyWindowsOptions::flag2, 0, 0);
            if (!windows) {
                // One unanswered space discards the whole map, since a partial one would look as
                // if that space did not exist.
                return std::nullopt;
            }
            // Creates the entry before filtering, so a space without ordered-in windows appears
            // with an empty set.
            auto& orderedIn = map[space.id64];
            for (CGWindowID windowID : *windows) {
                // A window whose state the server cannot tell counts as not ordered in.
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
    auto read = WorkspaceWindowServer::read(
        "skyLight window states", [windowIDs = std::move(windowIDs)] { return windowStatesOf(windowIDs); });
    co_return co_await std::move(read);
}

Task<std::vector<WindowTools::DisplaySpaces>> SystemAXWindowSnapshotState::displaySpaces() const {
    return WorkspaceWindowServer::readNow("snapshot display spaces",
                                          [] { return WindowTools::managedDisplaySpaces(); });
}

Task<std::optional<WindowTools::CGWindowInfo>>
SystemAXWindowSnapshotState::verifiedWindowInfo(WindowIdentity identity) const {
    co_return co_await CaptureSupport::verifyWindowIdentity(identity);
}

} // namespace Workspace
