/*
 * Creates and removes desktops through SkyLightDesktopSpaceBridge, checking the current state
 * before each request and the bridge's answer after it. Both methods hop to the main actor first,
 * because the captures they run belong to state confined to the main thread, and hop back after
 * awaiting the bridge. Creation is gated by captureSnapshot and removal by captureDesktopNow;
 * whatever these throw ends the call before the bridge is asked for anything.
 */
#include "SpaceContinuity/SkyLightSpaceContinuitySystem.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "SpaceContinuity/Records/SpaceContinuityError.hpp"
#include "SpaceContinuity/SpaceContinuityLog.hpp"
#include "SpaceContinuity/SpaceContinuityLogItems.hpp"
#include "WindowTools/SkyLight/SkyLightDesktopSpaceBridge.hpp"

#include <algorithm>

namespace SpaceContinuity {

namespace Logger = CoreSupport::Logger;
using WindowTools::SkyLightDesktopSpaceBridge;

Concurrency::Task<WindowTools::DisplaySpace>
SkyLightSpaceContinuitySystem::createDesktop(std::string displayIdentifier) {
    co_await Concurrency::MainActor::hop();
    Logger::debug("[SpaceContinuity] desktop creation requested",
                  "operationID:", SpaceContinuityLog::currentOperationID(), "display:", displayIdentifier);
    // Only the failure matters: no desktop is made while the topology cannot be read or is inconsistent.
    captureSnapshot();
    auto created = co_await SkyLightDesktopSpaceBridge::createDesktopSpaceAsync(displayIdentifier);
    co_await Concurrency::MainActor::hop();
    // An empty result is how the bridge reports failure, so it becomes an error before created is
    // dereferenced below.
    if (!created) {
        throw SpaceContinuityError::verificationTimedOut();
    }
    Logger::debug("[SpaceContinuity] desktop creation verified",
                  "operationID:", SpaceContinuityLog::currentOperationID(), "display:", displayIdentifier,
                  "spaceUUID:", created->uuid(), "spaceID:", created->id64);
    co_return *created;
}

Concurrency::Task<void> SkyLightSpaceContinuitySystem::removeDesktop(SpaceContinuitySpaceReference space,
                                                                     std::string displayIdentifier) {
    co_await Concurrency::MainActor::hop();
    Logger::debug("[SpaceContinuity] desktop removal requested",
                  "operationID:", SpaceContinuityLog::currentOperationID(), "display:", displayIdentifier,
                  "spaceUUID:", space.uuid, "spaceID:", space.id64);
    auto captured = captureDesktopNow(space.uuid);
    // Finding the uuid is not enough: the desktop must sit on the caller's display and equal the
    // whole reference, because the removal below goes by id64 and not by uuid.
    if (captured.displayIdentifier != displayIdentifier || captured.space != space) {
        throw SpaceContinuityError::spaceUnavailable(space.uuid);
    }
    // Windows that are on another regular desktop too stay visible there.
    bool ownWindows =
        std::any_of(captured.windows.begin(), captured.windows.end(),
                    [](const DesktopSnapshot::Window& window) { return !window.isSharedAcrossDesktops; });
    // One unshared window among several shared ones is enough to refuse. A desktop without windows
    // gives false here and goes on to removal.
    if (ownWindows) {
        std::vector<CGWindowID> windowIDs;
        // Lists all captured windows, shared ones included, so the log can name more windows than
        // those that caused the refusal.
        for (const auto& window : captured.windows) {
            windowIDs.push_back(window.identity.windowID);
        }
        Logger::warning("[SpaceContinuity] desktop removal rejected: windows remain",
                        "operationID:", SpaceContinuityLog::currentOperationID(), "spaceUUID:", space.uuid,
                        "windowIDs:", LogItems::list(windowIDs));
        throw SpaceContinuityError::desktopNotEmpty(space.uuid);
    }
    bool removed = co_await SkyLightDesktopSpaceBridge::removeDesktopSpace(space.id64, displayIdentifier);
    co_await Concurrency::MainActor::hop();
    if (!removed) {
        throw SpaceContinuityError::verificationTimedOut();
    }
    Logger::debug("[SpaceContinuity] desktop removal verified",
                  "operationID:", SpaceContinuityLog::currentOperationID(), "display:", displayIdentifier,
                  "spaceUUID:", space.uuid);
}

} // namespace SpaceContinuity
