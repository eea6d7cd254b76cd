#include "Workspace/Stage/WorkspaceStageFolders.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace Workspace {

namespace {

std::optional<WorkspaceStageFolder> stageFolderForDesktop(const WorkspaceProfile& profile, const TargetDisplay& display,
                                                          const TargetDesktop& desktop,
                                                          const std::map<Foundation::UUID, std::int64_t>& regularIndex) {
    const WorkspaceBinding* layout = nullptr;
    const auto relationship =
        std::find_if(profile.bindingRelationships.begin(), profile.bindingRelationships.end(),
                     [&](const BindingRelationship& entry) { return entry.desktopID == desktop.id; });
    if (relationship != profile.bindingRelationships.end()) {
        const auto found = std::find_if(profile.bindings.begin(), profile.bindings.end(),
                                        [&](const WorkspaceBinding& binding) { return binding.id == relationship->bindingID; });
        if (found != profile.bindings.end()) {
            layout = &*found;
        }
    }
    const bool hasWindows = layout != nullptr && !layout->windows.empty();
    if ((desktop.isFullScreen || profile.restoreMode != WorkspaceRestoreMode::full) && !hasWindows) {
        return std::nullopt;
    }
    const auto index = regularIndex.find(desktop.id);
    WorkspaceStageFolder folder;
    folder.id = desktop.id;
    folder.display = display.display;
    folder.desktopIndex = index == regularIndex.end() ? 0 : index->second;
    if (layout != nullptr) {
        folder.binding = *layout;
    }
    folder.isFullScreen = desktop.isFullScreen;
    return folder;
}

} // namespace

std::vector<WorkspaceStageFolder> stageFolders(const WorkspaceProfile& profile) {
    std::vector<WorkspaceStageFolder> folders;
    for (const auto& display : profile.displays) {
        std::map<Foundation::UUID, std::int64_t> regularIndex;
        std::int64_t position = 0;
        for (const auto& desktop : display.regularDesktops()) {
            regularIndex.emplace(desktop.id, position++);
        }
        for (const auto& desktop : display.desktops) {
            if (auto folder = stageFolderForDesktop(profile, display, desktop, regularIndex)) {
                folders.push_back(std::move(*folder));
            }
        }
    }
    return folders;
}

std::string stageFolderDesktopLabel(const WorkspaceStageFolder& folder) {
    if (folder.isFullScreen) {
        return WorkspaceResourceBundle::localizedString("Full Screen");
    }
    return WorkspaceResourceBundle::localizedFormat("Desktop %lld", {static_cast<long long>(folder.desktopIndex + 1)});
}

std::vector<AXWindowSnapshot> stageFolderIconWindows(const std::vector<AXWindowSnapshot>& windows) {
    constexpr std::size_t iconLimit = 4;
    if (windows.size() <= iconLimit) {
        return windows;
    }
    // Each application's windows, the applications in order of first appearance.
    std::vector<std::string> keys;
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t index = 0; index < windows.size(); ++index) {
        auto key = windows[index].bundleIdentifier();
        auto [slot, inserted] = groups.try_emplace(key);
        if (inserted) {
            keys.push_back(key);
        }
        slot->second.push_back(index);
    }
    std::vector<AXWindowSnapshot> icons;
    for (const auto& key : keys) {
        if (icons.size() == iconLimit) {
            return icons;
        }
        icons.push_back(windows[groups[key].front()]);
    }
    // A stable sort keeps equal-sized groups in order of first appearance.
    std::stable_sort(keys.begin(), keys.end(),
                     [&](const std::string& lhs, const std::string& rhs) { return groups[lhs].size() > groups[rhs].size(); });
    for (const auto& key : keys) {
        const auto& group = groups[key];
        for (std::size_t member = 1; member < group.size() && icons.size() < iconLimit; ++member) {
            icons.push_back(windows[group[member]]);
        }
    }
    return icons;
}

WorkspaceStageFolderIconLayout stageFolderIconLayout(std::size_t iconCount, double folderSize, double folderPadding,
                                                     double iconSpacing, double displayScale) {
    WorkspaceStageFolderIconLayout layout;
    const double scale = displayScale > 0 && std::isfinite(displayScale) ? displayScale : 1;
    const double inner = std::max(folderSize - 2 * folderPadding, 0.0);
    layout.innerSide = std::isfinite(inner) ? inner : 0;
    if (iconCount <= 1) {
        layout.iconSide = std::floor(0.8 * layout.innerSide * scale) / scale;
        layout.rows.push_back(iconCount == 1 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
        return layout;
    }
    layout.iconSide = std::floor(std::max(layout.innerSide - iconSpacing, 0.0) * 0.5 * scale) / scale;
    layout.rows.push_back({0, 1});
    if (iconCount > 2) {
        std::vector<std::size_t> second;
        for (std::size_t index = 2; index < std::min<std::size_t>(iconCount, 4); ++index) {
            second.push_back(index);
        }
        layout.rows.push_back(std::move(second));
    }
    return layout;
}

} // namespace Workspace
