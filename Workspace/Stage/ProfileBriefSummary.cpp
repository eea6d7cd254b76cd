#include "Workspace/Stage/ProfileBriefSummary.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

namespace Workspace {

ProfileBriefSummary ProfileBriefSummary::of(const WorkspaceProfile& profile) {
    ProfileBriefSummary summary;
    summary.symbolName = profile.sfsymbol.value_or("plus.circle.dashed");
    if (profile.symbolColor) {
        summary.tintColor = *profile.symbolColor;
    } else if (auto fallback = profile.defaultSymbolColor()) {
        summary.tintColor = *fallback;
    }
    for (const auto& binding : profile.bindings) {
        if (!binding.windows.empty() && profile.targetDesktop(binding.id)) {
            summary.windowCount += static_cast<std::int64_t>(binding.windows.size());
        }
    }
    // Counts below two read in the singular, zero included.
    const auto word = WorkspaceResourceBundle::localizedString(summary.windowCount < 2 ? "window" : "windows");
    summary.windowCountText =
        WorkspaceResourceBundle::localizedFormat("%lld %@", {static_cast<long long>(summary.windowCount), word});
    if (profile.shortcut) {
        summary.shortcutText = profile.shortcut->description();
    }
    summary.showsFullModeMark = profile.restoreMode == WorkspaceRestoreMode::full;
    return summary;
}

} // namespace Workspace
