#include "Workspace/Restore/WorkspaceRestoreDefines.hpp"

#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Accessibility/AXTrust.hpp"
#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSRunningApplication.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Carbon/AppleEvents.hpp"
#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Concurrency/CheckedContinuation.hpp"
#include "Platform/Concurrency/IsCancellationError.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/Displays/NSScreen+DisplaySpacesCache.hpp"
#include "Workspace/Capture/WorkspaceWindowServer.hpp"
#include "Workspace/Restore/WorkspaceApplicationOpening.hpp"
#include "Workspace/Restore/WorkspaceDesktopManager.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"
#include "Workspace/Restore/WorkspaceSpaceMCCreator.hpp"
#include "Workspace/Store/FiniteValue.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"

#include <cmath>
#include <exception>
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

    if (!screenWithDisplayIdentifier(displayIdentifier)) {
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

constexpr const char* systemEventsBundleIdentifier = "com.apple.systemevents";
constexpr const char* systemEventsPath = "/System/Library/CoreServices/System Events.app";
constexpr const char* automationSettingsAddress =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

bool isSystemEventsRunning() {
    for (const auto& application : NSRunningApplication::runningApplicationsWithBundleIdentifier(systemEventsBundleIdentifier)) {
        if (!application->isTerminated()) {
            return true;
        }
    }
    return false;
}

// The system's answer for System Events, asked on a global queue: its consent prompt blocks the asking thread.
Concurrency::Task<OSStatus> askAutomationPermission() {
    auto asking = Concurrency::withCheckedContinuation<OSStatus>(
        [](Concurrency::CheckedContinuation<OSStatus> continuation) {
            Foundation::DispatchQueue::global(Foundation::QualityOfService::userInitiated).async([continuation] {
                std::string target = systemEventsBundleIdentifier;
                AEAddressDesc descriptor;
                AECreateDesc(typeApplicationBundleID, target.data(), target.size(), &descriptor);
                OSStatus status = AEDeterminePermissionToAutomateTarget(&descriptor, typeWildCard, typeWildCard, true);
                AEDisposeDesc(&descriptor);
                continuation.resume(status);
            });
        },
        "ensureAutomationPermission");
    co_return co_await std::move(asking);
}

std::string permissionErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const WorkspaceRestoreError& restoreError) {
        return restoreError.description();
    } catch (const Foundation::Error& platformError) {
        return platformError.errorDescription();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "unknown error";
    }
}

// Tells the user Automation is missing; "Open System Settings" opens its page.
Concurrency::Task<void> showAutomationPermissionAlert() {
    auto alert = NSAlert::make();
    alert->setAlertStyle(NSAlertStyle::warning);
    alert->setMessageText(WorkspaceRestoreError(WorkspaceRestoreError::AutomationPermissionMissing{}).description());
    alert->setInformativeText("");
    alert->addButtonWithTitle(Foundation::localizedString("Open System Settings"));
    auto cancel = alert->addButtonWithTitle(Foundation::localizedString("Cancel"));
    cancel->setKeyEquivalent("\x1b");
    NSApplication::shared().activate();
    auto running = alert->runModal();
    NSModalResponse response = co_await std::move(running);
    if (response == NSAlertFirstButtonReturn) {
        if (auto address = Foundation::URL::string(automationSettingsAddress)) {
            NSWorkspace::sharedWorkspace().openURL(*address);
        }
    }
}

} // namespace

Concurrency::Task<bool> ensureAutomationPermission() {
    std::exception_ptr failure;
    try {
        Concurrency::checkCancellation();
        if (!isSystemEventsRunning()) {
            auto opening = openApplicationInBackground(systemEventsPath);
            co_await std::move(opening);
        }
        Concurrency::checkCancellation();
        auto asking = askAutomationPermission();
        OSStatus status = co_await std::move(asking);
        Concurrency::checkCancellation();
        if (status == noErr) {
            co_return true;
        }
        CoreSupport::Logger::warning("Workspace automation permission check failed", "status:", status);
        throw WorkspaceRestoreError(WorkspaceRestoreError::AutomationPermissionMissing{});
    } catch (...) {
        failure = std::current_exception();
    }
    if (Concurrency::isCancellationError(failure) || Concurrency::isCancelled()) {
        co_return false;
    }
    CoreSupport::Logger::warning("Workspace automation permission request failed", permissionErrorText(failure));
    auto alerting = showAutomationPermissionAlert();
    co_await std::move(alerting);
    co_return false;
}

Concurrency::Task<void> validateRestorePreconditions() {
    if (!AXIsProcessTrusted()) {
        throw WorkspaceDesktopManager::CreationError::accessibilityPermissionMissing();
    }
    auto asking = ensureAutomationPermission();
    bool granted = co_await std::move(asking);
    if (!granted) {
        if (Concurrency::isCancelled()) {
            throw Concurrency::CancellationError();
        }
        throw WorkspaceRestoreError(WorkspaceRestoreError::AutomationPermissionMissing{});
    }
    if (!NSScreen::screensHaveSeparateSpaces()) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::SeparateSpacesDisabled{});
    }
    if (WorkspaceSpaceMCCreator::isMissionControlActive()) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::MissionControlAlreadyActive{});
    }
}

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
