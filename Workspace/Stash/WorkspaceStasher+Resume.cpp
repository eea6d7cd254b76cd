/*
 * Brings the stashed workspace back and decides afterwards whether the stash may be cleared. A
 * resume checks the stash's displays against the online ones, folds the offline ones into a main
 * display if needed, runs the restore, passes the resumed windows on to other profiles, and only
 * then deals with clearing, warnings and the note. profileWindowsOf gathers the kind of links that
 * handResumedWindowsToProfiles later reads from a stash. The other helpers work only on their
 * arguments.
 */
#include "CoreSupport/Logging/Logger.hpp"
#include "Workspace/Controller/WorkspaceAlerts.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Restore/WorkspaceRestoreError.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Stash/WorkspaceStashError.hpp"
#include "Workspace/Stash/WorkspaceStasher.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

Task<WorkspaceRestoreResult> WorkspaceStasher::resumeStash(OfflineMergeConfirmation confirmOfflineMerge) {
    // Keeps this object alive while the coroutine is suspended. It must already be owned by a
    // shared_ptr, or this call throws.
    auto self = shared_from_this();
    // The strong reference is held to the end, because the store is used again after the restore
    // has been awaited.
    auto store = store_.lock();
    if (!store) {
        throw WorkspaceStashError(WorkspaceStashError::Case::storeUnavailable);
    }
    auto stash = store->stashedWorkspace();
    if (!stash) {
        throw WorkspaceStashError(WorkspaceStashError::Case::noStashedWorkspace);
    }
    auto onlineDisplays = configuration_.runtime->currentDisplays();
    // One reading of the settings for the whole resume.
    auto settings = provider()->stashConfiguration();

    // A working copy: a merge may replace it, while the stash's own profile stays as recorded.
    auto profile = stash->profile;
    auto offline = offlineDisplays(profile, onlineDisplays);
    if (!offline.empty()) {
        // With the setting on, offline displays are merged without asking. With it off, the merge
        // is not refused but needs consent.
        if (!settings.mergeOfflineDisplaysToMain) {
            std::vector<std::string> names;
            for (const auto& display : offline) {
                auto name = display.display.resolvedName();
                names.push_back(name && !name->empty() ? *name
                                                       : WorkspaceResourceBundle::localizedString("Unknown display"));
            }
            // A confirmation passed by the caller takes the place of the built-in one. The names
            // are declared outside the await, so they live until the answer arrives.
            auto asking = confirmOfflineMerge ? confirmOfflineMerge(names) : confirmMergeOfflineDisplays(names);
            // Declining ends the resume before the restore starts, with the stash still in the
            // store.
            if (!co_await std::move(asking)) {
                throw WorkspaceStashError(WorkspaceStashError::Case::cancelled);
            }
        }
        auto merged = mergeOfflineDisplays(*stash, onlineDisplays, configuration_.preferredPrimaryDisplayIdentifier());
        if (!merged) {
            throw WorkspaceStashError(WorkspaceStashError::Case::noOnlineDisplay);
        }
        profile = std::move(*merged);
    }

    // The profile itself is passed along with its id, since a merged one exists only in this call.
    // A merge keeps the id, so it matches the stash's either way.
    auto restoring = configuration_.restoreProfile(store->restorer(), profile.id, profile,
                                                   WorkspaceRestorePolicy::completeWorkspace);
    // An exception from here skips everything below, so the stash is not cleared.
    auto result = co_await std::move(restoring);
    // Runs whatever the result's status, because windows that did come back are worth handing on
    // even after a partial restore.
    handResumedWindowsToProfiles(*store, *stash, profile.id, result);

    using Status = WorkspaceRestoreResultStatus;
    // A display that was absent or given up leaves its windows only in the stash, although an absent one is no
    // failure of the restore.
    auto leftOut = displaysLeftInStash(result, profile);
    if (result.status == Status::completed && result.errorIssues().empty() && result.warningIssues().empty() &&
        leftOut.empty() && settings.clearAfterRestore) {
        try {
            store->clearStash();
        } catch (const std::exception& error) {
            // The store keeps the stash in memory as on disk; the restore itself went well.
            Logger::warning("Stash could not be cleared after resuming", error.what());
        }
    }
    if (!leftOut.empty()) {
        std::string names;
        for (const auto& name : leftOut) {
            names += (names.empty() ? "" : ", ") + name;
        }
        Logger::warning("Stash kept after resuming: windows of displays were not restored", "displays:", names);
        informStashKeptForDisplays(leftOut);
    }
    auto note = stash->trimmedNote();
    // A partial restore shows the note too; with any other status the note is not shown.
    if (!note.empty() && (result.status == Status::completed || result.status == Status::partiallyCompleted)) {
        configuration_.onShowReturnNote(note, stash->stashedAt, returnNoteDisplayIdentifier(result, profile));
    }
    co_return result;
}

// Gives other profiles the live windows that the resume brought back. It first maps each restored
// recording to its live window, then translates the stash's links into a map per profile, and last
// fills gaps in each profile's registry entries from those two.
void WorkspaceStasher::handResumedWindowsToProfiles(WorkspaceStore& store, const StashedWorkspace& stash,
                                                    const Foundation::UUID& resumedProfileID,
                                                    const WorkspaceRestoreResult& result) {
    std::map<Foundation::UUID, CGWindowID> resumed;
    for (const auto& plan : result.plans) {
        // If two plans name the same recording, emplace keeps the first.
        resumed.emplace(plan.snapshotUUID, plan.liveWindowID);
    }
    if (resumed.empty()) {
        return;
    }
    // The recorded windows the stash noted against a resumed window, by profile.
    std::map<Foundation::UUID, std::map<Foundation::UUID, CGWindowID>> noted;
    for (const auto& [stashedUUID, recorded] : stash.profileWindows) {
        auto found = resumed.find(stashedUUID);
        if (found == resumed.end()) {
            continue;
        }
        for (const auto& window : recorded) {
            // If stashed window S came back as window 42 and is linked to recording R of profile
            // P, noted[P][R] becomes 42.
            noted[window.profileID].emplace(window.snapshotUUID, found->second);
        }
    }
    // One lock spans the whole loop, so a profile's entries cannot change between being read and
    // being replaced.
    store.windowIDRegistry()->withLock([&](WorkspaceWindowIDRegistry::Locked& registry) {
        for (const auto& profile : store.profiles()) {
            if (profile.id == resumedProfileID) {
                continue;
            }
            auto mappings = registry.windowIDs(profile.id);
            const auto notedForProfile = noted.find(profile.id);
            // The recording's own identity is tried first and the stash's links second, so a
            // direct match wins over a link.
            auto handed = [&](const Foundation::UUID& uuid) -> std::optional<CGWindowID> {
                if (auto found = resumed.find(uuid); found != resumed.end()) {
                    return found->second;
                }
                if (notedForProfile != noted.end()) {
                    if (auto found = notedForProfile->second.find(uuid); found != notedForProfile->second.end()) {
                        return found->second;
                    }
                }
                return std::nullopt;
            };
            bool added = false;
            for (const auto& binding : profile.bindings) {
                for (const auto& window : binding.windows) {
                    // A recording that already has an entry keeps it, even if the resume would
                    // offer another window.
                    if (mappings.contains(window.uuid)) {
                        continue;
                    }
                    if (auto windowID = handed(window.uuid)) {
                        mappings.emplace(window.uuid, *windowID);
                        added = true;
                    }
                }
            }
            // Unchanged entries keep their ownership and claims; only the added ones are new.
            if (added) {
                registry.replaceWindowIDs(profile.id, mappings);
            }
        }
    });
}

// Turns the stashed windows' numbers into a lookup and scans the registry's assignments for other
// recordings with the same number. If stashed window S has number 42 and recording R of profile P
// is assigned 42, S gets the link {P, R}.
std::map<Foundation::UUID, std::vector<StashedProfileWindow>>
WorkspaceStasher::profileWindowsOf(WorkspaceWindowIDRegistry& registry,
                                   const std::map<Foundation::UUID, CGWindowID>& stashedWindowIDs,
                                   const std::vector<AXLiveWindowSnapshot>& liveWindows) {
    std::map<CGWindowID, Foundation::UUID> stashedByWindowID;
    for (const auto& [uuid, windowID] : stashedWindowIDs) {
        stashedByWindowID.emplace(windowID, uuid);
    }
    std::map<CGWindowID, WorkspaceWindowIDRegistry::WindowIdentity> liveIdentities;
    for (const auto& live : liveWindows) {
        // Identities are needed only for windows in the stash, so other live windows are passed
        // over.
        if (stashedByWindowID.contains(live.windowID)) {
            liveIdentities.emplace(live.windowID, WorkspaceWindowIDRegistry::identityOf(live));
        }
    }
    std::map<Foundation::UUID, std::vector<StashedProfileWindow>> links;
    registry.withLock([&](WorkspaceWindowIDRegistry::Locked& locked) {
        const auto& state = locked.state();
        for (const auto& [assignment, windowID] : state.windowIDByAssignment) {
            auto stashed = stashedByWindowID.find(windowID);
            // A recorded window under the stashed window's own identity is handed back by that identity.
            if (stashed == stashedByWindowID.end() || assignment.snapshotUUID == stashed->second) {
                continue;
            }
            // A mapping made for an earlier window under the same number is none of this one's.
            auto seen = state.identities.find(windowID);
            auto live = liveIdentities.find(windowID);
            // With no identity in the registry the link is accepted unchecked. With one, the
            // window must be among the live windows and have the same identity, or the link is
            // skipped.
            if (seen != state.identities.end() && (live == liveIdentities.end() || seen->second != live->second)) {
                continue;
            }
            links[stashed->second].push_back({assignment.profileID, assignment.snapshotUUID});
        }
    });
    // In one order whatever the registry's, so the same stash is written the same way.
    for (auto& [uuid, recorded] : links) {
        // The defaulted comparison sorts by profile first and recorded window second.
        std::sort(recorded.begin(), recorded.end());
    }
    return links;
}

// Collects the names of displays whose windows did not come back. Callers also use the list being
// empty as the sign that nothing was left behind.
std::vector<std::string> WorkspaceStasher::displaysLeftInStash(const WorkspaceRestoreResult& result,
                                                               const WorkspaceProfile& profile) {
    auto leavesDisplayOut = [](const WorkspaceRestoreIssue& issue) {
        using Code = WorkspaceRestoreIssueCode;
        // Only an issue about a display as a whole qualifies: one naming a recorded window
        // concerns that window alone, and one without a display identifier cannot be placed.
        return !issue.snapshotUUID && issue.displayIdentifier &&
               (issue.outcome == WorkspaceRestoreIssueOutcome::blocked || issue.code == Code::targetScreenNotFound ||
                issue.code == Code::displaySpacesUnavailable || issue.code == Code::missingTargetDisplay);
    };
    // A layout without windows leaves nothing behind, so its issues must not keep the stash.
    std::set<Foundation::UUID> layoutsWithWindows;
    for (const auto& layout : profile.bindings) {
        if (!layout.windows.empty()) {
            layoutsWithWindows.insert(layout.id);
        }
    }
    std::vector<std::string> names;
    for (const auto& binding : result.bindings) {
        if (!layoutsWithWindows.contains(binding.bindingID)) {
            continue;
        }
        for (const auto& issue : binding.issues) {
            if (!leavesDisplayOut(issue)) {
                continue;
            }
            auto name = issue.displayName && !issue.displayName->empty()
                            ? *issue.displayName
                            : WorkspaceResourceBundle::localizedString("Unknown display");
            // A linear search keeps the names in the order found. Displays sharing a name, or both
            // unnamed, merge into one entry, which cannot make the list empty.
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(std::move(name));
            }
        }
    }
    return names;
}

// Lists the displays the profile requires that are not connected, in the profile's order. With
// displays A, B and C, of which A and B are required and only A is online, the result is B.
std::vector<TargetDisplay> WorkspaceStasher::offlineDisplays(const WorkspaceProfile& profile,
                                                             const std::vector<WorkspaceDisplaySnapshot>& onlineDisplays) {
    std::set<std::string> online;
    for (const auto& display : onlineDisplays) {
        online.insert(display.displayIdentifier);
    }
    auto required = profile.requiredDisplayIdentifiers();
    std::vector<TargetDisplay> offline;
    for (const auto& display : profile.displays) {
        const auto& identifier = display.display.displayIdentifier;
        if (required.contains(identifier) && !online.contains(identifier)) {
            offline.push_back(display);
        }
    }
    return offline;
}

// Builds a copy of the stashed profile in which the desktops of offline displays sit on one online
// display. Gives nothing only when no display is online.
std::optional<WorkspaceProfile>
WorkspaceStasher::mergeOfflineDisplays(const StashedWorkspace& stash,
                                       const std::vector<WorkspaceDisplaySnapshot>& onlineDisplays,
                                       const std::optional<std::string>& primaryDisplayIdentifier) {
    if (onlineDisplays.empty()) {
        return std::nullopt;
    }
    // The first online display is the fallback, used when no primary is named or the named one is
    // not connected.
    auto main = onlineDisplays.front();
    if (primaryDisplayIdentifier) {
        auto preferred = std::find_if(onlineDisplays.begin(), onlineDisplays.end(), [&](const auto& display) {
            return display.displayIdentifier == *primaryDisplayIdentifier;
        });
        if (preferred != onlineDisplays.end()) {
            main = *preferred;
        }
    }
    std::set<std::string> online;
    for (const auto& display : onlineDisplays) {
        online.insert(display.displayIdentifier);
    }

    WorkspaceProfile profile = stash.profile;
    std::map<Foundation::UUID, const WorkspaceBinding*> bindingsByID;
    for (const auto& binding : stash.profile.bindings) {
        // The pointers lead into the stash's profile, not the copy being changed. For a repeated
        // id the first entry stays, matching the first-match search in desktopCount.
        bindingsByID.try_emplace(binding.id, &binding);
    }
    std::map<Foundation::UUID, Foundation::UUID> bindingByDesktop;
    for (const auto& relationship : stash.profile.bindingRelationships) {
        bindingByDesktop.try_emplace(relationship.desktopID, relationship.bindingID);
    }
    auto hasWindows = [&](const TargetDesktop& desktop) {
        auto relationship = bindingByDesktop.find(desktop.id);
        if (relationship == bindingByDesktop.end()) {
            return false;
        }
        auto binding = bindingsByID.find(relationship->second);
        return binding != bindingsByID.end() && !binding->second->windows.empty();
    };

    bool full = profile.restoreMode == WorkspaceRestoreMode::full;
    std::vector<TargetDisplay> kept;
    std::vector<TargetDesktop> movedRegular;
    std::vector<TargetDesktop> movedFullScreen;
    std::set<Foundation::UUID> dropped;
    for (const auto& display : stash.profile.displays) {
        // Being offline is the only test here: an offline display is taken apart even if
        // offlineDisplays would pass it over as not required.
        if (online.contains(display.display.displayIdentifier)) {
            kept.push_back(display);
            continue;
        }
        for (const auto& desktop : display.desktops) {
            // The same rule as in desktopCount: in full mode an empty ordinary desktop moves but
            // an empty full-screen one is dropped; in other modes only desktops with windows move.
            if ((!desktop.isFullScreen && full) || hasWindows(desktop)) {
                TargetDesktop moved = desktop;
                // Only the display changes. The desktop keeps its id, so its relationship to a
                // layout still holds.
                moved.display = main;
                (desktop.isFullScreen ? movedFullScreen : movedRegular).push_back(std::move(moved));
            } else {
                dropped.insert(desktop.id);
            }
        }
    }
    if (!movedRegular.empty() || !movedFullScreen.empty()) {
        auto onMain = std::find_if(kept.begin(), kept.end(), [&](const TargetDisplay& display) {
            return display.display.displayIdentifier == main.displayIdentifier;
        });
        if (onMain != kept.end()) {
            // Moved ordinary desktops after the display's own, before any full-screen one.
            auto desktops = onMain->regularDesktops();
            // With own desktops R1 and F1 and moved ones R2 and F2, where F marks full screen, the
            // order becomes R1, R2, F1, F2.
            desktops.insert(desktops.end(), movedRegular.begin(), movedRegular.end());
            auto ownFullScreen = onMain->fullScreenDesktops();
            desktops.insert(desktops.end(), ownFullScreen.begin(), ownFullScreen.end());
            desktops.insert(desktops.end(), movedFullScreen.begin(), movedFullScreen.end());
            onMain->desktops = std::move(desktops);
        } else {
            // The main display has no entry in the profile yet, so one is made from the moved
            // desktops and placed first.
            TargetDisplay added{main, std::move(movedRegular)};
            added.desktops.insert(added.desktops.end(), movedFullScreen.begin(), movedFullScreen.end());
            kept.insert(kept.begin(), std::move(added));
        }
    }
    profile.displays = std::move(kept);
    if (!dropped.empty()) {
        // Removes the links of dropped desktops, which would otherwise name desktops no longer in
        // the profile. The layouts themselves stay.
        std::erase_if(profile.bindingRelationships,
                      [&](const BindingRelationship& relationship) { return dropped.contains(relationship.desktopID); });
    }
    return profile;
}

// Picks the display for the note in three steps: where the focused window was planned to go, then
// the display of the restore's target space, then the first display in the result. A step that
// finds no match falls through to the next.
std::optional<std::string> WorkspaceStasher::returnNoteDisplayIdentifier(const WorkspaceRestoreResult& result,
                                                                         const WorkspaceProfile& profile) {
    if (profile.focusWindowID) {
        auto plan = std::find_if(result.plans.begin(), result.plans.end(), [&](const WorkspaceRestorePlan& candidate) {
            return candidate.snapshotUUID == *profile.focusWindowID;
        });
        if (plan != result.plans.end()) {
            return plan->targetDisplayIdentifier;
        }
    }
    if (result.targetSpaceUUID) {
        auto desktop = std::find_if(result.desktops.begin(), result.desktops.end(),
                                    [&](const WorkspaceRestoreDesktopResult& candidate) {
                                        return candidate.targetSpaceUUID == result.targetSpaceUUID;
                                    });
        if (desktop != result.desktops.end()) {
            return desktop->displayIdentifier;
        }
    }
    // An empty list has no front element, so the caller gets no display and must cope with that.
    if (result.displays.empty()) {
        return std::nullopt;
    }
    return result.displays.front().displayIdentifier;
}

} // namespace Workspace
