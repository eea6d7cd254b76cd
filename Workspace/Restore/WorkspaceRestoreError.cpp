#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"

namespace Workspace {

namespace {

// The name a payload carries (read by `name`, empty when the case has none), else the localised fallback.
template <class Name>
std::string nameOrFallback(const WorkspaceRestoreError::Case& value, Name name, const char* fallback) {
    std::string found = std::visit(name, value);
    return found.empty() ? Foundation::localizedString(fallback) : found;
}

std::string displayNameOf(const WorkspaceRestoreError::Case& value) {
    return nameOrFallback(
        value,
        [](const auto& payload) -> std::string {
            if constexpr (requires { payload.displayName; }) {
                return payload.displayName;
            }
            return {};
        },
        "Unknown display");
}

std::string applicationNameOf(const WorkspaceRestoreError::Case& value) {
    return nameOrFallback(
        value,
        [](const auto& payload) -> std::string {
            if constexpr (requires { payload.appName; }) {
                return payload.appName;
            }
            return {};
        },
        "Unknown application");
}

} // namespace

WorkspaceRestoreError::WorkspaceRestoreError(Case value)
    : Foundation::Error(describe(value)), value_(std::move(value)) {}

std::string WorkspaceRestoreError::displayName() const { return displayNameOf(value_); }
std::string WorkspaceRestoreError::applicationName() const { return applicationNameOf(value_); }

std::string WorkspaceRestoreError::describe(const Case& value) {
    std::string display = displayNameOf(value);
    std::string application = applicationNameOf(value);
    using Foundation::localizedFormat;
    using Foundation::localizedString;
    return std::visit(
        [&display, &application](const auto& payload) -> std::string {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, WindowIDNotFound>) {
                return localizedFormat("Cannot find a window for %@", {application});
            } else if constexpr (std::is_same_v<T, MissingTargetDisplay>) {
                return localizedFormat("Cannot restore windows on %@. Check that the display is connected.",
                                       {display});
            } else if constexpr (std::is_same_v<T, MoveFailed>) {
                return localizedFormat("Could not move a window for %@ to the target desktop.", {application});
            } else if constexpr (std::is_same_v<T, FrameFailed>) {
                return localizedFormat("Could not set the window position or size for %@. Reason: %@",
                                       {application, payload.reason});
            } else if constexpr (std::is_same_v<T, MinimizeFailed>) {
                return localizedFormat("Could not minimize a window for %@.", {application});
            } else if constexpr (std::is_same_v<T, FullScreenFailed>) {
                return localizedFormat("Could not change full-screen mode for %@.", {application});
            } else if constexpr (std::is_same_v<T, AppHideFailed>) {
                return localizedFormat("Could not hide %@.", {application});
            } else if constexpr (std::is_same_v<T, InvalidDesktopMapping>) {
                return localizedString("Cannot restore workspace: a layout has an invalid desktop assignment. Edit "
                                       "the workspace and assign it again.");
            } else if constexpr (std::is_same_v<T, DisplaySpacesUnavailable>) {
                return localizedFormat("Cannot read desktops on %@. Check the display connection and try again.",
                                       {display});
            } else if constexpr (std::is_same_v<T, TargetScreenNotFound>) {
                return localizedFormat("Cannot find %@. Check that the display is connected.", {display});
            } else if constexpr (std::is_same_v<T, TargetSpaceIndexNotFound>) {
                return localizedFormat("Cannot restore workspace: %@ needs at least %lld desktops.",
                                       {display, static_cast<long long>(payload.index + 1)});
            } else if constexpr (std::is_same_v<T, DisplayAutoRestoreConflict>) {
                return localizedFormat("Cannot enable automatic restore: %@ is already used by workspace “%@”.",
                                       {display, payload.profileName});
            } else if constexpr (std::is_same_v<T, UnexpectedFailure>) {
                return localizedFormat("Workspace restore failed. Reason: %@", {payload.reason});
            } else if constexpr (std::is_same_v<T, MissingDesktopMappings>) {
                return localizedString("Cannot restore workspace: no layouts are assigned to desktops. Edit the "
                                       "workspace to assign a layout.");
            } else {
                return localizedString("Cannot restore workspace: its desktop configuration is invalid. Edit the "
                                       "workspace and try again.");
            }
        },
        value);
}

} // namespace Workspace
