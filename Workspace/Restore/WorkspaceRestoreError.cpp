#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include "Platform/Concurrency/CancellationError.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Restore/WorkspaceDesktopManager.hpp"
#include "Workspace/Store/WorkspaceStoreError.hpp"
#include "Workspace/Templates/AppOpenNewWindowError.hpp"

namespace Workspace {

namespace {

using E = WorkspaceRestoreError;
using Foundation::localizedFormat;
using Foundation::localizedString;

template <class Payload> constexpr bool showsDisplayName = requires(Payload payload) { payload.displayName; };
// `launchFailed` and `launchTimeout` show their application too, but keep the name they were raised with.
template <class Payload> constexpr bool showsApplicationName = requires(Payload payload) { payload.appName; };
template <class Payload>
constexpr bool takesApplicationName = showsApplicationName<Payload> && !std::is_same_v<Payload, E::LaunchFailed> &&
                                      !std::is_same_v<Payload, E::LaunchTimeout>;

std::string restoreErrorDisplayName(const E::Case& value) {
    std::string name = std::visit(
        [](const auto& payload) -> std::string {
            if constexpr (showsDisplayName<std::decay_t<decltype(payload)>>) {
                return payload.displayName;
            }
            return {};
        },
        value);
    return name.empty() ? localizedString("Unknown display") : name;
}

std::string restoreErrorApplicationName(const E::Case& value) {
    std::string name = std::visit(
        [](const auto& payload) -> std::string {
            if constexpr (showsApplicationName<std::decay_t<decltype(payload)>>) {
                return payload.appName;
            }
            return {};
        },
        value);
    return name.empty() ? localizedString("Unknown application") : name;
}

// The names a text shows, worked out from the payload.
struct RestoreErrorNames {
    std::string display;
    std::string app;
};

std::string restoreErrorText(const E::ProfileNotFound&, const RestoreErrorNames&) {
    return localizedString("Workspace not found. It may have been deleted.");
}
std::string restoreErrorText(const E::InvalidDesktopMapping&, const RestoreErrorNames&) {
    return localizedString(
        "Cannot restore workspace: a layout has an invalid desktop assignment. Edit the workspace and assign it again.");
}
std::string restoreErrorText(const E::Cancelled&, const RestoreErrorNames&) {
    return localizedString("Workspace restore cancelled");
}
std::string restoreErrorText(const E::InvalidDesktopCount&, const RestoreErrorNames&) {
    return localizedString(
        "Cannot restore workspace: the number of desktops is invalid. Edit the workspace and try again.");
}
std::string restoreErrorText(const E::DisplaySpacesUnavailable&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot read desktops on %@. Check the display connection and try again.", {names.display});
}
std::string restoreErrorText(const E::DesktopCreationTimedOut&, const RestoreErrorNames& names) {
    return localizedFormat("Creating desktops on %@ took too long. Try restoring the workspace again.",
                           {names.display});
}
std::string restoreErrorText(const E::DesktopCreationScriptFailed& payload, const RestoreErrorNames& names) {
    return localizedFormat("Could not create desktops on %@. Reason: %@", {names.display, payload.reason});
}
std::string restoreErrorText(const E::DisplayAutoRestoreConflict& payload, const RestoreErrorNames& names) {
    return localizedFormat("Cannot enable automatic restore: %@ is already used by workspace “%@”.",
                           {names.display, payload.profileName});
}
std::string restoreErrorText(const E::UnexpectedFailure& payload, const RestoreErrorNames&) {
    return localizedFormat("Workspace restore failed. Reason: %@", {payload.reason});
}
std::string restoreErrorText(const E::InvalidSnapshotFrame&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot restore a window for %@: its saved position or size is invalid.", {names.app});
}
std::string restoreErrorText(const E::DuplicateLiveWindow&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot restore a window for %@: it is already being used by another saved window.",
                           {names.app});
}
std::string restoreErrorText(const E::MissingWindowMapping&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot find the saved window for %@.", {names.app});
}
std::string restoreErrorText(const E::MappedWindowMismatch&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot restore a window for %@: the matched window belongs to a different application.",
                           {names.app});
}
std::string restoreErrorText(const E::WindowIDNotFound&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot find a window for %@", {names.app});
}
std::string restoreErrorText(const E::LiveWindowNotRestorable&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot restore a window for %@: the window is no longer available.", {names.app});
}
std::string restoreErrorText(const E::MissingBundleIdentifier&, const RestoreErrorNames& names) {
    return localizedFormat(
        "Cannot open a window for %@: the application could not be found. Check that it is installed.", {names.app});
}
std::string restoreErrorText(const E::BundleWindowNotFound& payload, const RestoreErrorNames& names) {
    if (!payload.windowTitle.empty()) {
        return localizedFormat("Cannot find the window “%@” of %@.", {payload.windowTitle, names.app});
    }
    return localizedFormat("Cannot find a matching window for %@.", {names.app});
}
std::string restoreErrorText(const E::AmbiguousBundleMatch&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot choose a window for %@: multiple windows match.", {names.app});
}
std::string restoreErrorText(const E::MissingTargetDisplay&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot restore windows on %@. Check that the display is connected.", {names.display});
}
std::string restoreErrorText(const E::MoveFailed&, const RestoreErrorNames& names) {
    return localizedFormat("Could not move a window for %@ to the target desktop.", {names.app});
}
std::string restoreErrorText(const E::FrameFailed& payload, const RestoreErrorNames& names) {
    return localizedFormat("Could not set the window position or size for %@. Reason: %@", {names.app, payload.reason});
}
std::string restoreErrorText(const E::LaunchFailed& payload, const RestoreErrorNames& names) {
    return localizedFormat("Launch Failed: %@. Reason: %@", {names.app, payload.reason});
}
std::string restoreErrorText(const E::LaunchTimeout&, const RestoreErrorNames& names) {
    return localizedFormat("Launch Timed Out: %@. No new window appeared before the time limit.", {names.app});
}
std::string restoreErrorText(const E::TargetSpaceNotFound&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot find the target desktop on %@. It may have been removed.", {names.display});
}
std::string restoreErrorText(const E::TargetScreenNotFound&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot find %@. Check that the display is connected.", {names.display});
}
std::string restoreErrorText(const E::TargetSpaceIndexNotFound& payload, const RestoreErrorNames& names) {
    return localizedFormat("Cannot restore workspace: %@ needs at least %lld desktops.",
                           {names.display, static_cast<long long>(payload.index + 1)});
}
std::string restoreErrorText(const E::TargetSpaceIsNotDesktop&, const RestoreErrorNames& names) {
    return localizedFormat("Cannot restore windows on %@: the target space is a full-screen app, not a desktop.",
                           {names.display});
}
std::string restoreErrorText(const E::SpaceCreationFailed&, const RestoreErrorNames& names) {
    return localizedFormat("Could not create a desktop on %@. Check permissions and Mission Control settings.",
                           {names.display});
}
std::string restoreErrorText(const E::SpaceRemovalFailed&, const RestoreErrorNames& names) {
    return localizedFormat("Could not remove an extra desktop on %@. Close or minimize its windows and try again.",
                           {names.display});
}
std::string restoreErrorText(const E::DesktopTopologyChanged&, const RestoreErrorNames& names) {
    return localizedFormat("The desktops on %@ changed during restore. Try restoring the workspace again.",
                           {names.display});
}
std::string restoreErrorText(const E::MinimizeFailed&, const RestoreErrorNames& names) {
    return localizedFormat("Could not minimize a window for %@.", {names.app});
}
std::string restoreErrorText(const E::FullScreenFailed&, const RestoreErrorNames& names) {
    return localizedFormat("Could not change full-screen mode for %@.", {names.app});
}
std::string restoreErrorText(const E::AppHideFailed&, const RestoreErrorNames& names) {
    return localizedFormat("Could not hide %@.", {names.app});
}
std::string restoreErrorText(const E::SpaceSwitchFailed&, const RestoreErrorNames& names) {
    return localizedFormat("Could not switch to the target desktop on %@.", {names.display});
}
std::string restoreErrorText(const E::LayoutFailed&, const RestoreErrorNames& names) {
    return localizedFormat("Could not restore the desktop layout on %@. Try restoring the workspace again.",
                           {names.display});
}
std::string restoreErrorText(const E::RestoreInProgress&, const RestoreErrorNames&) {
    return localizedString("A workspace restore is already in progress. Wait for it to finish.");
}
// The store and both permissions are this program's own, so the texts name it.
std::string restoreErrorText(const E::StoreUnavailable&, const RestoreErrorNames&) {
    return localizedString("Workspace data is unavailable. Reopen Deskloom and try again.");
}
std::string restoreErrorText(const E::MissingDesktopMappings&, const RestoreErrorNames&) {
    return localizedString(
        "Cannot restore workspace: no layouts are assigned to desktops. Edit the workspace to assign a layout.");
}
std::string restoreErrorText(const E::InvalidDesktopConfiguration&, const RestoreErrorNames&) {
    return localizedString(
        "Cannot restore workspace: its desktop configuration is invalid. Edit the workspace and try again.");
}
std::string restoreErrorText(const E::AccessibilityPermissionMissing&, const RestoreErrorNames&) {
    return localizedString(
        "Allow Deskloom in System Settings > Privacy & Security > Accessibility to restore workspaces.");
}
std::string restoreErrorText(const E::AutomationPermissionMissing&, const RestoreErrorNames&) {
    return localizedString("Allow Deskloom to control System Events in System Settings > Privacy & Security > "
                           "Automation to record or restore workspaces.");
}
std::string restoreErrorText(const E::SeparateSpacesDisabled&, const RestoreErrorNames&) {
    return localizedString("Enable “Displays have separate Spaces” in System Settings > Desktop & Dock > Mission "
                           "Control to restore workspaces.");
}
std::string restoreErrorText(const E::MissionControlAlreadyActive&, const RestoreErrorNames&) {
    return localizedString("Mission Control is open. Close it and try restoring the workspace again.");
}
std::string restoreErrorText(const E::ApplicationNotResponding&, const RestoreErrorNames& names) {
    return localizedFormat("%@ is not responding, so its window could not be restored. Try again once it responds.",
                           {names.app});
}

std::string restoreErrorText(const E::WindowNotOpenable& payload, const RestoreErrorNames& names) {
    if (payload.windowTitle.empty()) {
        return payload.asked
                   ? localizedFormat("Cannot open a window of %@: the application is running and opened no new window "
                                     "when asked for one.",
                                     {names.app})
                   : localizedFormat("Cannot open a window of %@: the application is running and has no template that "
                                     "opens a new window.",
                                     {names.app});
    }
    return payload.asked ? localizedFormat("Cannot open the window “%@” of %@: the application is running and opened "
                                           "no new window when asked for one.",
                                           {payload.windowTitle, names.app})
                         : localizedFormat("Cannot open the window “%@” of %@: the application is running and has no "
                                           "template that opens a new window.",
                                           {payload.windowTitle, names.app});
}

std::string describeRestoreError(const E::Case& value) {
    RestoreErrorNames names{restoreErrorDisplayName(value), restoreErrorApplicationName(value)};
    return std::visit([&names](const auto& payload) { return restoreErrorText(payload, names); }, value);
}

E::Case creationErrorCase(const WorkspaceDesktopManager::CreationError& error) {
    using Creation = WorkspaceDesktopManager::CreationError::Case;
    switch (error.value()) {
    case Creation::invalidTargetCount:
        return E::InvalidDesktopCount{error.count()};
    case Creation::displayNotFound:
        return E::TargetScreenNotFound{error.text(), ""};
    case Creation::spacesUnavailable:
        return E::DisplaySpacesUnavailable{error.text(), ""};
    case Creation::timedOut:
        return E::DesktopCreationTimedOut{error.text(), ""};
    case Creation::appleScriptFailed:
        return E::DesktopCreationScriptFailed{error.text(), ""};
    case Creation::separateSpacesDisabled:
        return E::SeparateSpacesDisabled{};
    case Creation::accessibilityPermissionMissing:
        return E::AccessibilityPermissionMissing{};
    case Creation::missionControlAlreadyActive:
        return E::MissionControlAlreadyActive{};
    }
    return E::UnexpectedFailure{error.errorDescription()};
}

E::Case appOpenNewWindowErrorCase(const AppOpenNewWindowError& error,
                                  const std::optional<AXWindowSnapshot>& windowSnapshot) {
    if (!windowSnapshot) {
        return E::UnexpectedFailure{error.errorDescription()};
    }
    switch (error.value()) {
    case AppOpenNewWindowError::Case::launchTimeout:
        return E::LaunchTimeout{windowSnapshot->uuid, windowSnapshot->appName()};
    case AppOpenNewWindowError::Case::launchFailed:
        return E::LaunchFailed{windowSnapshot->uuid, windowSnapshot->appName(), error.text()};
    }
    return E::UnexpectedFailure{error.errorDescription()};
}

} // namespace

WorkspaceRestoreError::WorkspaceRestoreError(Case value)
    : Foundation::Error(describeRestoreError(value)), value_(std::move(value)) {}

std::string WorkspaceRestoreError::description() const { return describeRestoreError(value_); }
std::string WorkspaceRestoreError::displayName() const { return restoreErrorDisplayName(value_); }
std::string WorkspaceRestoreError::applicationName() const { return restoreErrorApplicationName(value_); }

std::optional<CGWindowID> WorkspaceRestoreError::liveWindowID() const {
    return std::visit(
        [](const auto& payload) -> std::optional<CGWindowID> {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, MappedWindowMismatch> || std::is_same_v<T, LiveWindowNotRestorable> ||
                          std::is_same_v<T, MoveFailed> || std::is_same_v<T, FrameFailed> ||
                          std::is_same_v<T, MinimizeFailed> || std::is_same_v<T, FullScreenFailed> ||
                          std::is_same_v<T, AppHideFailed> || std::is_same_v<T, ApplicationNotResponding>) {
                return payload.windowID;
            }
            return std::nullopt;
        },
        value_);
}

WorkspaceRestoreIssueCode WorkspaceRestoreError::issueCode() const {
    return std::visit([](const auto& payload) { return std::decay_t<decltype(payload)>::issueCode; }, value_);
}

WorkspaceRestoreError WorkspaceRestoreError::normalized(const std::exception& error,
                                                        const std::optional<WorkspaceRestoreResult>& partialResult,
                                                        const std::optional<AXWindowSnapshot>& windowSnapshot,
                                                        const std::optional<WorkspaceDisplaySnapshot>& displaySnapshot) {
    // 1. Classify; the first rule that matches decides.
    std::optional<Case> classified;
    if (const auto* restoreError = dynamic_cast<const WorkspaceRestoreError*>(&error)) {
        if (const auto* cancelled = restoreError->as<Cancelled>()) {
            return WorkspaceRestoreError(Cancelled{partialResult ? partialResult : cancelled->partialResult});
        }
        classified = restoreError->value();
    } else if (dynamic_cast<const Concurrency::CancellationError*>(&error)) {
        return WorkspaceRestoreError(Cancelled{partialResult});
    } else if (const auto* creationError = dynamic_cast<const WorkspaceDesktopManager::CreationError*>(&error)) {
        classified = creationErrorCase(*creationError);
    } else if (const auto* storeError = dynamic_cast<const WorkspaceStoreError*>(&error)) {
        const auto& conflict = storeError->displayAutoRestoreConflict();
        classified = DisplayAutoRestoreConflict{conflict.displayIdentifier, conflict.profileName, conflict.displayName};
    } else if (const auto* openError = dynamic_cast<const AppOpenNewWindowError*>(&error)) {
        classified = appOpenNewWindowErrorCase(*openError, windowSnapshot);
    } else if (const auto* foundationError = dynamic_cast<const Foundation::Error*>(&error)) {
        classified = UnexpectedFailure{foundationError->errorDescription()};
    } else {
        classified = UnexpectedFailure{error.what()};
    }

    // 2. Nothing at hand to name.
    if (!windowSnapshot && !displaySnapshot) {
        return WorkspaceRestoreError(std::move(*classified));
    }

    // 3. The two names, worked out once.
    std::string applicationName =
        windowSnapshot ? windowSnapshot->appName() : restoreErrorApplicationName(*classified);
    std::string displayName;
    if (auto resolved = displaySnapshot ? displaySnapshot->resolvedName() : std::nullopt; resolved && !resolved->empty()) {
        displayName = *resolved;
    } else {
        displayName = restoreErrorDisplayName(*classified);
    }

    // 4. Written into the cases that show them.
    std::visit(
        [&applicationName, &displayName, &windowSnapshot](auto& payload) {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, BundleWindowNotFound> || std::is_same_v<T, WindowNotOpenable>) {
                if (payload.windowTitle.empty() && windowSnapshot && windowSnapshot->title) {
                    payload.windowTitle = *windowSnapshot->title;
                }
            }
            if constexpr (takesApplicationName<T>) {
                payload.appName = applicationName;
            }
            if constexpr (showsDisplayName<T>) {
                payload.displayName = displayName;
            }
        },
        *classified);
    return WorkspaceRestoreError(std::move(*classified));
}

WorkspaceRestoreError WorkspaceRestoreError::normalized(const std::exception_ptr& error,
                                                        const std::optional<WorkspaceRestoreResult>& partialResult,
                                                        const std::optional<AXWindowSnapshot>& windowSnapshot,
                                                        const std::optional<WorkspaceDisplaySnapshot>& displaySnapshot) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
        throw Foundation::Error(localizedString("Unknown error"));
    } catch (const std::exception& caught) {
        return normalized(caught, partialResult, windowSnapshot, displaySnapshot);
    } catch (...) {
        return normalized(Foundation::Error(localizedString("Unknown error")), partialResult, windowSnapshot,
                          displaySnapshot);
    }
}

} // namespace Workspace
