/*
 * Runs the captures: a full inventory, one application's windows, a preview, a single window and a
 * refresh. Each moves to the main actor, obtains window records, finds elements where it needs
 * them and ends in the shared snapshot routine, which gathers the facts and lets makeLiveSnapshot
 * judge each record. The full and application inventories also store the window numbers they
 * covered, the owners and the uuids. A refresh works from those numbers and the windows registered
 * as launched, so it returns nothing until one of the two exists.
 */
#include "Workspace/Capture/WindowSnapshotAXCollector.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/CoreGraphics/CGWindowList.hpp"
#include "WindowTools/Applications/ApplicationInfo.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"
#include "WindowTools/SkyLight/SkyLightUtils.hpp"
#include "WindowTools/WindowList/CGWindowsUtils.hpp"
#include "Workspace/Capture/AXWindowElementLookup.hpp"
#include "Workspace/Capture/SystemAXWindowSnapshotState.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace Workspace {

using Concurrency::MainActor;
using Concurrency::Task;
using WindowTools::CGWindowInfo;
using WindowTools::SkyLightUtils;

namespace {

// Raised when a list of windows is absent altogether. An empty list is no error and leads to an
// empty capture.
WorkspaceRestoreError windowServerUnavailable() {
    return WorkspaceRestoreError(WorkspaceRestoreError::DisplaySpacesUnavailable{"WindowServer", ""});
}

// The window numbers of the processes' window-server connections, each once, in process order.
std::vector<CGWindowID> processWindowIDs(const std::vector<std::int32_t>& pids) {
    std::vector<CGWindowID> windowIDs;
    std::unordered_set<CGWindowID> seen;
    for (std::int32_t pid : pids) {
        auto owned = SkyLightUtils::processWindowIDs(pid, true);
        // A process whose windows cannot be read is passed over, so it does not cost the other
        // processes theirs.
        if (!owned) {
            continue;
        }
        for (CGWindowID windowID : *owned) {
            // The insertion succeeds only the first time a number is met: the lists 4, 7 and 7, 9
            // give 4, 7, 9.
            if (seen.insert(windowID).second) {
                windowIDs.push_back(windowID);
            }
        }
    }
    return windowIDs;
}

// The window's element from a quick search; nothing when there is none or the window is no longer that
// window.
Task<AXUIElementRef> quickElement(WindowIdentity identity) {
    try {
        auto resolving = AXWindowElementLookup::shared()->resolveElement(identity, false);
        co_return (co_await std::move(resolving)).element;
    } catch (const WorkspaceRestoreError& error) {
        // Only "window not found" becomes a null element. Every other error goes on to the caller,
        // so a failed search is not mistaken for a missing window.
        if (!error.as<WorkspaceRestoreError::WindowIDNotFound>()) {
            throw;
        }
    }
    co_return nullptr;
}

} // namespace

// MARK: - Making

std::shared_ptr<WindowSnapshotAXCollector>
WindowSnapshotAXCollector::make(WindowIDsProvider windowIDsProvider, WindowInfosProvider windowInfosProvider,
                                std::shared_ptr<const AXWindowSnapshotStateProviding> windowState) {
    // A null source selects the live system, so windowState_ is set in every collector made here.
    if (!windowState) {
        windowState = std::make_shared<SystemAXWindowSnapshotState>();
    }
    // The collector has to be owned by a shared pointer, because the captures call
    // shared_from_this.
    return std::shared_ptr<WindowSnapshotAXCollector>(new WindowSnapshotAXCollector(
        std::move(windowIDsProvider), std::move(windowInfosProvider), std::move(windowState)));
}

WindowSnapshotAXCollector::WindowSnapshotAXCollector(
    WindowIDsProvider windowIDsProvider, WindowInfosProvider windowInfosProvider,
    std::shared_ptr<const AXWindowSnapshotStateProviding> windowState)
    : windowIDsProvider_(std::move(windowIDsProvider)), windowInfosProvider_(std::move(windowInfosProvider)),
      windowState_(std::move(windowState)),
      resolver_(std::make_shared<WindowTools::AXWindowBruteForceResolver>()) {
    // target gives a pointer only when the std::function holds exactly this function-pointer type,
    // and the address is then compared as well. A lambda that merely calls the default function
    // therefore counts as a custom provider.
    auto* windowIDs = windowIDsProvider_.target<decltype(&defaultWindowIDs)>();
    auto* windowInfos = windowInfosProvider_.target<decltype(&defaultWindowInfos)>();
    // Both providers must be the defaults: the short path takes numbers and records from one list
    // and would bypass a custom provider of either.
    listsOnce_ = windowIDs && *windowIDs == &defaultWindowIDs && windowInfos && *windowInfos == &defaultWindowInfos;
}

// MARK: - Default sources

WindowSnapshotAXCollector::ListedWindows WindowSnapshotAXCollector::listedWindows(bool withRecords) {
    auto options = WindowTools::CGSCopyWindowsOptions::flag1 | WindowTools::CGSCopyWindowsOptions::flag2 |
                   WindowTools::CGSCopyWindowsOptions::flag4;
    auto managed = SkyLightUtils::windowIDs(SkyLightUtils::allSpaceIDs(), 0, options, 0, 0);
    // Serves only as a filter. If the managed windows cannot be read it stays empty, and then no
    // window is listed.
    std::unordered_set<CGWindowID> members;
    if (managed) {
        members.insert(managed->begin(), managed->end());
    }
    ListedWindows listed;
    auto list = CGWindowListCopyWindowInfo(kCGWindowListExcludeDesktopElements, kCGNullWindowID);
    // The order of this list becomes the order of the result. Numbers and records are appended in
    // the same turn, so with records asked for, the two vectors match index by index.
    for (CFIndex index = 0, count = CFArrayGetCount(list); index < count; ++index) {
        const CFValue* entry = CFArrayGetValueAtIndex(list, index);
        const CFValue* number = entry ? entry->valueForKey(kCGWindowNumber) : nullptr;
        auto windowID = number ? number->uint32Value() : std::nullopt;
        if (windowID && members.count(*windowID)) {
            listed.windowIDs.push_back(*windowID);
            if (withRecords) {
                listed.records.push_back(CGWindowInfo::fromDictionary(*entry));
            }
        }
    }
    return listed;
}

std::vector<CGWindowID> WindowSnapshotAXCollector::currentWindowIDs() { return listedWindows(false).windowIDs; }

Task<std::optional<std::vector<CGWindowID>>> WindowSnapshotAXCollector::defaultWindowIDs() {
    // The closure fills the optional every time, so the check for an empty one in captureSnapshots
    // concerns providers passed to make.
    auto read = WorkspaceWindowServer::read(
        "capture window numbers", [] { return std::optional<std::vector<CGWindowID>>(currentWindowIDs()); });
    co_return co_await std::move(read);
}

Task<std::vector<CGWindowInfo>>
WindowSnapshotAXCollector::defaultWindowInfos(std::set<CGWindowID> windowIDs) {
    // Answered without a trip to the window-server queue.
    if (windowIDs.empty()) {
        co_return std::vector<CGWindowInfo>{};
    }
    auto read = WorkspaceWindowServer::read("getWindowInfos", [windowIDs = std::move(windowIDs)] {
        return WindowTools::CGWindowsUtils::windowInfos(windowIDs);
    });
    co_return co_await std::move(read);
}

// The limits of makeLiveSnapshot applied early, so that no application is searched for the
// elements of windows that would be refused anyway. A record that passes here can still be refused
// there.
bool WindowSnapshotAXCollector::isCapturableWindow(const CGWindowInfo& info) {
    return (info.layer == 0 || info.layer == 3 || info.layer == 8) && info.bounds.size.width >= 52 &&
           info.bounds.size.height >= 52;
}

// MARK: - Inventories

Task<std::vector<AXLiveWindowSnapshot>> WindowSnapshotAXCollector::captureSnapshots() {
    // Keeps the collector alive while the capture is suspended, even if the caller lets go of it.
    auto self = shared_from_this();
    auto capture = [self]() -> Task<std::vector<AXLiveWindowSnapshot>> {
        // One list supplies both the numbers and the first set of records, so
        // snapshotsForWindowIDs has to read records only once more, after the elements are
        // resolved.
        if (self->listsOnce_) {
            // Forgotten before the read, as with two lists before the first: a window registered while the read
            // waits is kept.
            self->forgetRegisteredWindows();
            auto listing = WorkspaceWindowServer::read("capture window numbers", [] { return listedWindows(true); });
            auto listed = co_await std::move(listing);
            auto inventory = self->snapshotsForWindowIDs(std::move(listed.windowIDs), std::move(listed.records));
            co_return co_await std::move(inventory);
        }
        auto reading = self->windowIDsProvider_();
        auto windowIDs = co_await std::move(reading);
        if (!windowIDs) {
            throw windowServerUnavailable();
        }
        auto inventory = self->snapshotsForWindowIDs(std::move(*windowIDs));
        co_return co_await std::move(inventory);
    };
    // A coroutine lambda reads its captures from the closure object, so the closure must outlive
    // the coroutine it starts. As a named local it lives until the await below has finished; a
    // temporary closure would be gone too early.
    auto onExecutor = Concurrency::runOn(MainActor::shared(), capture());
    co_return co_await std::move(onExecutor);
}

Task<std::vector<AXLiveWindowSnapshot>>
WindowSnapshotAXCollector::applicationSnapshots(std::string bundleIdentifier) {
    auto self = shared_from_this();
    auto inventory = [self, bundleIdentifier]() -> Task<std::vector<AXLiveWindowSnapshot>> {
        std::vector<std::int32_t> pids;
        for (const auto& application : NSWorkspace::sharedWorkspace().runningApplications()) {
            if (application->isTerminated() ||
                WindowTools::stableBundleIdentifier(*application) != bundleIdentifier) {
                continue;
            }
            // The process tree is searched, so windows that belong to an application's child
            // processes are found too. Where the trees of two matching applications overlap,
            // processWindowIDs keeps each window once.
            auto tree = WindowTools::descendantPIDs(true, application->processIdentifier());
            pids.insert(pids.end(), tree.begin(), tree.end());
        }
        auto reading = WorkspaceWindowServer::read("application window numbers",
                                                   [pids] { return processWindowIDs(pids); });
        auto windowIDs = co_await std::move(reading);
        // This makes the application's windows the tracked set: a later refresh covers them and no
        // longer those of an earlier full capture.
        auto snapshots = self->snapshotsForWindowIDs(std::move(windowIDs));
        co_return co_await std::move(snapshots);
    };
    auto onExecutor = Concurrency::runOn(MainActor::shared(), inventory());
    co_return co_await std::move(onExecutor);
}

Task<std::vector<CGWindowInfo>>
WindowSnapshotAXCollector::sortedWindowInfos(const std::set<CGWindowID>& windowIDs,
                                             const std::map<CGWindowID, std::size_t>& windowOrder) {
    auto reading = windowInfosProvider_(windowIDs);
    auto infos = co_await std::move(reading);
    // By list position, ties in the order read, each position looked up once and each record moved once.
    std::vector<std::pair<std::size_t, std::size_t>> keys;
    keys.reserve(infos.size());
    for (std::size_t index = 0; index < infos.size(); ++index) {
        auto found = windowOrder.find(infos[index].windowNumber);
        keys.emplace_back(
            found == windowOrder.end() ? std::numeric_limits<std::size_t>::max() : found->second, index);
    }
    // Sorting pairs compares the position first and the read index second, which keeps ties in the
    // order read. With list order 30, 10 and records read as 10, 99, 30, the keys are (1, 0),
    // (max, 1), (0, 2), so the result is 30, 10, 99: a window that is not in the list goes last.
    std::sort(keys.begin(), keys.end());
    std::vector<CGWindowInfo> sorted;
    sorted.reserve(infos.size());
    for (const auto& key : keys) {
        sorted.push_back(std::move(infos[key.second]));
    }
    // What is left of the read's list goes back on the queue that made it.
    WorkspaceWindowServer::drop(std::move(infos));
    co_return sorted;
}

// The process id alone would not do, since ids are reused; the launch date tells two runs apart.
WindowSnapshotAXCollector::KnownIdentity WindowSnapshotAXCollector::ownerOf(const AXLiveWindowSnapshot& snapshot) {
    return KnownIdentity{snapshot.snapshot.appInfo.pid, snapshot.processLaunchDate};
}

// Adds and overwrites but does not clear. A refresh of a few windows thus keeps the uuids of the
// others, while inventories and previews empty the table themselves first.
void WindowSnapshotAXCollector::rememberSnapshots(const std::vector<AXLiveWindowSnapshot>& snapshots) {
    for (const auto& snapshot : snapshots) {
        snapshotsByID_.insert_or_assign(snapshot.windowID, LastSnapshot{ownerOf(snapshot), snapshot.snapshot.uuid});
    }
}

// The two go together: a launched window without a known identity would be taken for one whose
// owner has changed, and would be refused.
void WindowSnapshotAXCollector::forgetRegisteredWindows() {
    launchedWindowIDs_.clear();
    knownIdentities_.clear();
}

Task<std::vector<AXLiveWindowSnapshot>>
WindowSnapshotAXCollector::snapshotsForWindowIDs(std::vector<CGWindowID> windowIDs,
                                                 std::optional<std::vector<CGWindowInfo>> listed) {
    // Set before the first suspension, so a refresh that runs while this inventory waits already
    // tracks the new windows.
    capturedWindowIDs_ = std::set<CGWindowID>(windowIDs.begin(), windowIDs.end());
    // A caller that passes records has already forgotten the registered windows before its read.
    // Doing so again here would lose those registered during that read.
    if (!listed) {
        forgetRegisteredWindows();
    }
    std::map<CGWindowID, std::size_t> windowOrder;
    for (std::size_t index = 0; index < windowIDs.size(); ++index) {
        // emplace keeps the first position if a number is listed twice.
        windowOrder.emplace(windowIDs[index], index);
    }

    std::vector<CGWindowInfo> first;
    if (listed) {
        first = std::move(*listed);
    } else {
        first = co_await sortedWindowInfos(capturedWindowIDs_, windowOrder);
    }
    // The first list serves only to resolve the elements: it is narrowed in place and handed over.
    std::erase_if(first, [](const CGWindowInfo& info) { return !isCapturableWindow(info); });
    // Has to finish before the second list is judged, because the snapshot routine takes its
    // elements from the tables that this call replaces.
    auto resolving = resolveElements(std::move(first));
    co_await std::move(resolving);

    // The second list is judged whole: a window closed meanwhile is no longer in it.
    auto second = co_await sortedWindowInfos(capturedWindowIDs_, windowOrder);
    auto judging = snapshots(std::move(second), SnapshotOptions{});
    auto result = co_await std::move(judging);

    // Cleared only after the judging, which still looks up the old uuids in this table. Clearing
    // it earlier would keep windows from getting their uuids back.
    snapshotsByID_.clear();
    rememberSnapshots(result);
    // Rebuilt from the accepted windows only, so refused or closed windows lose their recorded
    // owner.
    std::map<CGWindowID, KnownIdentity> known;
    for (const auto& snapshot : result) {
        known.insert_or_assign(snapshot.windowID, ownerOf(snapshot));
    }
    // A window registered while this inventory was suspended keeps the identity it was registered with, so
    // the next refresh still judges it.
    for (CGWindowID windowID : launchedWindowIDs_) {
        // If window 51 was registered for process 600 during the wait, that entry replaces the
        // owner found by this inventory.
        if (auto registered = knownIdentities_.find(windowID); registered != knownIdentities_.end()) {
            known.insert_or_assign(windowID, registered->second);
        }
    }
    knownIdentities_ = std::move(known);
    co_return result;
}

Task<std::vector<AXLiveWindowSnapshot>> WindowSnapshotAXCollector::previewSnapshots() {
    auto self = shared_from_this();
    auto preview = [self]() -> Task<std::vector<AXLiveWindowSnapshot>> {
        Concurrency::checkCancellation();
        auto state = self->windowState_;
        auto reading = WorkspaceWindowServer::read("preview desktop windows",
                                                   [state] { return state->orderedInWindowIDsBySpace(); });
        auto spaceWindows = co_await std::move(reading);
        // An absent map is an error, while an empty one yields an empty preview.
        if (!spaceWindows) {
            throw windowServerUnavailable();
        }
        std::map<CGWindowID, std::vector<std::uint64_t>> spaceMembership;
        // Turns windows by desktop into desktops by window: 1 with 20, then 2 with 20 and 21,
        // becomes 20 with 1, 2 and 21 with 2. The order counts, because makeLiveSnapshot takes the
        // last desktop when the window server names none.
        for (const auto& [space, windows] : *spaceWindows) {
            for (CGWindowID windowID : windows) {
                spaceMembership[windowID].push_back(space);
            }
        }
        std::set<CGWindowID> windowIDs;
        for (const auto& entry : spaceMembership) {
            windowIDs.insert(entry.first);
        }
        auto fetching = self->windowInfosProvider_(std::move(windowIDs));
        auto infos = co_await std::move(fetching);
        std::vector<CGWindowInfo> capturable;
        std::copy_if(infos.begin(), infos.end(), std::back_inserter(capturable), isCapturableWindow);
        // Passed as a copy, because resolveElements gives its list away and the same records are
        // judged below. A preview reads the records once, where an inventory reads them again
        // after resolving.
        auto resolving = self->resolveElements(capturable);
        co_await std::move(resolving);
        SnapshotOptions options;
        // Setting the membership also tells the snapshot routine to treat launched windows like
        // any other: they use the elements just resolved, and their registration is not checked.
        options.spaceMembership = std::move(spaceMembership);
        auto judging = self->snapshots(std::move(capturable), std::move(options));
        auto result = co_await std::move(judging);
        // makeLiveSnapshot accepts windows of hidden applications, so the preview has to remove
        // them itself.
        std::erase_if(result,
                      [](const AXLiveWindowSnapshot& snapshot) { return snapshot.snapshot.appHidden; });
        // A preview replaces the remembered uuids, as well as the element tables through
        // resolveElements, but not the tracked windows or their known owners. A later refresh
        // therefore still covers the windows of the last inventory.
        self->snapshotsByID_.clear();
        self->rememberSnapshots(result);
        co_return result;
    };
    auto onExecutor = Concurrency::runOn(MainActor::shared(), preview());
    co_return co_await std::move(onExecutor);
}

// MARK: - One window, refresh, registration

Task<std::optional<AXLiveWindowSnapshot>>
WindowSnapshotAXCollector::windowSnapshot(CGWindowID windowID, std::string bundleIdentifier) {
    // The window number alone decides; the hint is for sources that need one.
    (void)bundleIdentifier;
    auto self = shared_from_this();
    auto single = [self, windowID]() -> Task<std::optional<AXLiveWindowSnapshot>> {
        Concurrency::checkCancellation();
        if (windowID == 0) {
            co_return std::nullopt;
        }
        std::set<CGWindowID> only;
        only.insert(windowID);
        auto fetching = self->windowInfosProvider_(std::move(only));
        auto infos = co_await std::move(fetching);
        auto info = std::find_if(infos.begin(), infos.end(), [windowID](const CGWindowInfo& candidate) {
            return candidate.windowNumber == windowID;
        });
        if (info == infos.end()) {
            co_return std::nullopt;
        }
        std::int32_t pid = info->ownerPID;
        auto own = NSRunningApplication::currentApplication();
        if (pid < 1 || (own && pid == own->processIdentifier())) {
            co_return std::nullopt;
        }
        auto launchDate = WindowTools::processStartDate(pid);
        // The launch date is part of the identity that the search and the check below rely on, so
        // without it there is no snapshot.
        if (!launchDate) {
            co_return std::nullopt;
        }
        WindowIdentity identity{windowID, pid, *launchDate};
        auto element = co_await quickElement(identity);
        if (!element) {
            co_return std::nullopt;
        }
        Concurrency::checkCancellation();
        // Time has passed during the element search, and the window may have closed or its number
        // changed hands. The record is therefore read again against the identity, and this newer
        // one is judged instead of the first.
        auto current = co_await self->windowState_->verifiedWindowInfo(identity);
        if (!current) {
            co_return std::nullopt;
        }
        SnapshotOptions options;
        // The given element takes precedence over remembered ones and over the launched-window
        // check. The result is not stored, so asking for one window changes neither the tracked
        // set nor the uuids.
        options.explicitElement = element;
        std::vector<CGWindowInfo> one;
        one.push_back(std::move(*current));
        auto judging = self->snapshots(std::move(one), std::move(options));
        auto result = co_await std::move(judging);
        if (result.empty()) {
            co_return std::nullopt;
        }
        co_return std::move(result.front());
    };
    auto onExecutor = Concurrency::runOn(MainActor::shared(), single());
    co_return co_await std::move(onExecutor);
}

Task<std::vector<AXLiveWindowSnapshot>>
WindowSnapshotAXCollector::refreshSnapshots(std::optional<std::set<CGWindowID>> windowIDs) {
    auto self = shared_from_this();
    auto refresh = [self, windowIDs]() -> Task<std::vector<AXLiveWindowSnapshot>> {
        Concurrency::checkCancellation();
        // A copy, because the collector's own sets can change while this refresh is suspended.
        std::set<CGWindowID> tracked = self->capturedWindowIDs_;
        tracked.insert(self->launchedWindowIDs_.begin(), self->launchedWindowIDs_.end());
        if (windowIDs) {
            // A given set can only narrow the tracked one: with 1, 2 and 3 tracked, asking for 2
            // and 9 leaves 2. No set at all means every tracked window.
            std::erase_if(tracked, [&](CGWindowID windowID) { return windowIDs->count(windowID) == 0; });
        }
        if (tracked.empty()) {
            co_return std::vector<AXLiveWindowSnapshot>{};
        }
        auto infos = co_await self->windowInfosProvider_(tracked);
        SnapshotOptions options;
        bool anyLaunched = std::any_of(infos.begin(), infos.end(), [&](const CGWindowInfo& info) {
            return self->launchedWindowIDs_.count(info.windowNumber) != 0;
        });
        // Launched windows need their own search, because the snapshot routine does not fall back
        // on remembered elements for them. Without launched windows, the records just read are
        // judged directly.
        if (anyLaunched) {
            for (const auto& info : infos) {
                if (!self->launchedWindowIDs_.count(info.windowNumber)) {
                    continue;
                }
                auto known = self->knownIdentities_.find(info.windowNumber);
                // Without a matching owner and a launch date there is no identity to search for.
                // The window stays in the list without an element, and the snapshot routine
                // compares its owner again.
                if (known == self->knownIdentities_.end() || known->second.pid != info.ownerPID ||
                    !known->second.launchDate) {
                    continue;
                }
                WindowIdentity identity{info.windowNumber, info.ownerPID, *known->second.launchDate};
                try {
                    auto resolving = AXWindowElementLookup::shared()->resolveElement(identity, false);
                    auto resolution = co_await std::move(resolving);
                    if (resolution.element) {
                        options.resolvedElements[info.windowNumber] = resolution.element;
                    } else {
                        options.resolvedElements.erase(info.windowNumber);
                        if (resolution.accessibilityUnavailable) {
                            // Lets the snapshot routine judge the window by its window-server
                            // state. An element that is merely not found does not earn this mark.
                            options.unresolvedWindowIDs.insert(info.windowNumber);
                        }
                    }
                } catch (...) {
                    // That window is skipped; a cancellation is caught up with below.
                }
                // Follows the catch-all on purpose: a cancellation swallowed there would otherwise
                // let the loop go on to the next window.
                Concurrency::checkCancellation();
            }
            // The searches took time, so the records are read again, and windows that closed
            // meanwhile drop out before the judging.
            infos = co_await self->windowInfosProvider_(tracked);
        }
        auto judging = self->snapshots(std::move(infos), std::move(options));
        auto result = co_await std::move(judging);
        // Updates the uuids of the windows returned. The captured, launched and known tables stay
        // as they are, so the next refresh tracks the same windows.
        self->rememberSnapshots(result);
        co_return result;
    };
    auto onExecutor = Concurrency::runOn(MainActor::shared(), refresh());
    co_return co_await std::move(onExecutor);
}

// Reflects the last element resolution, which inventories and previews carry out; a refresh does
// not update it.
std::set<std::int32_t> WindowSnapshotAXCollector::unresponsiveProcesses() const {
    std::set<std::int32_t> pids;
    for (const auto& [pid, launchDate] : axUnavailableProcesses_) {
        pids.insert(pid);
    }
    return pids;
}

// Registering a window again replaces its owner. The window is then tracked by refreshes until the
// next full or application inventory begins. This writes tables that the captures use on the main
// actor, and it does not switch there itself.
void WindowSnapshotAXCollector::registerLaunchedWindow(CGWindowID windowID, std::int32_t pid,
                                                       std::optional<Foundation::Date> processLaunchDate) {
    launchedWindowIDs_.insert(windowID);
    knownIdentities_.insert_or_assign(windowID, KnownIdentity{pid, processLaunchDate});
}

// MARK: - The snapshot routine

Task<std::vector<AXLiveWindowSnapshot>> WindowSnapshotAXCollector::snapshots(std::vector<CGWindowInfo> infos,
                                                                             SnapshotOptions options) {
    if (infos.empty()) {
        co_return std::vector<AXLiveWindowSnapshot>{};
    }
    AcceptanceInputs inputs;
    auto own = NSRunningApplication::currentApplication();
    inputs.ownPID = own ? own->processIdentifier() : 0;
    // Matches the number and owner conditions of makeLiveSnapshot, so nothing is read for windows
    // that it would refuse at once.
    auto isJudged = [&inputs](const CGWindowInfo& info) {
        return info.windowNumber != 0 && info.ownerPID > 0 && info.ownerPID != inputs.ownPID;
    };
    // Once per process, not per window.
    std::set<std::int32_t> owners;
    for (const auto& info : infos) {
        if (!owners.insert(info.ownerPID).second) {
            continue;
        }
        if (auto application = NSRunningApplication::runningApplicationWithProcessIdentifier(info.ownerPID)) {
            inputs.runningApplications.emplace(info.ownerPID, std::move(application));
        }
        if (isJudged(info)) {
            if (auto launchDate = WindowTools::processStartDate(info.ownerPID)) {
                inputs.launchDates.emplace(info.ownerPID, *launchDate);
            }
        }
    }
    // Gives no date when the start date could not be read, so a comparison with a recorded date
    // then fails.
    auto launchDateOf = [&inputs](std::int32_t pid) -> std::optional<Foundation::Date> {
        auto found = inputs.launchDates.find(pid);
        return found == inputs.launchDates.end() ? std::nullopt : std::optional(found->second);
    };

    // Which element judges each window, and which launched windows no longer have their registered owner.
    std::map<CGWindowID, AXUIElementRef> elementsByWindow;
    for (const auto& info : infos) {
        if (!isJudged(info)) {
            continue;
        }
        CGWindowID windowID = info.windowNumber;
        auto launchDate = launchDateOf(info.ownerPID);
        if (options.explicitElement) {
            // Every judged record gets this element, so a caller that sets it must pass the
            // records of one window only.
            elementsByWindow[windowID] = options.explicitElement;
        } else if (!options.spaceMembership && launchedWindowIDs_.count(windowID)) {
            // A window registered for process 600 and now owned by 712 is marked as a mismatch: it
            // gets no attribute request, and makeLiveSnapshot refuses it. The same happens if the
            // id is unchanged but the launch date differs.
            auto known = knownIdentities_.find(windowID);
            if (known == knownIdentities_.end() || known->second.pid != info.ownerPID ||
                known->second.launchDate != launchDate) {
                inputs.identityMismatchWindowIDs.insert(windowID);
            } else if (auto resolved = options.resolvedElements.find(windowID);
                       resolved != options.resolvedElements.end()) {
                elementsByWindow[windowID] = resolved->second;
            }
        } else {
            auto recorded = processIdentities_.find(info.ownerPID);
            auto recordedDate =
                recorded == processIdentities_.end() ? std::nullopt : std::optional(recorded->second);
            // A remembered element counts only while its process has the launch date recorded at
            // resolution. After a restart under the same id it is ignored until the next
            // resolution.
            if (auto element = elements_.find(windowID);
                element != elements_.end() && recordedDate == launchDate) {
                elementsByWindow[windowID] = element->second;
            }
        }
    }

    // The window server's reads wait on its queue while the applications answer on their own threads.
    auto requests = attributeRequests(infos, inputs.ownPID, inputs.identityMismatchWindowIDs, elementsByWindow);
    // Collected now, because the requests are moved into the attribute read below.
    std::set<CGWindowID> attributed;
    for (const auto& request : requests) {
        attributed.insert(request.windowID);
    }
    // All three tasks are made before the first await; awaiting each one as it is made would put
    // the reads in sequence.
    auto readingSpaces = windowState_->displaySpaces();
    auto readingState = windowState_->windowServerState(std::move(attributed));
    auto attributing = windowState_->windowAttributes(std::move(requests));
    inputs.attributes = co_await std::move(attributing);
    for (const auto& display : co_await std::move(readingSpaces)) {
        for (const auto& space : display.spaces) {
            // Flattened with the display's identifier beside each desktop, because
            // makeLiveSnapshot searches by desktop id and then needs the display to find the
            // screen.
            inputs.displaySpaces.emplace_back(display.displayIdentifier, space);
        }
    }
    inputs.windowServerState = co_await std::move(readingState);

    // Windows Accessibility cannot describe are judged by their window-server state.
    for (const auto& info : infos) {
        CGWindowID windowID = info.windowNumber;
        if (!isJudged(info) || inputs.identityMismatchWindowIDs.count(windowID)) {
            continue;
        }
        auto attributes = inputs.attributes.find(windowID);
        // The order of the branches matters. Attributes reported as unavailable send the window to
        // its window-server state even if it has an element; otherwise a known element rules that
        // out.
        if (attributes != inputs.attributes.end() && attributes->second.isAXUnavailable) {
            inputs.windowStateWindowIDs.insert(windowID);
        } else if (elementsByWindow.count(windowID)) {
            continue;
        } else if (options.unresolvedWindowIDs.count(windowID)) {
            inputs.windowStateWindowIDs.insert(windowID);
        } else if (auto unavailable = axUnavailableProcesses_.find(info.ownerPID);
                   unavailable != axUnavailableProcesses_.end() &&
                   unavailable->second == launchDateOf(info.ownerPID)) {
            // An earlier failure to answer counts only against the same run of the process; a new
            // process under the same id is not held to it.
            inputs.windowStateWindowIDs.insert(windowID);
        }
    }
    // Has to come after the attributes, since they help decide which windows need this state.
    inputs.windowStates = co_await windowState_->windowStates(inputs.windowStateWindowIDs);

    // Moved only now, because the choice of elements above still tests whether a membership was
    // given.
    inputs.spaceMembership = std::move(options.spaceMembership);
    inputs.screens = NSScreen::screens();
    // Points at the collector's own table, not a copy. No suspension follows in this routine, so
    // the table cannot be replaced by another capture while the loop reads it.
    inputs.previousSnapshots = &snapshotsByID_;
    std::vector<AXLiveWindowSnapshot> result;
    result.reserve(infos.size());
    // Lives for this one loop, so the next capture asks again about screens, hidden applications
    // and the rest.
    AcceptanceCache cache;
    for (const auto& info : infos) {
        // Refused windows leave no gap, and the accepted ones keep the order of the records.
        if (auto snapshot = makeLiveSnapshot(info, inputs, &cache)) {
            result.push_back(std::move(*snapshot));
        }
    }
    co_return result;
}

} // namespace Workspace
