/*
 * Finds the Accessibility element that stands for a window identity and remembers it, so that
 * later lookups can skip the search. Public calls move to the lookup's own executor, where the two
 * caches, windows by identity and applications by pid, are read and changed; Accessibility calls
 * go to the worker for the pid. A lookup goes from a recently used entry to a revalidated one and
 * then to a search of the application, repeated with pauses. The work suspends between these
 * steps, so identity is checked before an entry is trusted and again before search results are
 * stored.
 */
#include "Workspace/Capture/AXWindowElementLookup.hpp"

#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Concurrency/ExecutorHop.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "WindowTools/Accessibility/AXUIElement+BruteForceInventory.hpp"
#include "WindowTools/Accessibility/AXUIElement+WindowID.hpp"
#include "WindowTools/Accessibility/WorkerThreadManager.hpp"
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"
#include "WindowTools/Monitoring/ResettableShared.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"
#include "Workspace/Capture/CaptureSupport.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "accessibility-element/AXElementAccess.hpp"

#include <algorithm>

namespace Workspace {

using Concurrency::Task;

namespace {

WindowTools::ResettableShared<AXWindowElementLookup>& sharedLookupSlot() {
    static WindowTools::ResettableShared<AXWindowElementLookup> slot;
    return slot;
}

} // namespace

// A window matches only if its process still has the recorded launch date and still owns the
// number. If pid 500 exits and a new process gets the same pid, the dates differ and the window is
// refused, even when the new process owns a window with that number. The process is checked first,
// which spares the window list query when it is gone.
std::optional<WindowTools::CGWindowInfo> verifiedWindowInfo(const WindowIdentity& identity) {
    auto started = WindowTools::processStartDate(identity.pid);
    if (!started || *started != identity.processLaunchDate) {
        return std::nullopt;
    }
    auto infos = WindowTools::CGWindowsUtils::windowInfos(std::set<CGWindowID>{identity.windowID});
    if (infos.empty() || infos.front().ownerPID != identity.pid) {
        return std::nullopt;
    }
    return infos.front();
}

// MARK: - Life

std::shared_ptr<AXWindowElementLookup> AXWindowElementLookup::shared() {
    return sharedLookupSlot().get([] { return make(); });
}

std::shared_ptr<AXWindowElementLookup> AXWindowElementLookup::make(long elementCapacity) {
    // The observer is registered after construction because weak_from_this is empty until a
    // shared_ptr owns the object; doing it in the constructor would leave the handler with nothing
    // to lock.
    std::shared_ptr<AXWindowElementLookup> lookup(new AXWindowElementLookup(elementCapacity));
    lookup->observeTerminations();
    return lookup;
}

void AXWindowElementLookup::resetSharedForTesting() {
    sharedLookupSlot().reset();
}

AXWindowElementLookup::AXWindowElementLookup(long elementCapacity) : elementsByIdentity_(elementCapacity) {
}

AXWindowElementLookup::~AXWindowElementLookup() = default;

// An exited process's entries can never be handed out again (its launch date will not come back), so they go
// with it rather than wait for their pid to be reused.
void AXWindowElementLookup::observeTerminations() {
    // The subscription is stored in this object, so a strong capture would form a cycle and the
    // lookup would never be destroyed.
    std::weak_ptr<AXWindowElementLookup> weak = weak_from_this();
    terminations_ = NSWorkspace::sharedWorkspace()
                        .notificationCenter()
                        .publisher(NSWorkspaceDidTerminateApplicationNotification)
                        .sink([weak](const Foundation::Notification& notification) {
                            const auto* application =
                                notification.objectForKey<std::shared_ptr<NSRunningApplication>>(
                                    NSWorkspaceApplicationKey);
                            auto self = weak.lock();
                            if (application == nullptr || !*application || !self) {
                                return;
                            }
                            std::int32_t pid = (*application)->processIdentifier();
                            // The notice arrives outside the executor that guards the caches, so
                            // the removal is queued there. The job holds a weak pointer too and
                            // does nothing if the lookup has gone by then.
                            self->executor_.enqueue([weak, pid] {
                                if (auto alive = weak.lock()) {
                                    alive->forgetProcess(pid);
                                }
                            });
                        });
}

void AXWindowElementLookup::forgetProcess(std::int32_t pid) {
    // Matches by pid alone, whatever the launch date. Should the pid already belong to a new
    // process, its entries go as well, which costs no more than another search.
    elementsByIdentity_.removeValues(
        [pid](const WindowIdentity& identity, const CachedElement&) { return identity.pid == pid; });
    appElementsByPID_.erase(pid);
}

// MARK: - Calls from outside

Task<AXUIElementRef> AXWindowElementLookup::applicationElement(std::int32_t pid) {
    // The isolated step works through a plain `this`, so `self` stays in this frame to keep the
    // lookup alive until that step has ended. The other public calls do the same.
    auto self = shared_from_this();
    auto onExecutor = Concurrency::runOn(self->executor_, self->applicationElementIsolated(pid));
    co_return co_await std::move(onExecutor);
}

Task<AXWindowElementLookup::Resolution> AXWindowElementLookup::resolveElement(WindowIdentity identity,
                                                                              bool thorough) {
    auto self = shared_from_this();
    auto onExecutor = Concurrency::runOn(self->executor_, self->resolveIsolated(identity, thorough));
    co_return co_await std::move(onExecutor);
}

Task<AXUIElementRef> AXWindowElementLookup::revalidateCachedElement(WindowIdentity identity) {
    auto self = shared_from_this();
    auto onExecutor = Concurrency::runOn(self->executor_, self->revalidateIsolated(identity));
    co_return co_await std::move(onExecutor);
}

Task<std::vector<WindowIdentity>> AXWindowElementLookup::cachedIdentities() {
    auto self = shared_from_this();
    // The coroutine reaches `self` through the lambda object, which therefore has to stay a local
    // until the await is over.
    auto read = [self]() -> Task<std::vector<WindowIdentity>> { co_return self->elementsByIdentity_.keys(); };
    auto reading = Concurrency::runOn(self->executor_, read());
    co_return co_await std::move(reading);
}

Task<std::set<std::int32_t>> AXWindowElementLookup::cachedApplicationPIDs() {
    auto self = shared_from_this();
    auto read = [self]() -> Task<std::set<std::int32_t>> {
        std::set<std::int32_t> pids;
        for (const auto& [pid, entry] : self->appElementsByPID_) {
            pids.insert(pid);
        }
        co_return pids;
    };
    auto reading = Concurrency::runOn(self->executor_, read());
    co_return co_await std::move(reading);
}

// MARK: - On the lookup's executor

Task<AXUIElementRef> AXWindowElementLookup::applicationElementIsolated(std::int32_t pid) {
    auto startTime = WindowTools::processStartTimeInterval(pid);
    // An entry counts only while the process start time is the same, so an element made for an
    // earlier process with this pid is not reused.
    if (auto entry = appElementsByPID_.find(pid);
        entry != appElementsByPID_.end() && entry->second.startTime == startTime) {
        // Copied out of the map, since the entry may be replaced or erased while the worker check
        // is awaited.
        auto element = entry->second.element;
        auto checking = CaptureSupport::onWorker(pid, [element] {
            AXUIElementSetMessagingTimeout(element, messagingTimeout);
            return !WindowTools::isInvalid(element);
        });
        auto alive = co_await std::move(checking);
        // A check that brought no result is treated like an invalid element, and a new one is
        // made.
        if (alive.value_or(false)) {
            co_return element;
        }
    }
    auto element = AXUIElementCreateApplication(pid);
    AXUIElementSetMessagingTimeout(element, messagingTimeout);
    // Overwrites the stale entry, so there is at most one application element per pid.
    appElementsByPID_[pid] = ApplicationEntry{startTime, element};
    co_return element;
}

// Answers from memory, without an Accessibility call, for entries used within the validation
// period. Entries that are older, or carry no time, give null and are left in place for
// revalidateIsolated to examine.
AXUIElementRef AXWindowElementLookup::cachedElement(const WindowIdentity& identity) {
    auto entry = elementsByIdentity_.peekValue(identity);
    if (!entry || !entry->lastAccessedAt) {
        return nullptr;
    }
    auto now = Concurrency::ContinuousClock::now();
    if (now - *entry->lastAccessedAt >= elementValidationTTL) {
        return nullptr;
    }
    // Writing the time back makes the period run from the last use, not from the last check of the
    // element.
    elementsByIdentity_.setValue(CachedElement{entry->element, now}, identity);
    return entry->element;
}

// Asks the remembered element itself whether it is still valid and still answers for the same pid
// and window number. Success renews its time, so cachedElement accepts it again; failure, or no
// result from the worker, removes it, and resolveIsolated goes on to a search.
Task<AXUIElementRef> AXWindowElementLookup::revalidateIsolated(WindowIdentity identity) {
    auto entry = elementsByIdentity_.peekValue(identity);
    if (!entry) {
        co_return nullptr;
    }
    auto element = entry->element;
    auto checking = CaptureSupport::onWorker(identity.pid, [element, identity] {
        AXUIElementSetMessagingTimeout(element, messagingTimeout);
        auto pid = AccessibilityElement::pid(element);
        auto windowID = WindowTools::windowID(element);
        return pid && *pid == identity.pid && windowID && *windowID == identity.windowID &&
               !WindowTools::isInvalid(element);
    });
    auto valid = co_await std::move(checking);
    if (!valid.value_or(false)) {
        elementsByIdentity_.removeValue(identity);
        co_return nullptr;
    }
    elementsByIdentity_.setValue(CachedElement{element, Concurrency::ContinuousClock::now()}, identity);
    co_return element;
}

Task<AXWindowElementLookup::WindowSearch>
AXWindowElementLookup::searchWindows(AXUIElementRef application, std::int32_t pid,
                                     std::optional<std::set<CGWindowID>> filter) {
    // The job gets its own copies, the shared pointer to the resolver among them, so it does not
    // touch the lookup's members from the worker thread. An empty filter means that all windows
    // are wanted.
    auto searching = CaptureSupport::onWorker(pid, [application, pid, filter, resolver = resolver_] {
        AXUIElementSetMessagingTimeout(application, messagingTimeout);
        WindowSearch search;
        auto inventory =
            WindowTools::bruteForceWindowInventory(application, resolver.get(), filter, inventoryTimeout);
        if (!inventory) {
            return search;
        }
        // Marks that the application could not answer, so a window absent from the list may still
        // exist. resolveIsolated uses this to decide on activation and passes it on to its caller.
        search.cannotComplete = inventory->windowsError == kAXErrorCannotComplete;
        for (const auto& element : inventory->windows) {
            // A timeout applies to the element it is set on, so the one given to the application
            // does not cover its windows.
            AXUIElementSetMessagingTimeout(element, messagingTimeout);
            auto windowID = WindowTools::windowID(element);
            auto owner = AccessibilityElement::pid(element);
            // The pairs are later stored under the searched process's identity, so an element of
            // another process, or one without a usable number, must not get in.
            if (windowID && *windowID != 0 && owner && *owner == pid) {
                search.pairs.emplace_back(*windowID, element);
            }
        }
        return search;
    });
    auto found = co_await std::move(searching);
    // A worker job without a result looks like an empty search and uses up one attempt.
    co_return found.value_or(WindowSearch{});
}

// Activation belongs on the main thread, but the caller goes on to use the caches, so the
// coroutine has to return to the executor before it ends, also when no application was found.
Task<void> AXWindowElementLookup::activateOnMainThread(std::int32_t pid) {
    co_await Concurrency::MainActor::hop();
    if (auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(pid)) {
        application->activateWithOptions(0);
    }
    co_await Concurrency::hop(executor_);
}

Task<AXWindowElementLookup::Resolution> AXWindowElementLookup::resolveIsolated(WindowIdentity identity,
                                                                               bool thorough) {
    std::optional<std::set<CGWindowID>> filter;
    // A quick lookup asks for this one window; a thorough one leaves the filter empty and so fills
    // the cache with the process's other windows too.
    if (!thorough) {
        filter = std::set<CGWindowID>{identity.windowID};
    }
    int attempts = thorough ? thoroughAttempts : quickAttempts;
    bool activated = false;
    Concurrency::checkCancellation();
    for (int attempt = 0;; ++attempt) {
        // A cached element does not show that the window still exists, so this comes before both
        // cache steps. It is repeated on each attempt because the window may close during the
        // pause.
        if (!co_await CaptureSupport::verifyWindowIdentity(identity)) {
            elementsByIdentity_.removeValue(identity);
            throw CaptureSupport::windowIDNotFound(identity.windowID);
        }
        if (auto element = cachedElement(identity)) {
            co_return Resolution{element, false};
        }
        if (auto element = co_await revalidateIsolated(identity)) {
            co_return Resolution{element, false};
        }
        auto application = co_await applicationElementIsolated(identity.pid);
        auto searching = searchWindows(application, identity.pid, filter);
        auto search = co_await std::move(searching);
        Concurrency::checkCancellation();
        // The process may have been replaced during the search; without this check its elements
        // would be stored under the old launch date.
        if (!co_await CaptureSupport::verifyWindowIdentity(identity)) {
            throw CaptureSupport::windowIDNotFound(identity.windowID);
        }
        auto now = Concurrency::ContinuousClock::now();
        // Every window of the process met on the way is kept, so its next lookup costs no search; the window
        // searched for goes in last, as the most recently used.
        std::stable_partition(search.pairs.begin(), search.pairs.end(),
                              [&](const auto& pair) { return pair.first != identity.windowID; });
        // When 42 is wanted, pairs 42, 7, 9 have become 7, 9, 42, so a cache too small for all of
        // them still keeps 42. The launch date just verified holds for every pair, as
        // searchWindows kept only windows of this pid.
        for (const auto& [windowID, element] : search.pairs) {
            elementsByIdentity_.setValue(CachedElement{element, now},
                                         WindowIdentity{windowID, identity.pid, identity.processLaunchDate});
        }
        if (auto entry = elementsByIdentity_.peekValue(identity)) {
            co_return Resolution{entry->element, false};
        }
        // Activation changes what the user has in front, so it is limited to thorough lookups and
        // to once per call.
        if (thorough && search.cannotComplete && !activated) {
            co_await activateOnMainThread(identity.pid);
            activated = true;
        }
        // With three attempts the searches run at 0, 1 and 2 and the pauses follow only the first
        // two. Running out of attempts is no exception: the caller gets a null element and learns
        // whether the application had failed to answer.
        if (attempt + 1 >= attempts) {
            co_return Resolution{nullptr, search.cannotComplete};
        }
        co_await Concurrency::sleep(attemptPause);
        Concurrency::checkCancellation();
    }
}

} // namespace Workspace
