/*
 * Collects the accessibility elements of one application's windows, joining those the application
 * lists with those a resolver finds for window numbers known to the window server. The synchronous
 * function does all the reading and merging. The two coroutines run it on a worker picked by
 * process ID: one gives the whole inventory, the other awaits that one and keeps just the
 * elements. An optional set of window numbers narrows both the search and the result.
 */
#include "WindowTools/Accessibility/AXUIElement+BruteForceInventory.hpp"

#include "Platform/Accessibility/AXPrivate.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "accessibility-element/AXElementAttributes.hpp"

#include <unordered_set>

namespace WindowTools {

namespace {

// The "AXWindows" errors that end the inventory at once when the list is empty: the application cannot be asked.
bool endsInventory(AXError error) {
    return error == kAXErrorAPIDisabled || error == kAXErrorNotImplemented || error == kAXErrorCannotComplete ||
           error == kAXErrorInvalidUIElement;
}

// Hash and equality both go by the element's value, not its pointer, so two references to the same
// element count as one. They must stay a matching pair for the set below to work.
struct ElementHash {
    std::size_t operator()(const AXUIElementRef& element) const { return CFHash(element); }
};
struct ElementEqual {
    bool operator()(const AXUIElementRef& a, const AXUIElementRef& b) const { return CFEqual(a, b); }
};

} // namespace

std::optional<std::set<CGWindowID>> queryProcessWindowIDs(std::int32_t pid) {
    return SkyLightUtils::processWindowIDs(pid, false);
}

// Gives nullopt only when the process ID cannot be read. Later failures still give an inventory,
// with the list's error in `windowsError`.
std::optional<AXWindowInventory> bruteForceWindowInventory(const AXUIElementRef& application,
                                                           AXWindowBruteForceResolver* resolver,
                                                           const std::optional<std::set<CGWindowID>>& filter,
                                                           float messagingTimeout) {
    auto pid = AccessibilityElement::pid(application);
    if (!pid) {
        return std::nullopt;
    }
    AXUIElementSetMessagingTimeout(application, messagingTimeout);
    AXWindowInventory inventory;
    auto listed = AccessibilityElement::windows(application, inventory.windowsError).value_or(std::vector<AXUIElementRef>{});
    auto serverWindows = queryProcessWindowIDs(*pid);
    // Recorded before the next line turns a failed query into an empty set, which would look like
    // a process without windows.
    inventory.isWindowServerInventoryAvailable = serverWindows.has_value();
    inventory.windowServerWindowIDs = serverWindows.value_or(std::set<CGWindowID>{});
    // An empty list without one of these errors goes on, since the window server's numbers may
    // still lead to elements.
    if (listed.empty() && endsInventory(inventory.windowsError)) {
        return inventory;
    }

    std::set<CGWindowID> known;
    for (const auto& element : listed) {
        AXUIElementSetMessagingTimeout(element, messagingTimeout);
        CGWindowID window = 0;
        if (_AXUIElementGetWindow(element, &window) == kAXErrorSuccess && window != 0) {
            known.insert(window);
        }
    }
    // With server windows {11, 12, 13}, filter {11, 12} and 11 listed, target is {11, 12} and
    // known is {11}, which leaves 12 missing. A filter that is present but empty lets nothing
    // through, unlike no filter.
    std::set<CGWindowID> target;
    for (CGWindowID window : inventory.windowServerWindowIDs) {
        if (!filter || filter->count(window)) {
            target.insert(window);
        }
    }
    auto found = AXWindowBruteForceResolver::resolveMissingWindows(*pid, target, known, resolver, messagingTimeout);

    // One entry per element, by element equality: distinct windows may share a hash (and so a stand-in window
    // number), and must both stay.
    std::unordered_set<AXUIElementRef, ElementHash, ElementEqual> taken;
    auto consider = [&](const AXUIElementRef& candidate) {
        if (filter && !filter->count(cachedWindowID(candidate))) {
            return;
        }
        if (taken.insert(candidate).second) {
            inventory.windows.push_back(candidate);
        }
    };
    // Listed elements go first, so one that was also found keeps its place in the application's
    // order.
    for (const auto& element : listed) {
        consider(element);
    }
    for (const auto& element : found) {
        consider(element);
    }
    return inventory;
}

Concurrency::Task<std::optional<AXWindowInventory>>
bruteForceWindowInventoryOnWorker(AXUIElementRef application, std::shared_ptr<AXWindowBruteForceResolver> resolver,
                                  std::optional<std::set<CGWindowID>> filter, float messagingTimeout) {
    auto pid = AccessibilityElement::pid(application);
    if (!pid) {
        co_return std::nullopt;
    }
    auto worker = WorkerThreadManager::shared()->worker(*pid);
    // Holds its own copies: the shared pointer keeps the resolver alive while the raw pointer is
    // in use on the worker.
    auto work = [application, resolver, filter, messagingTimeout] {
        return bruteForceWindowInventory(application, resolver.get(), filter, messagingTimeout);
    };
    std::optional<AXWindowInventory> inventory;
    try {
        auto waiting = worker->enqueueAndWait(Foundation::UUID(), 0, std::move(work));
        inventory = co_await std::move(waiting);
    } catch (...) {
        // An exception from queueing or from the work ends as nullopt, just like an unreadable
        // process ID.
        inventory.reset();
    }
    co_return inventory;
}

Concurrency::Task<std::optional<std::vector<AXUIElementRef>>>
bruteForceAllWindowsOnWorker(AXUIElementRef application, std::shared_ptr<AXWindowBruteForceResolver> resolver,
                             std::optional<std::set<CGWindowID>> filter, float messagingTimeout) {
    auto reading = bruteForceWindowInventoryOnWorker(std::move(application), std::move(resolver), std::move(filter),
                                                     messagingTimeout);
    auto inventory = co_await std::move(reading);
    if (!inventory) {
        co_return std::nullopt;
    }
    // May be empty: an inventory ended early by a list error arrives here as no windows, not as
    // nullopt.
    co_return std::move(inventory->windows);
}

} // namespace WindowTools
