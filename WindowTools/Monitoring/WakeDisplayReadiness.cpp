/*
 * Decides whether a reading of the displays is fit to use and names the displays that hold it
 * back. A hardware reading passes when its inventory agrees with itself and its displays are
 * usable, a desktop reading when no display is missing or unresolved, and a wake event when both
 * pass for the same displays. The equality operators feed the settle run, where a ready sample
 * that differs from the previous one restarts the count.
 */
#include "WindowTools/Monitoring/WakeDisplayReadiness.hpp"

#include <algorithm>

namespace WindowTools {

bool WakeDisplayInventorySnapshot::isConsistent() const {
    // The ID sets drop duplicates, so two screens reporting one ID give size 1 against a count of
    // 2 and fail here. The includes call relies on the sets being ordered.
    return displayQueriesSucceeded() && configurationWasStableDuringQuery && !isConfigurationInProgress &&
           unresolvedAppKitScreenCount == 0 &&
           static_cast<std::int64_t>(appKitDisplayIDs.size()) == appKitScreenCount && !activeDisplayIDs.empty() &&
           std::includes(onlineDisplayIDs.begin(), onlineDisplayIDs.end(), appKitDisplayIDs.begin(),
                         appKitDisplayIDs.end()) &&
           appKitActiveDisplayIDs == activeDisplayIDs;
}

bool WakeDisplayHardwareReadinessSnapshot::Display::isUsable() const {
    auto visible = [](const CGRect& rect) { return !CGRectIsNull(rect) && !CGRectIsEmpty(rect); };
    // A mirroring display may be inactive, so having a mirror master counts in place of being
    // active.
    return isOnline && (isActive || mirrorMasterDisplayID.has_value()) && !isAsleep && visible(frame) &&
           visible(visibleFrame);
}

bool operator==(const WakeDisplayHardwareReadinessSnapshot::Display& a,
                const WakeDisplayHardwareReadinessSnapshot::Display& b) {
    // Rectangles are compared through CGRectEqualToRect, so a change in the visible frame alone
    // makes two samples differ.
    return a.displayID == b.displayID && a.displayIdentifier == b.displayIdentifier &&
           CGRectEqualToRect(a.frame, b.frame) && CGRectEqualToRect(a.visibleFrame, b.visibleFrame) &&
           a.backingScaleFactor == b.backingScaleFactor && a.isOnline == b.isOnline && a.isActive == b.isActive &&
           a.isAsleep == b.isAsleep && a.mirrorMasterDisplayID == b.mirrorMasterDisplayID && a.mode == b.mode;
}

bool operator==(const WakeDisplaySpaceReadinessSnapshot::Display& a,
                const WakeDisplaySpaceReadinessSnapshot::Display& b) {
    return a.displayIdentifier == b.displayIdentifier && CGRectEqualToRect(a.frame, b.frame) &&
           CGRectEqualToRect(a.visibleFrame, b.visibleFrame) && a.backingScaleFactor == b.backingScaleFactor &&
           a.currentSpaceID == b.currentSpaceID && a.currentSpaceUUID == b.currentSpaceUUID;
}

WakeDisplayHardwareReadinessSnapshot::WakeDisplayHardwareReadinessSnapshot(
    std::set<std::string> currentDisplayIdentifiers, std::vector<Display> displays,
    std::set<std::string> missingRequiredDisplayIdentifiers, WakeDisplayInventorySnapshot inventory)
    : currentDisplayIdentifiers(std::move(currentDisplayIdentifiers)), displays(std::move(displays)),
      missingRequiredDisplayIdentifiers(std::move(missingRequiredDisplayIdentifiers)), inventory(std::move(inventory)) {}

WakeDisplayHardwareReadinessSnapshot::WakeDisplayHardwareReadinessSnapshot(
    std::set<std::string> currentDisplayIdentifiers, std::vector<Display> displays,
    std::set<std::string> missingRequiredDisplayIdentifiers)
    : currentDisplayIdentifiers(std::move(currentDisplayIdentifiers)), displays(std::move(displays)),
      missingRequiredDisplayIdentifiers(std::move(missingRequiredDisplayIdentifiers)) {
    // The parameter of the same name has been moved from by now, so the loop must read the member
    // through this.
    for (const auto& display : this->displays) {
        inventory.appKitDisplayIDs.insert(display.displayID);
        if (display.isActive) {
            inventory.appKitActiveDisplayIDs.insert(display.displayID);
            inventory.activeDisplayIDs.insert(display.displayID);
        }
        if (display.isOnline) {
            inventory.onlineDisplayIDs.insert(display.displayID);
        }
    }
    // The count comes from the list and not from the ID set, so displays sharing an ID still make
    // the derived inventory inconsistent.
    inventory.appKitScreenCount = static_cast<std::int64_t>(this->displays.size());
    inventory.onlineQuerySucceeded = true;
    inventory.activeQuerySucceeded = true;
    inventory.configurationWasStableDuringQuery = true;
}

bool WakeDisplayHardwareReadinessSnapshot::isReady() const {
    // The check for current displays is needed because all_of holds for an empty list.
    return !currentDisplayIdentifiers.empty() && missingRequiredDisplayIdentifiers.empty() &&
           inventory.isConsistent() &&
           std::all_of(displays.begin(), displays.end(), [](const Display& display) { return display.isUsable(); });
}

std::set<std::string> WakeDisplayHardwareReadinessSnapshot::unreadyDisplayIdentifiers() const {
    auto unready = missingRequiredDisplayIdentifiers;
    for (const auto& display : displays) {
        if (!display.isUsable()) {
            unready.insert(display.displayIdentifier);
        }
    }
    // An inconsistent inventory cannot be pinned on one display, so all current ones are named.
    // With no current and no missing displays the result can be empty while isReady is false, so
    // an empty set does not mean ready.
    if (!inventory.isConsistent()) {
        unready.insert(currentDisplayIdentifiers.begin(), currentDisplayIdentifiers.end());
    }
    return unready;
}

bool WakeDisplaySpaceReadinessSnapshot::isReady() const {
    return !currentDisplayIdentifiers.empty() && missingRequiredDisplayIdentifiers.empty() &&
           unresolvedDisplayIdentifiers.empty();
}

std::set<std::string> WakeDisplaySpaceReadinessSnapshot::unreadyDisplayIdentifiers() const {
    auto unready = missingRequiredDisplayIdentifiers;
    unready.insert(unresolvedDisplayIdentifiers.begin(), unresolvedDisplayIdentifiers.end());
    return unready;
}

bool WakeEvent::isReady() const {
    // Each reading carries its own display list: hardware ready for A and B with desktops ready
    // for A alone is not a ready event.
    return displayHardwareReadiness.isReady() && displaySpaceReadiness.isReady() &&
           displayHardwareReadiness.currentDisplayIdentifiers == displaySpaceReadiness.currentDisplayIdentifiers;
}

} // namespace WindowTools
