#pragma once

#include "Platform/Foundation/Errors/Error.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace Workspace {

// The error of restoring a workspace profile. So far it has the cases that checking a profile's desktop
// arrangement, resolving its desktops and checking its automatic restore raise; each case carries what its text
// needs.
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

    using Case = std::variant<InvalidDesktopMapping, DisplaySpacesUnavailable, TargetScreenNotFound,
                              TargetSpaceIndexNotFound, MissingDesktopMappings, InvalidDesktopConfiguration,
                              DisplayAutoRestoreConflict>;

    explicit WorkspaceRestoreError(Case value);

    const Case& value() const { return value_; }
    template <class T> const T* as() const { return std::get_if<T>(&value_); }

    // The display payload when it is not empty, else "Unknown display" (also for cases without one).
    std::string displayName() const;

    friend bool operator==(const WorkspaceRestoreError& a, const WorkspaceRestoreError& b) {
        return a.value_ == b.value_;
    }

private:
    static std::string describe(const Case& value);
    Case value_;
};

} // namespace Workspace
