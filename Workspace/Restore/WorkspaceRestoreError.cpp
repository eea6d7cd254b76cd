#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"

namespace Workspace {

namespace {

std::string displayNameOf(const WorkspaceRestoreError::Case& value) {
    std::string name = std::visit(
        [](const auto& payload) -> std::string {
            if constexpr (requires { payload.displayName; }) {
                return payload.displayName;
            } else {
                return {};
            }
        },
        value);
    return name.empty() ? Foundation::localizedString("Unknown display") : name;
}

} // namespace

WorkspaceRestoreError::WorkspaceRestoreError(Case value)
    : Foundation::Error(describe(value)), value_(std::move(value)) {}

std::string WorkspaceRestoreError::displayName() const { return displayNameOf(value_); }

std::string WorkspaceRestoreError::describe(const Case& value) {
    std::string display = displayNameOf(value);
    using Foundation::localizedFormat;
    using Foundation::localizedString;
    return std::visit(
        [&display](const auto& payload) -> std::string {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, InvalidDesktopMapping>) {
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
