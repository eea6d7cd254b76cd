#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Restore/WorkspaceRestoreIssue.hpp"
#include "Workspace/Restore/WorkspaceRestoreResult.hpp"
#include "Workspace/Store/AXWindowSnapshot.hpp"
#include "Workspace/Store/WorkspaceDisplaySnapshot.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace Workspace {

// The one error of restoring a workspace profile, and of the permission and desktop checks that recording shares
// with restoring. Each case carries what its text shows (a display's or an application's name, often left empty
// by the code that raises it and filled in by `normalized`) and what logs and issues need. Its issue code is the
// case's `issueCode`.
class WorkspaceRestoreError : public Foundation::Error {
public:
    struct ProfileNotFound {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        Foundation::UUID profileID;
        friend bool operator==(const ProfileNotFound&, const ProfileNotFound&) = default;
    };
    struct InvalidDesktopMapping {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        Foundation::UUID bindingID;
        friend bool operator==(const InvalidDesktopMapping&, const InvalidDesktopMapping&) = default;
    };
    struct Cancelled {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        std::optional<WorkspaceRestoreResult> partialResult;
        friend bool operator==(const Cancelled&, const Cancelled&) = default;
    };
    struct InvalidDesktopCount {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        std::int64_t count = 0;
        friend bool operator==(const InvalidDesktopCount&, const InvalidDesktopCount&) = default;
    };
    struct DisplaySpacesUnavailable {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::displaySpacesUnavailable;
        std::string subject;
        std::string displayName;
        friend bool operator==(const DisplaySpacesUnavailable&, const DisplaySpacesUnavailable&) = default;
    };
    struct DesktopCreationTimedOut {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::desktopCreationTimedOut;
        std::string awaited;
        std::string displayName;
        friend bool operator==(const DesktopCreationTimedOut&, const DesktopCreationTimedOut&) = default;
    };
    struct DesktopCreationScriptFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::desktopCreationScriptFailed;
        std::string reason;
        std::string displayName;
        friend bool operator==(const DesktopCreationScriptFailed&, const DesktopCreationScriptFailed&) = default;
    };
    struct DisplayAutoRestoreConflict {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        std::string displayIdentifier;
        std::string profileName;
        std::string displayName;
        friend bool operator==(const DisplayAutoRestoreConflict&, const DisplayAutoRestoreConflict&) = default;
    };
    struct UnexpectedFailure {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        std::string reason;
        friend bool operator==(const UnexpectedFailure&, const UnexpectedFailure&) = default;
    };
    struct InvalidSnapshotFrame {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::invalidSnapshotFrame;
        Foundation::UUID snapshotID;
        std::string appName;
        friend bool operator==(const InvalidSnapshotFrame&, const InvalidSnapshotFrame&) = default;
    };
    struct DuplicateLiveWindow {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::duplicateLiveWindow;
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const DuplicateLiveWindow&, const DuplicateLiveWindow&) = default;
    };
    struct MissingWindowMapping {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::missingWindowMapping;
        Foundation::UUID snapshotID;
        std::string appName;
        friend bool operator==(const MissingWindowMapping&, const MissingWindowMapping&) = default;
    };
    struct MappedWindowMismatch {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::mappedWindowMismatch;
        CGWindowID windowID = 0;
        Foundation::UUID snapshotID;
        std::string appName;
        friend bool operator==(const MappedWindowMismatch&, const MappedWindowMismatch&) = default;
    };
    struct WindowIDNotFound {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::windowIDNotFound;
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const WindowIDNotFound&, const WindowIDNotFound&) = default;
    };
    struct LiveWindowNotRestorable {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::liveWindowNotRestorable;
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const LiveWindowNotRestorable&, const LiveWindowNotRestorable&) = default;
    };
    struct MissingBundleIdentifier {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::missingBundleIdentifier;
        Foundation::UUID snapshotID;
        std::string appName;
        friend bool operator==(const MissingBundleIdentifier&, const MissingBundleIdentifier&) = default;
    };
    struct BundleWindowNotFound {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::bundleWindowNotFound;
        std::string bundleIdentifier;
        std::string appName;
        // The missing saved window's recorded title, when known: the issue names the window, not only its
        // application.
        std::string windowTitle;
        friend bool operator==(const BundleWindowNotFound&, const BundleWindowNotFound&) = default;
    };
    struct AmbiguousBundleMatch {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::ambiguousBundleMatch;
        std::string bundleIdentifier;
        std::string appName;
        friend bool operator==(const AmbiguousBundleMatch&, const AmbiguousBundleMatch&) = default;
    };
    struct MissingTargetDisplay {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::missingTargetDisplay;
        std::string subject;
        std::string displayIdentifier;
        std::string displayName;
        friend bool operator==(const MissingTargetDisplay&, const MissingTargetDisplay&) = default;
    };
    struct MoveFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::moveFailed;
        CGWindowID windowID = 0;
        std::string reason;
        std::string appName;
        friend bool operator==(const MoveFailed&, const MoveFailed&) = default;
    };
    struct FrameFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::frameFailed;
        CGWindowID windowID = 0;
        std::string reason;
        std::string appName;
        friend bool operator==(const FrameFailed&, const FrameFailed&) = default;
    };
    struct LaunchFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::launchFailed;
        Foundation::UUID snapshotID;
        std::string appName;
        std::string reason;
        friend bool operator==(const LaunchFailed&, const LaunchFailed&) = default;
    };
    struct LaunchTimeout {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::launchTimeout;
        Foundation::UUID snapshotID;
        std::string appName;
        friend bool operator==(const LaunchTimeout&, const LaunchTimeout&) = default;
    };
    struct TargetSpaceNotFound {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::targetSpaceNotFound;
        std::string subject;
        std::string displayName;
        friend bool operator==(const TargetSpaceNotFound&, const TargetSpaceNotFound&) = default;
    };
    struct TargetScreenNotFound {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::targetScreenNotFound;
        std::string displayIdentifier;
        std::string displayName;
        friend bool operator==(const TargetScreenNotFound&, const TargetScreenNotFound&) = default;
    };
    struct TargetSpaceIndexNotFound {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::targetSpaceIndexNotFound;
        std::string displayIdentifier;
        std::int64_t index = 0;
        std::string displayName;
        friend bool operator==(const TargetSpaceIndexNotFound&, const TargetSpaceIndexNotFound&) = default;
    };
    struct TargetSpaceIsNotDesktop {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::targetSpaceIsNotDesktop;
        std::string subject;
        std::string displayName;
        friend bool operator==(const TargetSpaceIsNotDesktop&, const TargetSpaceIsNotDesktop&) = default;
    };
    struct SpaceCreationFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::spaceCreationFailed;
        std::string displayIdentifier;
        std::string displayName;
        friend bool operator==(const SpaceCreationFailed&, const SpaceCreationFailed&) = default;
    };
    struct SpaceRemovalFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::spaceRemovalFailed;
        std::string spaceUUID;
        std::string displayName;
        friend bool operator==(const SpaceRemovalFailed&, const SpaceRemovalFailed&) = default;
    };
    struct DesktopTopologyChanged {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::desktopTopologyChanged;
        std::string displayIdentifier;
        std::string displayName;
        friend bool operator==(const DesktopTopologyChanged&, const DesktopTopologyChanged&) = default;
    };
    struct MinimizeFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::minimizeFailed;
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const MinimizeFailed&, const MinimizeFailed&) = default;
    };
    struct FullScreenFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::fullScreenFailed;
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const FullScreenFailed&, const FullScreenFailed&) = default;
    };
    struct AppHideFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::appHideFailed;
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const AppHideFailed&, const AppHideFailed&) = default;
    };
    struct SpaceSwitchFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::spaceSwitchFailed;
        std::string spaceUUID;
        std::string displayName;
        friend bool operator==(const SpaceSwitchFailed&, const SpaceSwitchFailed&) = default;
    };
    struct LayoutFailed {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::layoutFailed;
        std::string spaceUUID;
        std::string displayName;
        friend bool operator==(const LayoutFailed&, const LayoutFailed&) = default;
    };
    struct RestoreInProgress {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        friend bool operator==(const RestoreInProgress&, const RestoreInProgress&) = default;
    };
    struct StoreUnavailable {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        friend bool operator==(const StoreUnavailable&, const StoreUnavailable&) = default;
    };
    struct MissingDesktopMappings {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        friend bool operator==(const MissingDesktopMappings&, const MissingDesktopMappings&) = default;
    };
    struct InvalidDesktopConfiguration {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        friend bool operator==(const InvalidDesktopConfiguration&, const InvalidDesktopConfiguration&) = default;
    };
    struct AccessibilityPermissionMissing {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        friend bool operator==(const AccessibilityPermissionMissing&, const AccessibilityPermissionMissing&) = default;
    };
    struct AutomationPermissionMissing {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        friend bool operator==(const AutomationPermissionMissing&, const AutomationPermissionMissing&) = default;
    };
    struct SeparateSpacesDisabled {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        friend bool operator==(const SeparateSpacesDisabled&, const SeparateSpacesDisabled&) = default;
    };
    struct MissionControlAlreadyActive {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::unexpectedFailure;
        friend bool operator==(const MissionControlAlreadyActive&, const MissionControlAlreadyActive&) = default;
    };
    // The window is there, but its application does not answer Accessibility (it hangs).
    struct ApplicationNotResponding {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::applicationNotResponding;
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const ApplicationNotResponding&, const ApplicationNotResponding&) = default;
    };
    // The saved window's application runs and gives it no new window: its template asked for one and none came
    // (`asked`), or it has no template that opens windows, so a reopen was all there was to try.
    struct WindowNotOpenable {
        static constexpr WorkspaceRestoreIssueCode issueCode = WorkspaceRestoreIssueCode::launchFailed;
        Foundation::UUID snapshotID;
        std::string appName;
        std::string windowTitle;
        bool asked = false;
        friend bool operator==(const WindowNotOpenable&, const WindowNotOpenable&) = default;
    };

    using Case = std::variant<ProfileNotFound, InvalidDesktopMapping, Cancelled, InvalidDesktopCount, DisplaySpacesUnavailable, DesktopCreationTimedOut, DesktopCreationScriptFailed, DisplayAutoRestoreConflict, UnexpectedFailure, InvalidSnapshotFrame, DuplicateLiveWindow, MissingWindowMapping, MappedWindowMismatch, WindowIDNotFound, LiveWindowNotRestorable, MissingBundleIdentifier, BundleWindowNotFound, AmbiguousBundleMatch, MissingTargetDisplay, MoveFailed, FrameFailed, LaunchFailed, LaunchTimeout, TargetSpaceNotFound, TargetScreenNotFound, TargetSpaceIndexNotFound, TargetSpaceIsNotDesktop, SpaceCreationFailed, SpaceRemovalFailed, DesktopTopologyChanged, MinimizeFailed, FullScreenFailed, AppHideFailed, SpaceSwitchFailed, LayoutFailed, RestoreInProgress, StoreUnavailable, MissingDesktopMappings, InvalidDesktopConfiguration, AccessibilityPermissionMissing, AutomationPermissionMissing, SeparateSpacesDisabled, MissionControlAlreadyActive, ApplicationNotResponding, WindowNotOpenable>;

    explicit WorkspaceRestoreError(Case value);

    const Case& value() const { return value_; }
    template <class T> const T* as() const { return std::get_if<T>(&value_); }

    // The text, built anew in the current locale (the base's `errorDescription` holds it as made).
    std::string description() const;
    // The display payload when it is not empty, else "Unknown display" (also for cases without one).
    std::string displayName() const;
    // The application payload when it is not empty, else "Unknown application" (also for cases without one).
    std::string applicationName() const;
    // The live window of the cases that act on one; none for the others (`duplicateLiveWindow` and
    // `windowIDNotFound` included).
    std::optional<CGWindowID> liveWindowID() const;
    WorkspaceRestoreIssueCode issueCode() const;

    // Any error as a restore error, with the names of the saved window and the display at hand written into the
    // cases that show them. Cancellation (a restore's own `cancelled` included) becomes `cancelled` with
    // `partialResult` when one is given.
    static WorkspaceRestoreError normalized(const std::exception& error,
                                            const std::optional<WorkspaceRestoreResult>& partialResult = std::nullopt,
                                            const std::optional<AXWindowSnapshot>& windowSnapshot = std::nullopt,
                                            const std::optional<WorkspaceDisplaySnapshot>& displaySnapshot = std::nullopt);
    // The same for a caught exception; one that is no `std::exception` counts as an unknown failure.
    static WorkspaceRestoreError normalized(const std::exception_ptr& error,
                                            const std::optional<WorkspaceRestoreResult>& partialResult = std::nullopt,
                                            const std::optional<AXWindowSnapshot>& windowSnapshot = std::nullopt,
                                            const std::optional<WorkspaceDisplaySnapshot>& displaySnapshot = std::nullopt);

    friend bool operator==(const WorkspaceRestoreError& a, const WorkspaceRestoreError& b) {
        return a.value_ == b.value_;
    }

private:
    Case value_;
};

} // namespace Workspace
