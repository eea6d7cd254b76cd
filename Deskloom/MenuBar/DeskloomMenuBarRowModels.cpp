/*
 * Turns the workspace store and the preferences into plain values for the panel to draw.
 * DeskloomMenuBarViewModel::make reads the restore state once and passes it to each row's make
 * function, so all rows agree on whether a restore is running. The list height is then computed
 * from the number of profile rows built.
 */
#include "Deskloom/MenuBar/DeskloomMenuBarRowModels.hpp"

#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Restore/WorkspaceRestorer.hpp"
#include "Workspace/Stash/StashTimeFormatter.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>

namespace Deskloom {

// Three rows give 3 * 42 = 126 and ten give exactly the cap of 420; twelve would need 504 and are
// held at 420. No rows give 80, not zero, leaving room for the empty state.
double DeskloomMenuBarListMetrics::listHeight(std::size_t rows) {
    if (rows == 0) {
        return emptyStateHeight;
    }
    return std::min(static_cast<double>(rows) * profileRowHeight, maxListHeight);
}

DeskloomMenuBarProfileRowModel
DeskloomMenuBarProfileRowModel::make(const Workspace::WorkspaceProfile& profile, bool anyRestoreRunning,
                                     const std::optional<Foundation::UUID>& restoringProfileID) {
    DeskloomMenuBarProfileRowModel model;
    model.id = profile.id;
    model.title = profile.name.empty() ? Foundation::localizedString("Untitled Workspace") : profile.name;
    model.symbolName = profile.sfsymbol.value_or("plus.circle.dashed");
    model.showsFullRestoreMark = profile.restoreMode == Workspace::WorkspaceRestoreMode::full;
    if (profile.shortcut) {
        model.badgeText = profile.shortcut->description();
    }
    model.tileColor = profile.symbolColor ? profile.symbolColor : profile.defaultSymbolColor();
    // Both conditions are needed: a leftover identifier marks nothing once no restore runs, and an
    // empty optional never equals a profile's identifier.
    model.isRestoring = anyRestoreRunning && restoringProfileID == profile.id;
    // One running restore disables every profile row, not just the one being restored.
    model.isEnabled = !anyRestoreRunning;
    return model;
}

DeskloomMenuBarStashRowModel DeskloomMenuBarStashRowModel::make(const Workspace::StashedWorkspace& stash,
                                                                Foundation::Date now, bool anyRestoreRunning) {
    DeskloomMenuBarStashRowModel model;
    model.detail = stash.noteFirstLine().value_or(stash.summaryText());
    model.age = Workspace::StashTimeFormatter::relativeDescription(stash.stashedAt, now);
    // No identifier is compared here, so the stash row shows as restoring during any restore,
    // including a profile's.
    model.isRestoring = anyRestoreRunning;
    model.isEnabled = !anyRestoreRunning;
    return model;
}

std::optional<std::string> DeskloomMenuBarViewModel::stashShortcutTextFor(const DeskloomPreference& preference) {
    if (!preference.stash.stashShortcut) {
        return std::nullopt;
    }
    return preference.stash.stashShortcut->description();
}

DeskloomMenuBarViewModel DeskloomMenuBarViewModel::make(Workspace::WorkspaceStore& store,
                                                        const DeskloomPreference& preference, Foundation::Date now) {
    DeskloomMenuBarViewModel model;
    bool restoring = false;
    std::optional<Foundation::UUID> restoringProfileID;
    // Without a restorer, both values keep their defaults and all rows stay enabled.
    if (auto restorer = store.restorer()) {
        restoring = restorer->isRestoring();
        if (const auto& current = restorer->currentRestore()) {
            restoringProfileID = current->profile.id;
        }
    }
    for (const auto& profile : store.profiles()) {
        model.profiles.push_back(DeskloomMenuBarProfileRowModel::make(profile, restoring, restoringProfileID));
    }
    if (auto stash = store.stashedWorkspace()) {
        model.stash = DeskloomMenuBarStashRowModel::make(*stash, now, restoring);
    }
    model.stashShortcutText = stashShortcutTextFor(preference);
    // Counts the profile rows only; the stash row does not add to the list's height.
    model.listHeight = DeskloomMenuBarListMetrics::listHeight(model.profiles.size());
    return model;
}

} // namespace Deskloom
