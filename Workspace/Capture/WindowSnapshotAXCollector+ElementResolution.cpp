#include "Workspace/Capture/WindowSnapshotAXCollector.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Concurrency/TaskGroup.hpp"
#include "WindowTools/Accessibility/AXUIElement+BruteForceInventory.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "Workspace/Capture/CaptureSupport.hpp"
#include "accessibility-element/AXElementAccess.hpp"

#include <algorithm>
#include <cmath>

namespace Workspace {

using Concurrency::Task;
using WindowTools::CGWindowInfo;

namespace {

struct Validation {
    std::map<CGWindowID, AXUIElementRef> kept;
    bool timedOut = false;
};

// On the application's worker thread: the cached elements that still answer for their window. A window-number
// read that ends in "cannot complete" only after most of the messaging time-out shows an application that
// does not answer; the rest is then not asked.
Validation validateCachedElements(const std::map<CGWindowID, AXUIElementRef>& cached, std::int32_t pid,
                                  float timeout) {
    auto budget = std::chrono::milliseconds(static_cast<long long>(std::floor(800.0 * timeout)));
    Validation validation;
    for (const auto& [windowID, element] : cached) {
        AXUIElementSetMessagingTimeout(element, timeout);
        auto owner = AccessibilityElement::pid(element);
        if (!owner || *owner != pid) {
            continue;
        }
        auto start = Concurrency::ContinuousClock::now();
        AXError error = kAXErrorSuccess;
        auto number = WindowTools::windowID(element, error);
        if (number && *number == windowID) {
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
        text += (text.size() > 1 ? ", " : "") + std::to_string(windowID);
    }
    return text + "]";
}

} // namespace

Task<void> WindowSnapshotAXCollector::resolveElements(std::vector<CGWindowInfo> infos) {
    auto own = NSRunningApplication::currentApplication();
    std::int32_t ownPID = own ? own->processIdentifier() : 0;
    std::vector<std::int32_t> order;
    std::map<std::int32_t, std::set<CGWindowID>> windowsByPID;
    for (const auto& info : infos) {
        if (windowsByPID.find(info.ownerPID) == windowsByPID.end()) {
            order.push_back(info.ownerPID);
        }
        windowsByPID[info.ownerPID].insert(info.windowNumber);
    }

    std::map<CGWindowID, AXUIElementRef> newElements;
    std::map<std::int32_t, Foundation::Date> newProcessIdentities;
    std::map<std::int32_t, std::optional<Foundation::Date>> newUnavailable;
    auto resolving = Concurrency::withThrowingTaskGroup<ProcessElements>([&](auto& group) -> Task<void> {
        for (std::int32_t pid : order) {
            if (pid < 1 || pid == ownPID) {
                continue;
            }
            auto launchDate = WindowTools::processStartDate(pid);
            const auto& windowIDs = windowsByPID[pid];
            std::map<CGWindowID, AXUIElementRef> cached;
            auto recorded = processIdentities_.find(pid);
            auto recordedDate =
                recorded == processIdentities_.end() ? std::nullopt : std::optional(recorded->second);
            if (recordedDate == launchDate) {
                for (CGWindowID windowID : windowIDs) {
                    if (auto element = elements_.find(windowID); element != elements_.end()) {
                        cached.emplace(windowID, element->second);
                    }
                }
            }
            group.addTask(
                [launchDate, pid, windowIDs, cached, resolver = resolver_]() -> Task<ProcessElements> {
                    auto resolving = resolveProcessElements(launchDate, pid, windowIDs, cached, resolver);
                    co_return co_await std::move(resolving);
                });
        }
        while (auto result = co_await group.next()) {
            if (result->launchDate) {
                newProcessIdentities.insert_or_assign(result->pid, *result->launchDate);
            } else {
                newProcessIdentities.erase(result->pid);
            }
            if (result->axUnavailable) {
                newUnavailable.insert_or_assign(result->pid, result->launchDate);
            }
            for (const auto& [windowID, element] : result->pairs) {
                newElements.insert_or_assign(windowID, element);
            }
        }
    });
    co_await std::move(resolving);
    Concurrency::checkCancellation();
    elements_ = std::move(newElements);
    processIdentities_ = std::move(newProcessIdentities);
    axUnavailableProcesses_ = std::move(newUnavailable);
}

Task<WindowSnapshotAXCollector::ProcessElements> WindowSnapshotAXCollector::resolveProcessElements(
    std::optional<Foundation::Date> launchDate, std::int32_t pid, std::set<CGWindowID> windowIDs,
    std::map<CGWindowID, AXUIElementRef> cachedElements,
    std::shared_ptr<WindowTools::AXWindowBruteForceResolver> resolver) {
    Concurrency::checkCancellation();
    Validation validation;
    if (!cachedElements.empty()) {
        auto validating = CaptureSupport::onWorker(pid, [cachedElements, pid] {
            return validateCachedElements(cachedElements, pid, captureMessagingTimeout);
        });
        auto validated = co_await std::move(validating);
        validation = validated.value_or(Validation{});
    }
    std::set<CGWindowID> missing;
    for (CGWindowID windowID : windowIDs) {
        if (!validation.kept.count(windowID)) {
            missing.insert(windowID);
        }
    }
    bool axUnavailable = false;
    if (validation.timedOut) {
        auto site = CoreSupport::LogSite::current();
        site.function = "resolveElements(from:)";
        CoreSupport::Logger::debugAt(
            CoreSupport::Logger::items("Window snapshot AX cache validation timed out; skipping "
                                       "rediscovery",
                                       "pid:", pid, "windowIDs:", describeList(missing)),
            " ", site);
        axUnavailable = true;
    } else if (!missing.empty()) {
        auto application = AXUIElementCreateApplication(pid);
        AXUIElementSetMessagingTimeout(application, captureMessagingTimeout);
        auto taking = WindowTools::bruteForceWindowInventoryOnWorker(application, resolver, missing,
                                                                     captureMessagingTimeout);
        auto inventory = co_await std::move(taking);
        axUnavailable = inventory && inventory->windowsError == kAXErrorCannotComplete;
        if (inventory && !inventory->windows.empty()) {
            auto windows = inventory->windows;
            auto matching = CaptureSupport::onWorker(pid, [windows, missing] {
                return matchInventoryElements(windows, captureMessagingTimeout, missing);
            });
            auto matched = co_await std::move(matching);
            for (const auto& [windowID, element] : matched.value_or(decltype(matched)::value_type{})) {
                validation.kept.insert_or_assign(windowID, element);
            }
        }
    }
    Concurrency::checkCancellation();
    co_return ProcessElements{
        pid, launchDate,
        std::vector<std::pair<CGWindowID, AXUIElementRef>>(validation.kept.begin(), validation.kept.end()),
        axUnavailable};
}

Task<std::map<CGWindowID, AXWindowSnapshotAttributes>>
WindowSnapshotAXCollector::collectWindowAttributes(std::vector<CGWindowInfo> infos, std::int32_t ownPID,
                                                   std::set<CGWindowID> identityMismatchWindowIDs,
                                                   std::map<CGWindowID, AXUIElementRef> elementsByWindow) {
    std::vector<WindowAttributesRequest> windows;
    windows.reserve(infos.size());
    for (const auto& info : infos) {
        if (info.windowNumber == 0 || info.ownerPID < 1 || info.ownerPID == ownPID ||
            identityMismatchWindowIDs.count(info.windowNumber)) {
            continue;
        }
        auto found = elementsByWindow.find(info.windowNumber);
        windows.push_back(
            {info.windowNumber, info.ownerPID, found == elementsByWindow.end() ? nullptr : found->second});
    }
    auto reading = windowState_->windowAttributes(std::move(windows));
    co_return co_await std::move(reading);
}

} // namespace Workspace
