#pragma once

#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace Workspace {

// The error of restoring a workspace profile. So far it has the cases that checking a profile's desktop
// arrangement, resolving its desktops, checking its automatic restore and acting on live windows raise; each case
// carries what its text needs.
class WorkspaceRestoreError : public Foundation::Error {
public:
    struct InvalidDesktopMapping {
        Foundation::UUID bindingID;
        friend bool operator==(const InvalidDesktopMapping&, const InvalidDesktopMapping&) = default;
    };
    struct DisplaySpacesUnavailable {
        std::string subject;
        std::string displayName;
        friend bool operator==(const DisplaySpacesUnavailable&, const DisplaySpacesUnavailable&) = default;
    };
    struct TargetScreenNotFound {
        std::string displayIdentifier;
        std::string displayName;
        friend bool operator==(const TargetScreenNotFound&, const TargetScreenNotFound&) = default;
    };
    struct TargetSpaceIndexNotFound {
        std::string displayIdentifier;
        std::int64_t index = 0;
        std::string displayName;
        friend bool operator==(const TargetSpaceIndexNotFound&, const TargetSpaceIndexNotFound&) = default;
    };
    struct MissingDesktopMappings {
        friend bool operator==(const MissingDesktopMappings&, const MissingDesktopMappings&) = default;
    };
    struct InvalidDesktopConfiguration {
        friend bool operator==(const InvalidDesktopConfiguration&, const InvalidDesktopConfiguration&) = default;
    };
    struct DisplayAutoRestoreConflict {
        std::string displayIdentifier;
        std::string profileName;
        std::string displayName;
        friend bool operator==(const DisplayAutoRestoreConflict&, const DisplayAutoRestoreConflict&) = default;
    };

    // Acting on one live window.
    struct WindowIDNotFound {
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const WindowIDNotFound&, const WindowIDNotFound&) = default;
    };
    struct MissingTargetDisplay {
        std::string subject;
        std::string displayIdentifier;
        std::string displayName;
        friend bool operator==(const MissingTargetDisplay&, const MissingTargetDisplay&) = default;
    };
    struct MoveFailed {
        CGWindowID windowID = 0;
        // The target desktop's key; for logs and equality, not shown.
        std::string reason;
        std::string appName;
        friend bool operator==(const MoveFailed&, const MoveFailed&) = default;
    };
    struct FrameFailed {
        CGWindowID windowID = 0;
        std::string reason;
        std::string appName;
        friend bool operator==(const FrameFailed&, const FrameFailed&) = default;
    };
    struct MinimizeFailed {
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const MinimizeFailed&, const MinimizeFailed&) = default;
    };
    struct FullScreenFailed {
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const FullScreenFailed&, const FullScreenFailed&) = default;
    };
    struct AppHideFailed {
        CGWindowID windowID = 0;
        std::string appName;
        friend bool operator==(const AppHideFailed&, const AppHideFailed&) = default;
    };

    struct UnexpectedFailure {
        std::string reason;
        friend bool operator==(const UnexpectedFailure&, const UnexpectedFailure&) = default;
    };

    using Case = std::variant<InvalidDesktopMapping, DisplaySpacesUnavailable, TargetScreenNotFound,
                              TargetSpaceIndexNotFound, MissingDesktopMappings, InvalidDesktopConfiguration,
                              DisplayAutoRestoreConflict, WindowIDNotFound, MissingTargetDisplay, MoveFailed,
                              FrameFailed, MinimizeFailed, FullScreenFailed, AppHideFailed, UnexpectedFailure>;

    explicit WorkspaceRestoreError(Case value);

    const Case& value() const { return value_; }
    template <class T> const T* as() const { return std::get_if<T>(&value_); }

    // The display payload when it is not empty, else "Unknown display" (also for cases without one).
    std::string displayName() const;
    // The application payload when it is not empty, else "Unknown application" (also for cases without one).
    std::string applicationName() const;

    friend bool operator==(const WorkspaceRestoreError& a, const WorkspaceRestoreError& b) {
        return a.value_ == b.value_;
    }

private:
    static std::string describe(const Case& value);
    Case value_;
};

} // namespace Workspace
