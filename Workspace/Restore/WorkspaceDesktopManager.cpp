#include "Workspace/Restore/WorkspaceDesktopManager.hpp"

#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Concurrency/Sleep.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "WindowTools/Displays/DisplaySpaces.hpp"
#include "WindowTools/SkyLight/SkyLightDesktopSpaceBridge.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"
#include "Workspace/Restore/WorkspaceSpaceMCCreator.hpp"

#include <string>
#include <utility>

namespace Workspace {

namespace {

std::string describeDesktopCreationError(WorkspaceDesktopManager::CreationError::Case value, std::int64_t count,
                                         const std::string& text) {
    using Case = WorkspaceDesktopManager::CreationError::Case;
    using Foundation::localizedFormat;
    using Foundation::localizedString;
    switch (value) {
    case Case::invalidTargetCount:
        return localizedFormat("Desktop target count must be nonnegative: %lld", {static_cast<long long>(count)});
    case Case::displayNotFound:
        return localizedFormat("Display not found: %@", {text});
    case Case::spacesUnavailable:
        return localizedFormat("Cannot read desktop spaces for display: %@", {text});
    case Case::timedOut:
        return localizedFormat("Timed out waiting for %@", {text});
    case Case::appleScriptFailed:
        return localizedFormat("Desktop creation AppleScript failed: %@", {text});
    case Case::separateSpacesDisabled:
        return localizedString("Displays have separate Spaces must be enabled");
    case Case::accessibilityPermissionMissing:
        return localizedString("Accessibility permission is required to create desktops");
    case Case::missionControlAlreadyActive:
        return localizedString("Mission Control is already in use");
    }
    return {};
}

// Main thread only.
bool desktopOperationInProgress = false;

// The flag as one operation holds it: released on every way out of the operation.
class DesktopOperationHold {
public:
    DesktopOperationHold() = default;
    DesktopOperationHold(const DesktopOperationHold&) = delete;
    DesktopOperationHold& operator=(const DesktopOperationHold&) = delete;
    ~DesktopOperationHold() {
        if (held_) {
            desktopOperationInProgress = false;
        }
    }

    // Waits until no other operation holds the flag, then takes it. A cancelled waiter leaves it alone.
    Concurrency::Task<void> take() {
        while (desktopOperationInProgress) {
            auto pause = Concurrency::sleep(WorkspaceDesktopManager::operationWaitInterval);
            co_await std::move(pause);
        }
        Concurrency::checkCancellation();
        desktopOperationInProgress = true;
        held_ = true;
    }

private:
    bool held_ = false;
};

} // namespace

bool WorkspaceDesktopManager::isOperationInProgress() {
    return desktopOperationInProgress;
}

int WorkspaceDesktopManager::desktopCount(const std::string& displayIdentifier) {
    if (!screenWithDisplayIdentifier(displayIdentifier)) {
        throw CreationError::displayNotFound(displayIdentifier);
    }
    auto desktops = liveDesktops(displayIdentifier);
    if (!desktops) {
        throw CreationError::spacesUnavailable(displayIdentifier);
    }
    return static_cast<int>(desktops->size());
}

Concurrency::Task<void> WorkspaceDesktopManager::ensureDesktopCount(int target, std::string displayIdentifier) {
    co_await Concurrency::MainActor::hop();
    Concurrency::checkCancellation();
    if (target < 0) {
        throw CreationError::invalidTargetCount(target);
    }
    if (desktopCount(displayIdentifier) >= target) {
        co_return;
    }
    DesktopOperationHold hold;
    auto taking = hold.take();
    co_await std::move(taking);
    int count = desktopCount(displayIdentifier);
    if (count >= target) {
        co_return;
    }
    if (!NSScreen::screensHaveSeparateSpaces()) {
        throw CreationError::separateSpacesDisabled();
    }

    int lastSeen = count;
    while (true) {
        Concurrency::checkCancellation();
        auto closing = WorkspaceSpaceMCCreator::closeMissionControl();
        co_await std::move(closing);
        auto creating = WindowTools::SkyLightDesktopSpaceBridge::createDesktopSpaceOnMain(displayIdentifier);
        bool created = co_await std::move(creating);
        count = desktopCount(displayIdentifier);
        if (created && count > lastSeen) {
            lastSeen = count;
            if (count < target) {
                continue;
            }
            Concurrency::checkCancellation();
            co_return;
        }
        if (count >= target) {
            Concurrency::checkCancellation();
            co_return;
        }
        break;
    }

    // What the bridge did not add, Mission Control adds in one go.
    Concurrency::checkCancellation();
    auto adding = WorkspaceSpaceMCCreator::addDesktopSpace(
        target - count, displayIdentifier, [displayIdentifier] { return desktopCount(displayIdentifier); });
    co_await std::move(adding);
    if (desktopCount(displayIdentifier) < target) {
        throw CreationError::timedOut("Desktop count to reach " + std::to_string(target) + " on " + displayIdentifier);
    }
    Concurrency::checkCancellation();
}

Concurrency::Task<bool> WorkspaceDesktopManager::removeLastDesktop(std::string expectedSpaceUUID,
                                                                   std::string displayIdentifier) {
    co_await Concurrency::MainActor::hop();
    DesktopOperationHold hold;
    auto taking = hold.take();
    co_await std::move(taking);
    desktopCount(displayIdentifier);
    if (!NSScreen::screensHaveSeparateSpaces()) {
        throw CreationError::separateSpacesDisabled();
    }
    auto desktops = liveDesktops(displayIdentifier).value_or(std::vector<WindowTools::DisplaySpace>{});
    if (desktops.size() <= 1 || desktops.back().uuid() != expectedSpaceUUID) {
        co_return false;
    }
    auto removing = WindowTools::SkyLightDesktopSpaceBridge::removeDesktopSpace(desktops.back().id64, displayIdentifier);
    co_return co_await std::move(removing);
}

WorkspaceDesktopManager::CreationError::CreationError(Case value, std::int64_t count, std::string text)
    : Foundation::Error(describeDesktopCreationError(value, count, text)), value_(value), count_(count),
      text_(std::move(text)) {}

} // namespace Workspace
