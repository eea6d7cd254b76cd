/*
 * Matches saved desktops with live ones by reading the connected screens and the window server's
 * Spaces and joining the two on the display identifier. One direction starts from a Space key and
 * finds its screen and position; the other starts from a display and a position and finds the
 * Space. Both count positions among Spaces of one type, so a location found one way can be looked
 * up the other way. Lookups by key answer with nothing on failure, while resolving a position
 * throws an error that tells which step failed.
 */
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"

#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"

#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <vector>

namespace Workspace {

namespace {

// Spaces of any type other than these two are ignored: they are not located and do not shift the
// position of the others.
constexpr std::int64_t regularDesktopType = 0;
constexpr std::int64_t resolverFullScreenSpaceType = 4;

// Every display's Spaces as the window server reports them now, through the shared cache (which keeps the answer
// for its other users); empty when they cannot be read.
std::vector<WindowTools::DisplaySpaces> freshDisplaySpaces() {
    try {
        return WindowTools::allDisplaySpaces(false);
    } catch (const std::exception&) {
        // Callers cannot tell a failed read from one that lists no displays: both end as no
        // location, no desktops, or the error for unavailable Spaces.
        return {};
    }
}

// The result points into the list passed in, so the caller has to keep that list alive while using
// it.
const WindowTools::DisplaySpaces* entryFor(const std::vector<WindowTools::DisplaySpaces>& displays,
                                           const std::string& identifier) {
    for (const auto& entry : displays) {
        if (entry.displayIdentifier == identifier) {
            return &entry;
        }
    }
    return nullptr;
}

// Keeps the order of the display's list, so an index into the result is the position among Spaces
// of that type.
std::vector<WindowTools::DisplaySpace> spacesOfType(const WindowTools::DisplaySpaces& entry, std::int64_t type) {
    std::vector<WindowTools::DisplaySpace> spaces;
    for (const auto& space : entry.spaces) {
        if (space.type == type) {
            spaces.push_back(space);
        }
    }
    return spaces;
}

std::vector<WindowTools::DisplaySpace> regularDesktops(const WindowTools::DisplaySpaces& entry) {
    return spacesOfType(entry, regularDesktopType);
}

// The Space with this key among the displays read, on a connected screen.
std::optional<WorkspaceDesktopLocation>
locateIn(const std::vector<WindowTools::DisplaySpaces>& displays,
         const std::map<std::string, std::shared_ptr<NSScreen>>& screensByIdentifier, const std::string& spaceUUID) {
    for (const auto& entry : displays) {
        auto found = std::find_if(entry.spaces.begin(), entry.spaces.end(),
                                  [&spaceUUID](const WindowTools::DisplaySpace& space) { return space.uuid() == spaceUUID; });
        // A match that cannot be used does not end the search; the remaining displays are still
        // tried.
        if (found == entry.spaces.end() || (found->type != regularDesktopType && found->type != resolverFullScreenSpaceType)) {
            continue;
        }
        auto screen = screensByIdentifier.find(entry.displayIdentifier);
        if (screen == screensByIdentifier.end()) {
            continue;
        }
        // The position skips Spaces of the other type. With types 0, 4, 0 the last Space is at
        // position 1, not 2, and the full-screen one is at position 0 of its own kind. The second
        // search cannot fail, because the list is filtered by the type of the Space just found.
        auto sameKind = spacesOfType(entry, found->type);
        auto position = std::find_if(sameKind.begin(), sameKind.end(), [&spaceUUID](const WindowTools::DisplaySpace& space) {
            return space.uuid() == spaceUUID;
        });
        return WorkspaceDesktopLocation{WorkspaceDisplaySnapshot::fromScreen(*screen->second),
                                        static_cast<std::int64_t>(position - sameKind.begin()), found->uuid(),
                                        found->type == resolverFullScreenSpaceType};
    }
    return std::nullopt;
}

} // namespace

std::vector<std::optional<WorkspaceDesktopLocation>> locateDesktops(const std::vector<std::string>& spaceUUIDs) {
    std::vector<std::optional<WorkspaceDesktopLocation>> locations(spaceUUIDs.size());
    // With no key to look for, which includes an empty list, neither the screens nor the Spaces
    // are read.
    if (std::all_of(spaceUUIDs.begin(), spaceUUIDs.end(), [](const std::string& key) { return key.empty(); })) {
        return locations;
    }
    // When two screens report one identifier, the first in the screen list stands for both.
    std::map<std::string, std::shared_ptr<NSScreen>> screensByIdentifier;
    for (const auto& screen : NSScreen::screens()) {
        screensByIdentifier.emplace(WindowTools::displayIdentifier(*screen), screen);
    }
    auto displays = freshDisplaySpaces();
    for (std::size_t index = 0; index < spaceUUIDs.size(); ++index) {
        const auto& spaceUUID = spaceUUIDs[index];
        // An empty key leaves its slot without a value, so answers stay aligned with the keys.
        if (!spaceUUID.empty()) {
            locations[index] = locateIn(displays, screensByIdentifier, spaceUUID);
        }
    }
    return locations;
}

// One key gives exactly one answer, so `front()` is valid even when nothing was found.
std::optional<WorkspaceDesktopLocation> locateDesktop(const std::string& spaceUUID) {
    return std::move(locateDesktops({spaceUUID}).front());
}

std::shared_ptr<NSScreen> screenWithDisplayIdentifier(const std::string& displayIdentifier) {
    for (const auto& screen : NSScreen::screens()) {
        if (WindowTools::displayIdentifier(*screen) == displayIdentifier) {
            return screen;
        }
    }
    return nullptr;
}

std::optional<std::vector<WindowTools::DisplaySpace>> liveDesktops(const std::string& displayIdentifier) {
    auto displays = freshDisplaySpaces();
    const auto* entry = entryFor(displays, displayIdentifier);
    // No entry is kept apart from an entry without regular desktops, which gives an empty list.
    if (!entry) {
        return std::nullopt;
    }
    return regularDesktops(*entry);
}

int desktopSpaceCount(const std::string& displayIdentifier) {
    auto desktops = liveDesktops(displayIdentifier);
    return desktops ? static_cast<int>(desktops->size()) : 0;
}

// The checks run from the outside in, screen, then Spaces, then index, so the error names the
// first thing that is absent.
WorkspaceRestoreSpaceResolution resolveDesktopSpace(const WorkspaceDisplaySnapshot& display, std::int64_t index) {
    const auto& identifier = display.displayIdentifier;
    auto screen = identifier.empty() ? nullptr : screenWithDisplayIdentifier(identifier);
    if (!screen) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::TargetScreenNotFound{identifier, display.displayName()});
    }
    auto displays = freshDisplaySpaces();
    const auto* entry = entryFor(displays, identifier);
    if (!entry) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::DisplaySpacesUnavailable{identifier, display.displayName()});
    }
    auto desktops = regularDesktops(*entry);
    // The sign is tested before the cast to an unsigned index, where -1 would turn into a huge
    // number. With three desktops, index 2 gives the last one and index 3 throws.
    if (index < 0 || index >= static_cast<std::int64_t>(desktops.size())) {
        throw WorkspaceRestoreError(
            WorkspaceRestoreError::TargetSpaceIndexNotFound{identifier, index, display.displayName()});
    }
    const auto& space = desktops[static_cast<std::size_t>(index)];
    return WorkspaceRestoreSpaceResolution{screen, space, WorkspaceDisplaySnapshot::fromScreen(*screen), space.uuid(),
                                           WorkspaceRestoreSpaceResolutionSource::profileIndex};
}

} // namespace Workspace
