#include "Workspace/Restore/DesktopSpaceResolution.hpp"

#include "Workspace/Restore/WorkspaceRestoreError.hpp"

#include <exception>
#include <vector>

namespace Workspace {

namespace {

constexpr std::int64_t regularDesktopType = 0;

// Every display's desktops as the window server reports them now; empty when they cannot be read.
std::vector<WindowTools::DisplaySpaces> freshDisplaySpaces() {
    try {
        return WindowTools::managedDisplaySpaces();
    } catch (const std::exception&) {
        return {};
    }
}

const WindowTools::DisplaySpaces* entryFor(const std::vector<WindowTools::DisplaySpaces>& displays,
                                           const std::string& identifier) {
    for (const auto& entry : displays) {
        if (entry.displayIdentifier == identifier) {
            return &entry;
        }
    }
    return nullptr;
}

std::vector<WindowTools::DisplaySpace> regularDesktops(const WindowTools::DisplaySpaces& entry) {
    std::vector<WindowTools::DisplaySpace> desktops;
    for (const auto& space : entry.spaces) {
        if (space.type == regularDesktopType) {
            desktops.push_back(space);
        }
    }
    return desktops;
}

} // namespace

int desktopSpaceCount(const std::string& displayIdentifier) {
    auto displays = freshDisplaySpaces();
    const auto* entry = entryFor(displays, displayIdentifier);
    return entry ? static_cast<int>(regularDesktops(*entry).size()) : 0;
}

WorkspaceRestoreSpaceResolution resolveDesktopSpace(const WorkspaceDisplaySnapshot& display, std::int64_t index) {
    const auto& identifier = display.displayIdentifier;
    std::shared_ptr<NSScreen> screen;
    if (!identifier.empty()) {
        for (const auto& candidate : NSScreen::screens()) {
            if (WindowTools::displayIdentifier(*candidate) == identifier) {
                screen = candidate;
                break;
            }
        }
    }
    if (!screen) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::TargetScreenNotFound{identifier, display.displayName()});
    }
    auto displays = freshDisplaySpaces();
    const auto* entry = entryFor(displays, identifier);
    if (!entry) {
        throw WorkspaceRestoreError(WorkspaceRestoreError::DisplaySpacesUnavailable{identifier, display.displayName()});
    }
    auto desktops = regularDesktops(*entry);
    if (index < 0 || index >= static_cast<std::int64_t>(desktops.size())) {
        throw WorkspaceRestoreError(
            WorkspaceRestoreError::TargetSpaceIndexNotFound{identifier, index, display.displayName()});
    }
    const auto& space = desktops[static_cast<std::size_t>(index)];
    return WorkspaceRestoreSpaceResolution{screen, space, WorkspaceDisplaySnapshot::fromScreen(*screen), space.uuid(),
                                           WorkspaceRestoreSpaceResolutionSource::profileIndex};
}

} // namespace Workspace
