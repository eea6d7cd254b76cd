/*
 * Checks a profile's displays, desktops, layouts and relationships, and throws
 * WorkspaceRestoreError at the first broken rule without changing the profile. The first two loops
 * refuse repeated ids and collect them in sets. The last loop looks relationships up in those
 * sets, so it has to run after them.
 */
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

namespace Workspace {

namespace {

template <class T> bool insertsUniquely(std::set<T>& seen, const T& value) { return seen.insert(value).second; }

[[noreturn]] void invalidConfiguration() {
    throw WorkspaceRestoreError(WorkspaceRestoreError::InvalidDesktopConfiguration{});
}

} // namespace

void WorkspaceProfile::validateDesktopConfiguration() const {
    // A full restore with at least one display may go without relationships; in another mode, or
    // with no displays, an empty list throws.
    if (bindingRelationships.empty() && !(restoreMode == WorkspaceRestoreMode::full && !displays.empty())) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::MissingDesktopMappings{});
    }

    std::set<std::string> displayIdentifiers;
    std::set<Foundation::UUID> desktopIDs;
    for (const auto& display : displays) {
        const auto& identifier = display.display.displayIdentifier;
        if (identifier.empty() || !insertsUniquely(displayIdentifiers, identifier)) {
            invalidConfiguration();
        }
        for (const auto& desktop : display.desktops) {
            if (!insertsUniquely(desktopIDs, desktop.id)) {
                invalidConfiguration();
            }
        }
    }
    std::set<Foundation::UUID> layoutIDs;
    // Shared by all layouts, so a window's uuid may occur once in the whole profile.
    std::set<Foundation::UUID> windowIDs;
    for (const auto& layout : bindings) {
        if (!insertsUniquely(layoutIDs, layout.id)) {
            invalidConfiguration();
        }
        for (const auto& window : layout.windows) {
            if (!insertsUniquely(windowIDs, window.uuid)) {
                invalidConfiguration();
            }
        }
    }

    for (const auto& display : displays) {
        if (display.desktops.empty()) {
            invalidConfiguration();
        }
        for (const auto& desktop : display.desktops) {
            if (desktop.display.displayIdentifier != display.display.displayIdentifier) {
                invalidConfiguration();
            }
        }
    }

    std::set<Foundation::UUID> mappedLayouts;
    std::set<Foundation::UUID> mappedDesktops;
    for (const auto& relationship : bindingRelationships) {
        bool known = layoutIDs.contains(relationship.bindingID) && desktopIDs.contains(relationship.desktopID);
        // The mapping must be one to one. With A on 1 and B on 1, the second pair has known ids,
        // but desktop 1 is already in mappedDesktops, so the error names B.
        bool first = mappedLayouts.insert(relationship.bindingID).second;
        first = mappedDesktops.insert(relationship.desktopID).second && first;
        if (!known || !first) {
            throw WorkspaceRestoreError(WorkspaceRestoreError::InvalidDesktopMapping{relationship.bindingID});
        }
    }
}

} // namespace Workspace
