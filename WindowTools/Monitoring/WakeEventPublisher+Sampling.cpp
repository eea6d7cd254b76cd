/*
 * Takes the two readings that a settle run judges: the display hardware as AppKit and CoreGraphics
 * report it, and the current space of each screen. Both walk the AppKit screens, key their results
 * by display identifier, sort them, and list which required identifiers are absent. The hardware
 * reading also asks the shared reconfiguration monitor for its state before and after its queries,
 * to tell whether the configuration moved meanwhile. Nothing is kept here between calls.
 */
#include "WindowTools/Monitoring/WakeEventPublisher.hpp"

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/CoreGraphics/CGDisplay.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "WindowTools/Monitoring/WakeDisplayReconfigurationMonitor.hpp"

#include <algorithm>

namespace WindowTools {

namespace {

// Keeps a failed query apart from an empty one: failure is {false, {}}, while a machine with no
// displays gives {true, {}}.
struct DisplayListQuery {
    bool succeeded = false;
    std::set<std::uint32_t> ids;
};

DisplayListQuery queryDisplayIDs(bool activeOnly) {
    auto list = activeOnly ? CGGetActiveDisplayList : CGGetOnlineDisplayList;
    std::uint32_t count = 0;
    // With no buffer the call only reports how many displays there are, which sizes the buffer for
    // the second call.
    if (list(0, nullptr, &count) != kCGErrorSuccess) {
        return {};
    }
    if (count == 0) {
        return {true, {}};
    }
    std::vector<CGDirectDisplayID> buffer(count, 0);
    std::uint32_t returned = 0;
    // The display list may change between the two calls. A returned count above the buffer size
    // would make the range below run past its end, so it counts as a failure.
    if (list(count, buffer.data(), &returned) != kCGErrorSuccess || returned > count) {
        return {};
    }
    // Only the filled part is copied: if 3 displays were counted and 2 returned, the third slot
    // still holds 0 and must not become an ID.
    return {true, std::set<std::uint32_t>(buffer.begin(), buffer.begin() + returned)};
}

std::optional<std::uint32_t> screenNumber(const NSScreen& screen) {
    auto description = screen.deviceDescription();
    auto found = description.find("NSScreenNumber");
    if (found == description.end() || !found->second.isNumber()) {
        return std::nullopt;
    }
    auto value = found->second.doubleValue();
    // This tests whether a number could be read, not whether it is nonzero, so a stored 0 comes
    // back as 0. A double holds every 32-bit ID exactly.
    return value ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*value)) : std::nullopt;
}

// Relies on both sets being sorted, as std::set guarantees. Required {A, B} against present {B, C}
// gives {A}; an empty required set gives an empty result.
std::set<std::string> missing(const std::set<std::string>& required, const std::set<std::string>& present) {
    std::set<std::string> result;
    std::set_difference(required.begin(), required.end(), present.begin(), present.end(),
                        std::inserter(result, result.end()));
    return result;
}

} // namespace

WakeDisplayHardwareReadinessSnapshot WakeEventPublisher::displayHardwareReadiness(const std::set<std::string>& required) {
    auto monitor = WakeDisplayReconfigurationMonitor::shared();
    // The first of two state readings that bracket the screen and display-list queries. A
    // generation of 7 here and 8 afterwards means a callback came in between, and the inventory is
    // marked as not stable.
    auto before = monitor->state();

    std::vector<std::pair<std::shared_ptr<NSScreen>, std::uint32_t>> resolved;
    std::int64_t unresolved = 0;
    auto screens = NSScreen::screens();
    for (const auto& screen : screens) {
        if (auto number = screenNumber(*screen)) {
            resolved.emplace_back(screen, *number);
        } else {
            // A screen without a display number gets no display entry, but it is still counted.
            // With three screens, one of them unresolved, the inventory says 3 and 1 while only
            // two displays are described.
            ++unresolved;
        }
    }
    auto online = queryDisplayIDs(false);
    auto active = queryDisplayIDs(true);
    WakeDisplayInventorySnapshot inventory;
    for (const auto& entry : resolved) {
        inventory.appKitDisplayIDs.insert(entry.second);
        if (CGDisplayIsActive(entry.second)) {
            inventory.appKitActiveDisplayIDs.insert(entry.second);
        }
    }
    auto after = monitor->state();

    inventory.onlineDisplayIDs = online.ids;
    inventory.activeDisplayIDs = active.ids;
    inventory.appKitScreenCount = static_cast<std::int64_t>(screens.size());
    inventory.unresolvedAppKitScreenCount = unresolved;
    inventory.onlineQuerySucceeded = online.succeeded;
    inventory.activeQuerySucceeded = active.succeeded;
    inventory.configurationGeneration = after.generation;
    // A reconfiguration seen at either end counts, so one that began or finished during the
    // queries is still reported.
    inventory.isConfigurationInProgress = before.isInProgress || after.isInProgress;
    inventory.configurationWasStableDuringQuery = before.generation == after.generation;

    std::vector<WakeDisplayHardwareReadinessSnapshot::Display> displays;
    for (const auto& entry : resolved) {
        const auto& screen = *entry.first;
        WakeDisplayHardwareReadinessSnapshot::Display display;
        display.displayID = entry.second;
        auto mirrored = CGDisplayMirrorsDisplay(entry.second);
        // The null display means this one mirrors nothing, and the field then keeps its default.
        if (mirrored != kCGNullDirectDisplay) {
            display.mirrorMasterDisplayID = mirrored;
        }
        if (auto mode = CGDisplayCopyDisplayMode(entry.second)) {
            display.mode = WakeDisplayHardwareReadinessSnapshot::Display::Mode{
                static_cast<std::int64_t>(CGDisplayModeGetWidth(mode)),
                static_cast<std::int64_t>(CGDisplayModeGetHeight(mode)),
                static_cast<std::int64_t>(CGDisplayModeGetPixelWidth(mode)),
                static_cast<std::int64_t>(CGDisplayModeGetPixelHeight(mode)),
                CGDisplayModeGetRefreshRate(mode),
                CGDisplayModeGetIOFlags(mode)};
        }
        display.displayIdentifier = displayIdentifier(screen);
        display.frame = screen.frame();
        display.visibleFrame = screen.visibleFrame();
        display.backingScaleFactor = screen.backingScaleFactor();
        display.isOnline = CGDisplayIsOnline(entry.second);
        display.isActive = CGDisplayIsActive(entry.second);
        display.isAsleep = CGDisplayIsAsleep(entry.second);
        displays.push_back(std::move(display));
    }
    // Sorting makes the result independent of the order in which AppKit lists the screens. Entries
    // with equal identifiers keep their relative order.
    std::stable_sort(displays.begin(), displays.end(),
                     [](const auto& a, const auto& b) { return a.displayIdentifier < b.displayIdentifier; });
    // A set, so two screens sharing an identifier give one identifier here but two entries in
    // displays.
    std::set<std::string> identifiers;
    for (const auto& display : displays) {
        identifiers.insert(display.displayIdentifier);
    }
    // Has to be computed before identifiers is moved into the snapshot below.
    auto absent = missing(required, identifiers);
    return WakeDisplayHardwareReadinessSnapshot(std::move(identifiers), std::move(displays), std::move(absent),
                                                std::move(inventory));
}

WakeDisplaySpaceReadinessSnapshot WakeEventPublisher::displaySpaceReadiness(const std::set<std::string>& required) {
    WakeDisplaySpaceReadinessSnapshot snapshot;
    for (const auto& screen : NSScreen::screens()) {
        auto identifier = displayIdentifier(*screen);
        // Inserted before the lookup, so a screen without a spaces entry still counts as current.
        // It is then reported as unresolved, not as missing.
        snapshot.currentDisplayIdentifiers.insert(identifier);
        // Fresh for every screen: the tables may come back between two screens.
        auto tables = DisplaySpacesCache::shared().refreshNow();
        auto entry = std::find_if(tables.begin(), tables.end(),
                                  [&](const DisplaySpaces& spaces) { return spaces.displayIdentifier == identifier; });
        if (entry == tables.end()) {
            snapshot.unresolvedDisplayIdentifiers.insert(identifier);
            // One unresolved screen does not end the reading; the remaining screens are still
            // looked up.
            continue;
        }
        snapshot.displays.push_back(WakeDisplaySpaceReadinessSnapshot::Display{
            identifier, screen->frame(), screen->visibleFrame(), screen->backingScaleFactor(),
            entry->currentSpace.id64, entry->currentSpace.uuid()});
    }
    std::stable_sort(snapshot.displays.begin(), snapshot.displays.end(),
                     [](const auto& a, const auto& b) { return a.displayIdentifier < b.displayIdentifier; });
    // Compared with all current identifiers, resolved or not, so this lists only required displays
    // that have no screen at all.
    snapshot.missingRequiredDisplayIdentifiers = missing(required, snapshot.currentDisplayIdentifiers);
    return snapshot;
}

// Takes a fresh reading on each call and keeps only its verdict.
bool WakeEventPublisher::isDisplaySpaceReady(const std::set<std::string>& required) {
    return displaySpaceReadiness(required).isReady();
}

} // namespace WindowTools
