#include "Workspace/Restore/WorkspaceRestoreDefines.hpp"

#include "Platform/AppKit/NSScreen.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Store/FiniteValue.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"

#include <cmath>
#include <optional>
#include <utility>

namespace Workspace {

namespace {

constexpr std::int64_t ordinaryDesktopSpaceType = 0;
constexpr std::int64_t fullScreenSpaceType = 4;
// A window this close to the companion's filled-screen size in both directions may fill the screen.
constexpr CGFloat filledScreenTolerance = 8.0;

// The screen's current Space: read fresh, else from the cache; nothing when neither can be read.
std::optional<WindowTools::DisplaySpace> shownSpace(const NSScreen& screen) {
    if (auto fresh = WindowTools::freshCurrentDisplaySpace(screen)) {
        return fresh;
    }
    return WindowTools::currentDisplaySpace(screen, true);
}

// One read per screen: the key and the type come from the same Space, so a switch while screens are read cannot
// pair one Space's key with another's type.
std::vector<std::string> shownSpaceKeys(bool ordinaryDesktopsOnly) {
    std::vector<std::string> keys;
    for (const auto& screen : NSScreen::screens()) {
        auto space = shownSpace(*screen);
        if (!space || (ordinaryDesktopsOnly && space->type != ordinaryDesktopSpaceType)) {
            continue;
        }
        keys.push_back(space->uuid());
    }
    return keys;
}

Concurrency::Task<std::vector<std::string>> readDisplayTopology(std::string displayIdentifier, const char* operation,
                                                               std::int64_t spaceType) {
    auto reading = WorkspaceWindowServer::read(operation, [] { return WindowTools::managedDisplaySpaces(); });
    auto displays = co_await std::move(reading);

    bool connected = false;
    for (const auto& screen : NSScreen::screens()) {
        if (WindowTools::displayIdentifier(*screen) == displayIdentifier) {
            connected = true;
            break;
        }
    }
    if (!connected) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::TargetScreenNotFound{displayIdentifier, ""});
    }
    for (const auto& entry : displays) {
        if (entry.displayIdentifier != displayIdentifier) {
            continue;
        }
        std::vector<std::string> keys;
        for (const auto& space : entry.spaces) {
            if (space.type == spaceType) {
                keys.push_back(space.uuid());
            }
        }
        co_return keys;
    }
    throw WorkspaceRestoreError(WorkspaceRestoreError::DisplaySpacesUnavailable{displayIdentifier, ""});
}

AXLiveWindowSnapshot resolveLogicalFrame(AXLiveWindowSnapshot window, const WorkspaceEnvironmentProvider& provider) {
    auto& snapshot = window.snapshot;
    std::optional<CGRect> logical;
    if (window.spaceUUID) {
        logical = provider.logicalFrame(window.windowID, *window.spaceUUID);
    }
    // A frame that is not a number cannot be kept in the record; it counts as none.
    if (logical && !isFiniteValue(*logical)) {
        logical.reset();
    }
    snapshot.logicalFrame = logical ? std::optional<Finite<CGRect>>(*logical) : std::nullopt;
    if (snapshot.isFullScreen) {
        return window;
    }
    const CGRect& frame = snapshot.frame.value();
    bool candidate = snapshot.isFilledScreen;
    if (!candidate) {
        if (auto size = provider.filledScreenSize(snapshot.display.displayIdentifier)) {
            candidate = std::abs(frame.size.width - size->width) < filledScreenTolerance &&
                        std::abs(frame.size.height - size->height) < filledScreenTolerance;
        }
    }
    if (!candidate) {
        snapshot.isFilledScreen = false;
    } else if (!logical) {
        snapshot.isFilledScreen = true;
    } else {
        snapshot.isFilledScreen =
            logical->size.width != frame.size.width || logical->size.height != frame.size.height;
    }
    return window;
}

} // namespace

std::vector<std::string> currentDesktopSpaceUUIDs() {
    return shownSpaceKeys(true);
}

std::vector<std::string> currentSpaceUUIDs() {
    return shownSpaceKeys(false);
}

Concurrency::Task<std::vector<std::string>> readRestoreDesktopTopology(std::string displayIdentifier) {
    return readDisplayTopology(std::move(displayIdentifier), "restore desktop topology", ordinaryDesktopSpaceType);
}

Concurrency::Task<std::vector<std::string>> readStashFullscreenTopology(std::string displayIdentifier) {
    return readDisplayTopology(std::move(displayIdentifier), "stash fullscreen topology", fullScreenSpaceType);
}

std::vector<AXLiveWindowSnapshot> resolveLogicalFrames(std::vector<AXLiveWindowSnapshot> windows) {
    if (windows.empty()) {
        return windows;
    }
    auto provider = WorkspaceEnvironment::provider();
    for (auto& window : windows) {
        window = resolveLogicalFrame(std::move(window), *provider);
    }
    return windows;
}

} // namespace Workspace
