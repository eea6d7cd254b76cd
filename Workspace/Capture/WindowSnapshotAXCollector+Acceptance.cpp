/*
 * Judges one window-server record against facts gathered beforehand, and either builds its
 * snapshot or returns nothing. Ownership is checked first, then the desktop and its screen are
 * looked up, then the window must qualify by Accessibility or by its window-server state, and by
 * level and size. Only then is the record filled in, and whether the window shows at all is
 * decided last. Values that several windows share go through an optional cache, so one pass over
 * many windows works each of them out once.
 */
#include "Workspace/Capture/WindowSnapshotAXCollector.hpp"

#include "WindowTools/Applications/ApplicationInfo.hpp"
#include "WindowTools/Geometry/AXUIElement+Geometry.hpp"
#include "WindowTools/Processes/ProcessHelpers.hpp"

#include <cmath>

namespace Workspace {

using WindowTools::CGWindowInfo;

namespace {

// Applies to width and height alike, and a side of exactly 52 passes. isCapturableWindow filters
// by the same number and the same levels, so the two must change together.
constexpr double minimumWindowSide = 52;
// How close a window must come to its screen's size to count as filling it.
constexpr double filledScreenTolerance = 8;

bool isWindowLevel(std::int64_t layer) {
    return layer == 0 || layer == 3 || layer == 8;
}

// Standard windows, and dialogs only while minimised; never a modal window.
bool isAXEligible(const AXWindowSnapshotAttributes& attributes) {
    if (!attributes.role || (*attributes.role != "AXWindow" && *attributes.role != "AXLayoutArea")) {
        return false;
    }
    // Without a subrole a standard window cannot be told from a dialog, so the window does not
    // qualify here and is left to its window-server state.
    if (!attributes.subrole) {
        return false;
    }
    bool standard = *attributes.subrole == "AXStandardWindow";
    // Both flags are compared with true: an absent minimised value does not admit a dialog, and an
    // absent modal value does not bar a window.
    bool minimisedDialog = *attributes.subrole == "AXDialog" && attributes.minimized == true;
    return (standard || minimisedDialog) && attributes.modal != true;
}

// Compares sizes only, not positions, and strictly. Against 1440 by 900, a window of 1433 by 893
// fits (7 and 7), but 1432 by 900 does not, because 8 is not below 8.
bool fits(const CGSize& size, const CGSize& bounds) {
    return std::abs(size.width - bounds.width) < filledScreenTolerance &&
           std::abs(size.height - bounds.height) < filledScreenTolerance;
}

// Once per key with a cache, every time without.
template <class Key, class Value, class Make>
Value derived(std::map<Key, Value>* cache, const Key& key, Make make) {
    if (!cache) {
        return make();
    }
    // The first value made for a key stands for as long as the cache lives, so the windows of one
    // process cannot disagree on, say, whether their application is hidden.
    auto found = cache->find(key);
    if (found == cache->end()) {
        found = cache->emplace(key, make()).first;
    }
    return found->second;
}

} // namespace

std::optional<AXLiveWindowSnapshot>
WindowSnapshotAXCollector::makeLiveSnapshot(const CGWindowInfo& info, const AcceptanceInputs& inputs,
                                            AcceptanceCache* cache) {
    // Another application's window, and not a launched window whose owner changed.
    if (info.windowNumber == 0 || info.ownerPID <= 0 || info.ownerPID == inputs.ownPID ||
        inputs.identityMismatchWindowIDs.count(info.windowNumber)) {
        return std::nullopt;
    }
    auto runningApplication = inputs.runningApplications.find(info.ownerPID);
    std::shared_ptr<NSRunningApplication> application =
        runningApplication == inputs.runningApplications.end() ? nullptr : runningApplication->second;

    // The desktop, from the window server, else from the preview's membership.
    std::optional<std::uint64_t> spaceID;
    // Stays empty when the window server has no entry for the window; the last check then treats
    // it like a window that is not ordered in.
    std::optional<bool> orderedIn;
    if (auto state = inputs.windowServerState.find(info.windowNumber);
        state != inputs.windowServerState.end()) {
        spaceID = state->second.spaceID;
        orderedIn = state->second.isOrderedIn;
    }
    if (!spaceID && inputs.spaceMembership) {
        if (auto member = inputs.spaceMembership->find(info.windowNumber);
            member != inputs.spaceMembership->end() && !member->second.empty()) {
            // A window can be on several desktops, and the last one listed wins: with desktops 5
            // and 9, in that order, spaceID becomes 9.
            spaceID = member->second.back();
        }
    }
    // Holds pointers into inputs.displaySpaces, which must not change while they are in use. A
    // desktop id found under two displays gives two matches: no screen is chosen then, but the
    // full-screen test and the desktop's UUID still use them.
    std::vector<const std::pair<std::string, WindowTools::DisplaySpace>*> matchingSpaces;
    if (spaceID) {
        for (const auto& entry : inputs.displaySpaces) {
            if (entry.second.id64 == *spaceID) {
                matchingSpaces.push_back(&entry);
            }
        }
    }
    // A screen only when exactly one desktop matched.
    std::shared_ptr<NSScreen> screen;
    std::size_t screenIndex = 0;
    if (matchingSpaces.size() == 1) {
        for (std::size_t index = 0; index < inputs.screens.size(); ++index) {
            const auto& candidate = inputs.screens[index];
            // The cache key is the screen's index, which holds only as long as inputs.screens
            // keeps its order for the life of the cache.
            auto identifier = derived(cache ? &cache->screenIdentifiers : nullptr, index,
                                      [&candidate] { return WindowTools::displayIdentifier(*candidate); });
            if (identifier == matchingSpaces.front()->first) {
                screen = candidate;
                screenIndex = index;
                break;
            }
        }
    }
    std::optional<Foundation::Date> launchDate;
    if (auto found = inputs.launchDates.find(info.ownerPID); found != inputs.launchDates.end()) {
        launchDate = found->second;
    }
    auto attributes = inputs.attributes.find(info.windowNumber);
    const auto& windowAttributes = attributes == inputs.attributes.end()
                                       ? AXWindowSnapshotAttributes::invalidWindowAttributes()
                                       : attributes->second;

    // Accessibility decides, or the window server where it may stand in.
    bool axEligible = isAXEligible(windowAttributes);
    // A window whose application was not found counts as not hidden.
    bool hidden = application && derived(cache ? &cache->hiddenApplications : nullptr, info.ownerPID,
                                         [&application] { return application->isHidden(); });
    const WindowTools::SkyLightUtils::SkyLightWindowState* windowState = nullptr;
    // The state counts only for windows that the snapshot routine put forward for it, even if the
    // table holds others.
    if (inputs.windowStateWindowIDs.count(info.windowNumber)) {
        if (auto found = inputs.windowStates.find(info.windowNumber); found != inputs.windowStates.end()) {
            windowState = &found->second;
        }
    }
    if (!axEligible && !(windowState && windowState->userWindowHint())) {
        return std::nullopt;
    }
    if (!isWindowLevel(info.layer) || info.bounds.size.width < minimumWindowSide ||
        info.bounds.size.height < minimumWindowSide) {
        return std::nullopt;
    }
    // Where axEligible is false, the check above has already made sure that windowState is set.
    // Loosening that check would let this line dereference a null pointer.
    bool minimized =
        axEligible ? windowAttributes.minimized == true : windowState->classifyUserWindow(hidden);

    // The recorded window.
    AXWindowSnapshot recorded;
    recorded.appInfo =
        application
            ? derived(cache ? &cache->applicationInfos : nullptr, info.ownerPID,
                      [&application] {
                          return WindowTools::ApplicationInfo::fromRunningApplication(*application);
                      })
            : WindowTools::ApplicationInfo{info.ownerPID, "", info.ownerName, std::nullopt, std::nullopt};
    recorded.rootPid = derived(cache ? &cache->rootPIDs : nullptr, info.ownerPID,
                               [&info] { return WindowTools::rootProcessID(info.ownerPID); });
    if (screen) {
        // With a cache the height is read on the first window that has a screen and stored by the
        // inner assignment; later windows reuse it.
        auto height = !cache                        ? WindowTools::primaryScreenHeight()
                      : cache->primaryScreenHeight ? *cache->primaryScreenHeight
                                                   : *(cache->primaryScreenHeight = WindowTools::primaryScreenHeight());
        recorded.frame = WindowTools::relativeFrameFromAbsolute(*screen, info.bounds, height);
    } else {
        // Without a screen the frame stays in absolute coordinates, so frames can be compared only
        // between windows with the same display.
        recorded.frame = info.bounds;
    }
    recorded.normalizedFrame = CGRectZero;
    recorded.display = screen ? derived(cache ? &cache->displays : nullptr, screenIndex,
                                        [&screen] { return WorkspaceDisplaySnapshot::fromScreen(*screen); })
                              : WorkspaceDisplaySnapshot::empty();
    recorded.isMinimized = minimized;
    // Either source is enough, so a window on a matched desktop of type 4 counts as full screen
    // even when its attributes could not be read.
    recorded.isFullScreen = windowAttributes.fullScreen == true ||
                            std::any_of(matchingSpaces.begin(), matchingSpaces.end(),
                                        [](const auto* entry) { return entry->second.type == 4; });
    recorded.appHidden = hidden;
    // The uuid carries over only when window number, process and launch date all agree. A number
    // that passed from process 310 to process 452 does not inherit the old uuid.
    if (inputs.previousSnapshots) {
        if (auto previous = inputs.previousSnapshots->find(info.windowNumber);
            previous != inputs.previousSnapshots->end() &&
            previous->second.owner == KnownIdentity{info.ownerPID, launchDate}) {
            recorded.uuid = previous->second.uuid;
        }
    }
    // Needs the screen-relative frame and a screen to measure against. A full-screen window is not
    // marked as filled as well.
    if (screen && !recorded.isFullScreen) {
        const CGRect& frame = recorded.frame;
        recorded.isFilledScreen =
            fits(frame.size, screen->visibleFrame().size) || fits(frame.size, screen->frame().size);
    }
    bool hasSpaceKey = !matchingSpaces.empty();
    std::optional<std::string> spaceUUID;
    if (hasSpaceKey) {
        spaceUUID = matchingSpaces.back()->second.uuid();
    }
    // Only windows that show, or are minimised or hidden.
    if (!minimized && !hidden && orderedIn != true) {
        // An unknown ordered-in state ends here too. The test has to follow the eligibility
        // branch, because that is what settles whether the window is minimised.
        return std::nullopt;
    }
    return AXLiveWindowSnapshot::fromWindowInfo(info, std::move(recorded), std::move(spaceUUID), spaceID,
                                                launchDate);
}

} // namespace Workspace
