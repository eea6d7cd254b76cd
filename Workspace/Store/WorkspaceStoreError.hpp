#pragma once

#include "Platform/Foundation/Errors/Error.hpp"

#include <string>

namespace Workspace {

// The store's one error: a profile would restore automatically on a display another profile already uses. Its text
// is the restore error's text for the same values, so both read alike.
class WorkspaceStoreError : public Foundation::Error {
public:
    struct DisplayAutoRestoreConflict {
        std::string displayIdentifier;
        std::string profileName;
        std::string displayName;
    };

    explicit WorkspaceStoreError(DisplayAutoRestoreConflict conflict);

    const DisplayAutoRestoreConflict& displayAutoRestoreConflict() const { return conflict_; }

    // One kind of failure: any two compare equal.
    friend bool operator==(const WorkspaceStoreError&, const WorkspaceStoreError&) { return true; }

private:
    DisplayAutoRestoreConflict conflict_;
};

} // namespace Workspace
