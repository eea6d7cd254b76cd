/*
 * Records the chosen Spaces as a new profile, or passes the work to `recordUpdate` when a stored
 * profile is to be replaced. A recording first obtains permission and one poll of the live
 * windows, lets `makeProfile` turn that poll into bindings, and only then touches the store and
 * the window ID registry. `captureLayouts` follows the same path but hands the bindings back
 * without storing a profile. The store is held weakly, so its loss ends the work with an empty
 * result.
 */
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "CoreSupport/Logging/Logger.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"

namespace Workspace {

using Concurrency::Task;

namespace {

// Every display trimmed to the desktops some layout is bound to (see `trimTargetDisplay`).
std::vector<TargetDisplay> displaysTrimmedToBoundDesktops(const WorkspaceProfile& profile) {
    std::set<Foundation::UUID> kept;
    for (const auto& relationship : profile.bindingRelationships) {
        kept.insert(relationship.desktopID);
    }
    std::vector<TargetDisplay> displays;
    for (const auto& display : profile.displays) {
        // A display for which the trimming returns nothing is left out of the list.
        if (auto trimmed = WorkspaceRecorder::trimTargetDisplay(display, kept)) {
            displays.push_back(std::move(*trimmed));
        }
    }
    return displays;
}

} // namespace

// The result is empty only when permission is refused. A layout error does not empty it: it
// travels inside the poll, and `makeProfile` acts on it.
Task<std::optional<WorkspaceRuntime::RecordingPoll>> WorkspaceRecorder::permittedPoll() {
    auto asking = runtime_->ensureAutomationPermission();
    if (!co_await std::move(asking)) {
        co_return std::nullopt;
    }
    auto polling = runtime_->pollLiveWindows();
    auto poll = co_await std::move(polling);
    co_return poll;
}

Task<std::optional<WorkspaceProfile>>
WorkspaceRecorder::recordProfile(std::vector<std::string> spaceUUIDs, std::string name,
                                 std::optional<std::string> sfsymbol, std::optional<SwiftUI::Color> symbolColor,
                                 WorkspaceRestoreMode restoreMode, std::optional<Foundation::UUID> replacing) {
    // Keeps the recorder alive across the suspensions below, since a member coroutine holds no
    // more than a plain `this`.
    auto self = shared_from_this();
    if (store_.expired()) {
        co_return std::nullopt;
    }
    // `restoreMode` is not passed on, because an update keeps the saved mode. With no conflict
    // resolution given, conflicting open arguments save nothing, and the caller sees the same
    // empty result as for a failure.
    if (replacing) {
        auto updating = recordUpdate(std::move(spaceUUIDs), std::move(name), std::move(sfsymbol),
                                     std::move(symbolColor), *replacing, std::nullopt);
        auto result = co_await std::move(updating);
        co_return result.kind == WorkspaceRecordUpdateResult::Kind::saved ? result.profile : std::nullopt;
    }

    auto polling = permittedPoll();
    auto permitted = co_await std::move(polling);
    if (!permitted) {
        co_return std::nullopt;
    }
    auto& poll = *permitted;

    ProfileRecording request;
    request.name = std::move(name);
    request.sfsymbol = std::move(sfsymbol);
    request.symbolColor = std::move(symbolColor);
    // Copied rather than moved: the registry needs the same windows again once the profile is in
    // the store.
    request.liveWindows = poll.windows;
    request.layoutError = poll.layoutError;
    request.capturesOpenArgs = true;
    auto recording = makeProfile(std::move(spaceUUIDs), std::move(request));
    auto recorded = co_await std::move(recording);
    if (!recorded) {
        co_return std::nullopt;
    }

    auto& profile = recorded->profile;
    profile.restoreMode = restoreMode;
    // Has to follow `makeProfile`, which fills both the displays and the relationships read here.
    profile.displays = displaysTrimmedToBoundDesktops(profile);

    // The list as it is now: profiles added while this one was recorded stay before it.
    auto store = store_.lock();
    // The check at the start says nothing about now, as the store may have gone during the awaits.
    if (!store) {
        co_return std::nullopt;
    }
    auto profiles = store->profiles();
    profiles.push_back(profile);
    // Kept even when it cannot be stored yet; the caller reads `refusedChangesReason` and tells of it.
    store->setProfiles(std::move(profiles), true, false);
    // Ties each snapshot identifier to its live window ID under this profile. `recordUpdate` later
    // looks these up to find the successor of a saved window.
    windowIDRegistry_->replaceWindowIDs(profile.id, recorded->mappingsBySnapshotUUID, poll.windows);
    tellUnresponsiveApplications();
    co_return profile;
}

// Both callers get here only after handing the profile to the store, so the message adds to a
// finished recording and does not stop it. Names A and B are shown as "A, B"; without names
// nothing is shown.
void WorkspaceRecorder::tellUnresponsiveApplications() const {
    auto names = runtime_->unresponsiveApplications();
    if (names.empty()) {
        return;
    }
    std::string list;
    for (const auto& name : names) {
        list += (list.empty() ? "" : ", ") + name;
    }
    CoreSupport::Logger::warning("Workspace recorded while applications did not respond:", list);
    WorkspaceEnvironment::showMessage(Foundation::localizedFormat(
        "%@ did not respond while the workspace was recorded, so its windows may be missing from the workspace or "
        "incomplete. Record the workspace again once it responds.",
        {list}));
}

// One Space is recorded as a list of one, in partial mode. When `replacing` is set that mode has
// no effect, as the saved one is kept.
Task<std::optional<WorkspaceProfile>>
WorkspaceRecorder::recordProfile(std::string spaceUUID, std::string name, std::optional<std::string> sfsymbol,
                                 std::optional<SwiftUI::Color> symbolColor, std::optional<Foundation::UUID> replacing) {
    std::vector<std::string> spaceUUIDs;
    spaceUUIDs.push_back(std::move(spaceUUID));
    auto recording = recordProfile(std::move(spaceUUIDs), std::move(name), std::move(sfsymbol),
                                   std::move(symbolColor), WorkspaceRestoreMode::partial, replacing);
    auto recorded = co_await std::move(recording);
    co_return recorded;
}

// Live windows whose snapshot identifier is in `excludingSnapshotUUIDs` get a fresh one, so the
// layouts can stand beside windows that already use those identifiers.
Task<std::optional<WorkspaceRecorder::CapturedLayouts>>
WorkspaceRecorder::captureLayouts(std::vector<std::string> spaceUUIDs,
                                  std::set<Foundation::UUID> excludingSnapshotUUIDs) {
    auto self = shared_from_this();
    if (store_.expired()) {
        co_return std::nullopt;
    }
    auto polling = permittedPoll();
    auto permitted = co_await std::move(polling);
    if (!permitted) {
        co_return std::nullopt;
    }
    auto& poll = *permitted;

    ProfileRecording request;
    request.liveWindows = poll.windows;
    request.layoutError = poll.layoutError;
    request.capturesOpenArgs = true;
    request.excludingSnapshotUUIDs = std::move(excludingSnapshotUUIDs);
    auto recording = makeProfile(std::move(spaceUUIDs), std::move(request));
    auto recorded = co_await std::move(recording);
    if (!recorded) {
        co_return std::nullopt;
    }
    // No profile identifier exists to file the mappings under, so they go back to the caller and
    // the registry is only given the polled windows.
    windowIDRegistry_->reconcile(poll.windows);
    co_return CapturedLayouts{std::move(recorded->profile.bindings), std::move(recorded->mappingsBySnapshotUUID)};
}

} // namespace Workspace
