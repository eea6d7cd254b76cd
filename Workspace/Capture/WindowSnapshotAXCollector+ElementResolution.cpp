/*
 * Finds the Accessibility elements of listed windows, with one job for each process on that
 * process's worker thread. A job first checks the elements remembered from the previous
 * resolution, then searches the application's inventory for the windows still missing. The results
 * replace the collector's tables of elements, process launch dates and unavailable processes as a
 * whole, and the snapshot routine later reads those tables. The attribute requests, which pair
 * each window with its element, are built here too.
 */
#include "Workspace/Capture/WindowSnapshotAXCollector.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "WindowTools/Accessibility/AXUIElement+BruteForceInventory.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "Workspace/Capture/CaptureSupport.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "accessibility-element/AXElementAccess.hpp"

#include <algorithm>
#include <cmath>

namespace Workspace {

using Concurrency::Task;
using WindowTools::CGWindowInfo;

namespace {

// When timedOut is set the loop ended early, so a window absent from kept may simply not have been
// asked.
struct Validation {
    std::map<CGWindowID, AXUIElementRef> kept;
    bool timedOut = false;
};

// On the application's worker thread: the cached elements that still answer for their window. A window-number
// read that ends in "cannot complete" only after most of the messaging time-out shows an application that
// does not answer; the rest is then not asked.
Validation validateCachedElements(const std::map<CGWindowID, AXUIElementRef>& cached, std::int32_t pid,
                                  float timeout) {
    // Four fifths of the time-out, in milliseconds: 0.25 seconds gives floor(800 × 0.25) = 200. A
    // quicker "cannot complete" counts against that one element only, and the loop goes on.
    auto budget = std::chrono::milliseconds(static_cast<long long>(std::floor(800.0 * timeout)));
    Validation validation;
    for (const auto& [windowID, element] : cached) {
        // The messaging time-out belongs to the element object it is set on, so each element needs
        // it before it is asked anything.
        AXUIElementSetMessagingTimeout(element, timeout);
        auto owner = AccessibilityElement::pid(element);
        if (!owner || *owner != pid) {
            continue;
        }
        auto start = Concurrency::ContinuousClock::now();
        AXError error = kAXErrorSuccess;
        auto number = WindowTools::windowID(element, error);
        if (number && *number == windowID) {
            // Kept only when the element still reports the number it was stored under. An element
            // that now answers for another window is dropped, and its window is searched for
            // again.
            validation.kept.emplace(windowID, element);
            continue;
        }
        if (error == kAXErrorCannotComplete && Concurrency::ContinuousClock::now() - start >= budget) {
            validation.timedOut = true;
            return validation;
        }
    }
    return validation;
}

// On the application's worker thread: the inventory's elements of the missing windows.
std::vector<std::pair<CGWindowID, AXUIElementRef>>
matchInventoryElements(const std::vector<AXUIElementRef>& windows, float timeout,
                       const std::set<CGWindowID>& missing) {
    // Two elements that report the same number both end up in the list; the caller assigns them in
    // order, so the last one wins.
    std::vector<std::pair<CGWindowID, AXUIElementRef>> pairs;
    for (const auto& element : windows) {
        AXUIElementSetMessagingTimeout(element, timeout);
        auto number = WindowTools::windowID(element);
        if (number && missing.count(*number)) {
            pairs.emplace_back(*number, element);
        }
    }
    return pairs;
}

std::string describeList(const std::set<CGWindowID>& windowIDs) {
    std::string text = "[";
    for (CGWindowID windowID : windowIDs) {
        // The size exceeds 1 as soon as a number follows the bracket, so the first gets no comma:
        // 12 and 40 give "[12, 40]".
        text += (text.size() > 1 ? ", " : "") + std::to_string(windowID);
    }
    return text + "]";
}

} // namespace

// Reads the collector's tables before it suspends and replaces them after. The list is taken by
// value because it is given away to be released, so a caller that still needs its records must
// pass a copy.
Task<void> WindowSnapshotAXCollector::resolveElements(std::vector<CGWindowInfo> infos) {
    auto own = NSRunningApplication::currentApplication();
    std::int32_t ownPID = own ? own->processIdentifier() : 0;
    // Keeps the processes in the order in which they first appear; the map alone would sort them
    // by process id.
    std::vector<std::int32_t> order;
    std::map<std::int32_t, std::set<CGWindowID>> windowsByPID;
    for (const auto& info : infos) {
        if (windowsByPID.find(info.ownerPID) == windowsByPID.end()) {
            order.push_back(info.ownerPID);
        }
        windowsByPID[info.ownerPID].insert(info.windowNumber);
    }
    // Read from the window server: let go on its queue while the workers answer.
    WorkspaceWindowServer::drop(std::move(infos));

    // Each process's whole resolution is one job on its worker, and the capture resumes once they all have
    // answered.
    std::vector<std::pair<std::int32_t, std::optional<Foundation::Date>>> processes;
    std::vector<CaptureSupport::WorkerJob<ProcessElements>> jobs;
    for (std::int32_t pid : order) {
        if (pid < 1 || pid == ownPID) {
            continue;
        }
        // This date travels with the job and becomes the one recorded for the process, so the
        // elements found are tied to the process that was running when the job was made.
        auto launchDate = WindowTools::processStartDate(pid);
        std::map<CGWindowID, AXUIElementRef> cached;
        auto recorded = processIdentities_.find(pid);
        auto recordedDate =
            recorded == processIdentities_.end() ? std::nullopt : std::optional(recorded->second);
        // Remembered elements belong to one run of a process. If the id now has another launch
        // date, the job starts without them and searches for every window. Two absent dates also
        // match, and the elements are then left to validation.
        if (recordedDate == launchDate) {
            for (CGWindowID windowID : windowsByPID[pid]) {
                if (auto element = elements_.find(windowID); element != elements_.end()) {
                    cached.emplace(windowID, element->second);
                }
            }
        }
        auto worker = WindowTools::WorkerThreadManager::shared()->worker(pid);
        // Filled in step with jobs: the results are matched to their processes by position, so a
        // process skipped in one must be skipped in both.
        processes.emplace_back(pid, launchDate);
        jobs.push_back(
            {worker, [launchDate, pid, windowIDs = std::move(windowsByPID[pid]), cached = std::move(cached),
                      resolver = resolver_, thread = worker.get()](const Concurrency::TaskContext& task) {
                 // Asked only between steps, before the inventory and before its elements are
                 // matched; a call already under way is not cut short.
                 auto stopped = [&task, thread] { return task.isCancelled() || thread->isStopped(); };
                 return resolveProcessElements(launchDate, pid, windowIDs, cached, *resolver, stopped);
             }});
    }
    auto resolving = CaptureSupport::onWorkers(std::move(jobs));
    auto resolved = co_await std::move(resolving);
    // Comes before any table is touched, so a cancelled capture leaves the previous elements in
    // place.
    Concurrency::checkCancellation();

    // Built aside and then moved in, so processes and windows that are not in this listing drop
    // out of the tables.
    std::map<CGWindowID, AXUIElementRef> newElements;
    std::map<std::int32_t, Foundation::Date> newProcessIdentities;
    std::map<std::int32_t, std::optional<Foundation::Date>> newUnavailable;
    for (std::size_t index = 0; index < processes.size(); ++index) {
        // A job that never ran found nothing.
        auto [pid, launchDate] = processes[index];
        auto result = std::move(resolved[index]).value_or(ProcessElements{pid, launchDate, {}, false, {}});
        if (result.validationTimedOut) {
            auto site = CoreSupport::LogSite::current();
            site.function = "resolveElements(from:)";
            CoreSupport::Logger::debugAt(
                CoreSupport::Logger::items("Window snapshot AX cache validation timed out; skipping "
                                           "rediscovery",
                                           "pid:", pid,
                                           "windowIDs:", describeList(*result.validationTimedOut)),
                " ", site);
        }
        if (result.launchDate) {
            newProcessIdentities.insert_or_assign(result.pid, *result.launchDate);
        } else {
            newProcessIdentities.erase(result.pid);
        }
        // The date is stored even when it is absent, because the snapshot routine compares it with
        // the process's current date before it relies on the entry.
        if (result.axUnavailable) {
            newUnavailable.insert_or_assign(result.pid, result.launchDate);
        }
        for (const auto& [windowID, element] : result.pairs) {
            newElements.insert_or_assign(windowID, element);
        }
    }
    // The three tables change without a suspension in between. The snapshot routine checks
    // elements_ against processIdentities_, so a mix of old and new would pair elements with the
    // wrong launch date.
    elements_ = std::move(newElements);
    processIdentities_ = std::move(newProcessIdentities);
    axUnavailableProcesses_ = std::move(newUnavailable);
}

// Works from its arguments alone, because it runs on a worker thread, away from the collector's
// tables. Windows without an element are left out of the pairs rather than reported as errors.
WindowSnapshotAXCollector::ProcessElements WindowSnapshotAXCollector::resolveProcessElements(
    std::optional<Foundation::Date> launchDate, std::int32_t pid, const std::set<CGWindowID>& windowIDs,
    const std::map<CGWindowID, AXUIElementRef>& cachedElements,
    WindowTools::AXWindowBruteForceResolver& resolver, const std::function<bool()>& stopped) {
    Validation validation;
    if (!cachedElements.empty()) {
        validation = validateCachedElements(cachedElements, pid, captureMessagingTimeout);
    }
    // With windows 7, 8 and 9 asked for and only 7 validated, 8 and 9 are missing.
    std::set<CGWindowID> missing;
    for (CGWindowID windowID : windowIDs) {
        if (!validation.kept.count(windowID)) {
            missing.insert(windowID);
        }
    }
    ProcessElements result{pid, launchDate, {}, false, {}};
    // An application that stalled during validation is not searched, since the search would wait
    // on it again. The elements validated before the stall are still returned.
    if (validation.timedOut) {
        result.validationTimedOut = missing;
        result.axUnavailable = true;
    } else if (!missing.empty() && !stopped()) {
        auto application = AXUIElementCreateApplication(pid);
        AXUIElementSetMessagingTimeout(application, captureMessagingTimeout);
        auto inventory =
            WindowTools::bruteForceWindowInventory(application, &resolver, missing, captureMessagingTimeout);
        // Only "cannot complete" marks the process as unavailable; when there is no inventory at
        // all, the mark stays off.
        result.axUnavailable = inventory && inventory->windowsError == kAXErrorCannotComplete;
        if (inventory && !inventory->windows.empty() && !stopped()) {
            for (const auto& [windowID, element] :
                 matchInventoryElements(inventory->windows, captureMessagingTimeout, missing)) {
                validation.kept.insert_or_assign(windowID, element);
            }
        }
    }
    result.pairs.assign(validation.kept.begin(), validation.kept.end());
    return result;
}

// Leaves out the windows that makeLiveSnapshot turns away at its first check, so no application is
// asked about a window that cannot be accepted.
std::vector<WindowAttributesRequest> WindowSnapshotAXCollector::attributeRequests(
    const std::vector<CGWindowInfo>& infos, std::int32_t ownPID,
    const std::set<CGWindowID>& identityMismatchWindowIDs,
    const std::map<CGWindowID, AXUIElementRef>& elementsByWindow) {
    std::vector<WindowAttributesRequest> windows;
    windows.reserve(infos.size());
    for (const auto& info : infos) {
        if (info.windowNumber == 0 || info.ownerPID < 1 || info.ownerPID == ownPID ||
            identityMismatchWindowIDs.count(info.windowNumber)) {
            continue;
        }
        auto found = elementsByWindow.find(info.windowNumber);
        // A window without a known element still gets a request, with a null element.
        windows.push_back(
            {info.windowNumber, info.ownerPID, found == elementsByWindow.end() ? nullptr : found->second});
    }
    return windows;
}

} // namespace Workspace
