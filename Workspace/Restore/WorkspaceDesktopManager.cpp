#include "Workspace/Restore/WorkspaceDesktopManager.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"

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

} // namespace

WorkspaceDesktopManager::CreationError::CreationError(Case value, std::int64_t count, std::string text)
    : Foundation::Error(describeDesktopCreationError(value, count, text)), value_(value), count_(count),
      text_(std::move(text)) {}

} // namespace Workspace
