/*
 * Records Spaces anew under the identifier of a stored profile and carries settings from the saved
 * windows over to their successors. `update` picks the shown Spaces that have visible windows and
 * allows one run per profile at a time; `recordUpdate` polls, records, matches each saved window
 * to at most one new window and saves. The copy of the profile read before recording is both the
 * source of those settings and the measure of whether the stored one has changed meanwhile.
 * Nothing is saved while a conflict between open arguments is undecided.
 */
#include "CoreSupport/Logging/Logger.hpp"
#include "Workspace/Controller/WorkspaceAlerts.hpp"
#include "Workspace/Recorder/WindowLocation.hpp"
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

namespace {

// Returns a copy, so callers can keep it across suspensions while the store's list changes, and
// compare it with a later reading.
std::optional<WorkspaceProfile> storedProfile(const std::weak_ptr<WorkspaceStore>& weakStore,
                                              const Foundation::UUID& profileID) {
    auto store = weakStore.lock();
    if (!store) {
        return std::nullopt;
    }
    const auto& profiles = store->profiles();
    auto found = std::find_if(profiles.begin(), profiles.end(),
                              [&](const WorkspaceProfile& profile) { return profile.id == profileID; });
    return found == profiles.end() ? std::nullopt : std::optional(*found);
}

// The recorded windows by snapshot identifier, for successors not yet taken.
std::map<Foundation::UUID, WindowLocation> windowLocations(const WorkspaceProfile& profile) {
    // Positions remain valid while successors are sought, because that loop changes windows in
    // place and neither adds nor removes them.
    std::map<Foundation::UUID, WindowLocation> locations;
    for (std::size_t binding = 0; binding < profile.bindings.size(); ++binding) {
        const auto& windows = profile.bindings[binding].windows;
        for (std::size_t window = 0; window < windows.size(); ++window) {
            locations.try_emplace(windows[window].uuid, WindowLocation{binding, window});
        }
    }
    return locations;
}

// The one recorded window, not yet taken, that shows the same resource; none when several do.
std::optional<Foundation::UUID> successorByResource(const WorkspaceOpenArgsResourceIdentity& resource,
                                                    const WorkspaceProfile& recorded,
                                                    const std::set<Foundation::UUID>& taken) {
    std::optional<Foundation::UUID> successor;
    for (const auto& binding : recorded.bindings) {
        for (const auto& window : binding.windows) {
            // A window without an identity compares unequal to any resource and is skipped here
            // too.
            if (taken.contains(window.uuid) || window.openArgsResourceIdentity() != resource) {
                continue;
            }
            // With two open candidates for one file the choice would be arbitrary, so neither is
            // taken. Once one of them has been taken by another saved window, the remaining one
            // can match.
            if (successor) {
                return std::nullopt;
            }
            successor = window.uuid;
        }
    }
    return successor;
}

} // namespace

// `openArgsConflictResolution` decides what happens where saved and newly recorded arguments
// differ: true keeps the saved ones, false keeps the new ones, and empty counts the conflicts and
// saves nothing.
Task<WorkspaceRecordUpdateResult>
WorkspaceRecorder::recordUpdate(std::vector<std::string> spaceUUIDs, std::string name,
                                std::optional<std::string> sfsymbol, std::optional<SwiftUI::Color> symbolColor,
                                Foundation::UUID replacing, std::optional<bool> openArgsConflictResolution) {
    auto self = shared_from_this();
    if (store_.expired()) {
        co_return WorkspaceRecordUpdateResult::failed();
    }
    auto polling = permittedPoll();
    auto permitted = co_await std::move(polling);
    if (!permitted) {
        co_return WorkspaceRecordUpdateResult::failed();
    }
    auto& poll = *permitted;

    // Read after the poll, so edits made while permission was being asked for are part of this
    // copy and do not count as changes later.
    auto saved = storedProfile(store_, replacing);
    if (!saved) {
        Logger::verbose("Workspace record update skipped missing profile", replacing.uuidString());
        co_return WorkspaceRecordUpdateResult::failed();
    }

    ProfileRecording request;
    request.name = std::move(name);
    // A symbol or colour that is passed in wins; an empty one means the saved value stays.
    request.sfsymbol = sfsymbol ? std::move(sfsymbol) : saved->sfsymbol;
    request.symbolColor = symbolColor ? std::move(symbolColor) : saved->symbolColor;
    request.shortcut = saved->shortcut;
    request.id = replacing;
    request.liveWindows = poll.windows;
    request.layoutError = poll.layoutError;
    request.capturesOpenArgs = true;
    auto recording = makeProfile(std::move(spaceUUIDs), std::move(request));
    auto recorded = co_await std::move(recording);
    if (!recorded || Concurrency::isCancelled()) {
        co_return WorkspaceRecordUpdateResult::failed();
    }
    // Edited or deleted while the desktops were recorded: the user's change wins.
    if (storedProfile(store_, replacing) != saved) {
        co_return WorkspaceRecordUpdateResult::failed();
    }

    auto& profile = recorded->profile;
    // Leads from a live window ID to the snapshot identifier it has in the new recording, for the
    // second of the matching steps below.
    std::map<CGWindowID, Foundation::UUID> snapshotUUIDByWindowID;
    for (const auto& [snapshotUUID, windowID] : recorded->mappingsBySnapshotUUID) {
        snapshotUUIDByWindowID.try_emplace(windowID, snapshotUUID);
    }
    auto locations = windowLocations(profile);
    std::set<Foundation::UUID> taken;
    std::optional<Foundation::UUID> focusWindowID;
    int conflictCount = 0;

    // Accepts a candidate only if it is in the new recording, is not yet taken and belongs to the
    // same application. An identifier that now stands for another application's window is thus no
    // match.
    auto sameApplication = [&](const Foundation::UUID& candidate, const AXWindowSnapshot& savedWindow) {
        auto location = locations.find(candidate);
        if (location == locations.end() || taken.contains(candidate)) {
            return false;
        }
        const auto& window = profile.bindings[location->second.binding].windows[location->second.window];
        return window.bundleIdentifier() == savedWindow.bundleIdentifier();
    };

    // Three ways to a successor are tried, the most direct first: the same snapshot identifier,
    // then the live window ID kept in the registry, then the same resource. Saved windows choose
    // in their stored order, and what one takes is closed to the later ones.
    for (const auto& savedWindow : saved->allWindows()) {
        std::optional<Foundation::UUID> successor;
        if (sameApplication(savedWindow.uuid, savedWindow)) {
            successor = savedWindow.uuid;
        }
        if (!successor) {
            if (auto windowID = windowIDRegistry_->windowID(replacing, savedWindow.uuid)) {
                auto recordedUUID = snapshotUUIDByWindowID.find(*windowID);
                if (recordedUUID != snapshotUUIDByWindowID.end() && sameApplication(recordedUUID->second, savedWindow)) {
                    successor = recordedUUID->second;
                }
            }
        }
        if (!successor) {
            if (auto resource = savedWindow.openArgsResourceIdentity()) {
                successor = successorByResource(*resource, profile, taken);
            }
        }
        // The saved window is not in the new recording, so its settings are dropped with it.
        if (!successor) {
            continue;
        }
        auto location = locations.find(*successor);
        if (location == locations.end()) {
            continue;
        }
        auto& window = profile.bindings[location->second.binding].windows[location->second.window];
        const auto& savedArgs = savedWindow.openArgs;
        // Saved arguments fill a gap in the new recording and equal ones need nothing. A saved
        // window without content never overrides what was just recorded.
        if (savedArgs.hasContent()) {
            if (!window.openArgs.hasContent()) {
                window.openArgs = savedArgs;
            } else if (window.openArgs != savedArgs) {
                if (openArgsConflictResolution == true) {
                    // Comparing the optional with true fails for an empty one, which then falls to
                    // the counting branch; false matches neither branch, so the new arguments
                    // stay.
                    window.openArgs = savedArgs;
                } else if (!openArgsConflictResolution) {
                    ++conflictCount;
                }
            }
        }
        // Both records are kept in step: `taken` closes the window to the resource search, and the
        // erased location closes it to the other two steps.
        taken.insert(*successor);
        locations.erase(location);
        // The focus moves with the window to its new identifier. If the focused window has no
        // successor, the updated profile has no focused window.
        if (saved->focusWindowID == savedWindow.uuid) {
            focusWindowID = *successor;
        }
    }

    // Returns before the store is touched. The arguments merged so far were written only to the
    // local recording, so the stored profile is unchanged and the caller can ask and run the
    // update again.
    if (conflictCount > 0) {
        co_return WorkspaceRecordUpdateResult::requiresOpenArgsConflictResolution(conflictCount);
    }

    profile.focusWindowID = focusWindowID;
    // Replaces the starting values set by `makeProfile` with those of the stored profile, which a
    // new recording must not reset.
    profile.restoreMode = saved->restoreMode;
    profile.launchMissingWindows = saved->launchMissingWindows;
    profile.restoreOnDisplayConnection = saved->restoreOnDisplayConnection;
    profile.needsRerecord = false;

    auto store = store_.lock();
    if (!store) {
        co_return WorkspaceRecordUpdateResult::failed();
    }
    try {
        // A refusal to save is shown to the user, unlike the earlier failures, which just return.
        store->saveProfile(profile);
    } catch (const std::exception& error) {
        Logger::error(error);
        showWorkspaceAlert(error.what());
        co_return WorkspaceRecordUpdateResult::failed();
    }
    // Only after a successful save: had it failed, the registry's old window IDs would still be
    // the ones that belong to the stored profile.
    windowIDRegistry_->replaceWindowIDs(replacing, recorded->mappingsBySnapshotUUID, poll.windows);
    tellUnresponsiveApplications();
    co_return WorkspaceRecordUpdateResult::saved(std::move(profile));
}

Task<std::optional<WorkspaceProfile>> WorkspaceRecorder::update(Foundation::UUID profileID) {
    auto self = shared_from_this();
    auto found = storedProfile(store_, profileID);
    if (!found) {
        Logger::verbose("Workspace update skipped missing profile", profileID.uuidString());
        co_return std::nullopt;
    }
    // The mark is set before the first suspension, so a second call for the same profile returns
    // at once while the first is running. This early return comes before `mark` exists and so
    // leaves the running update's entry alone.
    if (!updatingProfileIDs_.insert(profileID).second) {
        co_return std::nullopt;
    }
    // Cleared on every way out, a cancellation included.
    struct UpdatingMark {
        // Refers to a member of the recorder. `self` is declared earlier and so destroyed later,
        // which keeps the set alive until the entry is erased.
        std::set<Foundation::UUID>& updating;
        Foundation::UUID profileID;
        ~UpdatingMark() { updating.erase(profileID); }
    } mark{updatingProfileIDs_, profileID};

    auto reading = currentRecordableSpaceUUIDs();
    auto spaceUUIDs = co_await std::move(reading);
    // The empty colour falls back to the saved one, and the empty resolution means that conflicts
    // stop the update. If no Space qualified, the list is empty, `makeProfile` refuses it and the
    // result is a failure.
    auto updating = recordUpdate(std::move(spaceUUIDs), found->name, found->sfsymbol, std::nullopt, profileID,
                                 std::nullopt);
    auto result = co_await std::move(updating);
    switch (result.kind) {
    case WorkspaceRecordUpdateResult::Kind::saved:
        co_return result.profile;
    case WorkspaceRecordUpdateResult::Kind::requiresOpenArgsConflictResolution:
        Logger::debug("Workspace update skipped pending reopen configuration resolution",
                      "profileID: " + profileID.uuidString(), "conflictCount: " + std::to_string(result.conflictCount));
        co_return std::nullopt;
    case WorkspaceRecordUpdateResult::Kind::failed:
        break;
    }
    co_return std::nullopt;
}

// Polls on its own, separately from the poll `recordUpdate` makes afterwards, so windows may have
// moved or closed in between.
Task<std::vector<std::string>> WorkspaceRecorder::currentRecordableSpaceUUIDs() {
    auto self = shared_from_this();
    if (store_.expired()) {
        co_return std::vector<std::string>{};
    }
    auto polling = runtime_->liveWindowSnapshots();
    auto liveWindows = co_await std::move(polling);
    std::set<std::string> spacesWithVisibleWindows;
    for (const auto& live : liveWindows) {
        const auto& snapshot = live.snapshot;
        if (live.spaceUUID && !snapshot.display.displayIdentifier.empty() && isValidWindowFrame(snapshot.frame) &&
            !snapshot.isMinimized && !snapshot.appHidden) {
            spacesWithVisibleWindows.insert(*live.spaceUUID);
        }
    }
    std::vector<std::string> spaceUUIDs;
    // Keeps the runtime's order: shown Spaces A, B, C with visible windows on C and A give A, C. A
    // shown Space whose windows are all minimised or hidden is left out.
    for (auto& spaceUUID : runtime_->currentSpaceUUIDs()) {
        if (spacesWithVisibleWindows.contains(spaceUUID)) {
            spaceUUIDs.push_back(std::move(spaceUUID));
        }
    }
    co_return spaceUUIDs;
}

} // namespace Workspace
