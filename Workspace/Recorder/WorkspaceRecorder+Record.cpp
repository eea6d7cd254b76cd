/*
 * Turns one poll of live windows and a list of target desktops into a profile that is not yet
 * stored. For each desktop `makeProfile` filters the windows, awaits their open arguments, builds
 * a recorded snapshot of each and, on a regular desktop, captures the window layout against those
 * snapshots. One set shared by all targets keeps the snapshot identifiers distinct, and a map from
 * them to live window IDs is returned with the profile. A missing display, a failed layout capture
 * or a cancellation drops the whole recording, so no partial profile comes out.
 */
#include "CoreSupport/Logging/Logger.hpp"
#include "Workspace/Recorder/RecordedWindowFrame.hpp"
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceRestoreSpaceResolver.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Store/WorkspaceEnvironment.hpp"
#include "Workspace/Templates/AppAdapter.hpp"
#include "Workspace/Capture/AXUIWindowOperator.hpp"

namespace Workspace {

using Concurrency::Task;
namespace Logger = CoreSupport::Logger;

namespace {

// `error` must not be null, because rethrowing a null exception pointer is undefined. An exception
// not derived from `std::exception` carries no text to read, hence the fixed wording.
std::string describedRecordingError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& described) {
        return described.what();
    } catch (...) {
        return "unknown error";
    }
}

// A window the recording may place on the target: on its Space and display, usable, of its kind, visible unless
// minimised windows are wanted, and of no excluded application.
bool isRecordable(const AXLiveWindowSnapshot& live, const WorkspaceDesktopLocation& target,
                  const std::string& displayIdentifier, bool includeMinimized) {
    const auto& snapshot = live.snapshot;
    if (!live.spaceUUID || *live.spaceUUID != target.spaceUUID) {
        return false;
    }
    // The test for an empty identifier comes first, since two unknown displays would otherwise
    // compare as the same one.
    if (snapshot.display.displayIdentifier.empty() || snapshot.display.displayIdentifier != displayIdentifier) {
        return false;
    }
    if (!isValidWindowFrame(snapshot.frame) || snapshot.isFullScreen != target.isFullScreen) {
        return false;
    }
    // `includeMinimized` also lets in the windows of hidden applications, not just minimised ones.
    if (!includeMinimized && (snapshot.isMinimized || snapshot.appHidden)) {
        return false;
    }
    return !WorkspaceRecorder::excludedBundleIdentifiers().contains(snapshot.bundleIdentifier());
}

} // namespace

std::map<std::string, WorkspaceDisplaySnapshot>
WorkspaceRecorder::displayTable(const std::vector<AXLiveWindowSnapshot>& liveWindows) const {
    // `try_emplace` keeps the first entry for an identifier, so the order of the two loops
    // matters: the runtime's current displays win, and the copies carried by the windows only fill
    // in displays that list lacks.
    std::map<std::string, WorkspaceDisplaySnapshot> table;
    for (auto& display : runtime_->currentDisplays()) {
        if (!display.displayIdentifier.empty()) {
            table.try_emplace(display.displayIdentifier, std::move(display));
        }
    }
    for (const auto& live : liveWindows) {
        const auto& display = live.snapshot.display;
        if (!display.displayIdentifier.empty()) {
            table.try_emplace(display.displayIdentifier, display);
        }
    }
    return table;
}

// An empty result means the task was cancelled, not that the window has no arguments. Without
// capturing, or without a template for the application, the arguments already in the snapshot are
// returned as they are.
Task<std::optional<AppOpenNewWindowArgs>> WorkspaceRecorder::openArgsOf(const AXLiveWindowSnapshot& window,
                                                                        bool capture) {
    if (!capture) {
        co_return window.snapshot.openArgs;
    }
    auto appTemplate = AppAdapter::shared().templateForBundleIdentifier(window.snapshot.bundleIdentifier());
    if (!appTemplate) {
        co_return window.snapshot.openArgs;
    }
    auto loader = [](const AXLiveWindowSnapshot& live) { return AXUIWindowOperator::shared()->loadDocumentURL(live); };
    auto capturing = appTemplate->captureArgumentsFor(window, loader);
    auto captured = co_await std::move(capturing);
    std::vector<std::string> kept;
    // Empty texts do not count as an answer: "", "a" keeps "a" and enables the arguments, while a
    // capture of nothing but empty texts leaves them disabled.
    for (auto& text : captured) {
        if (!text.empty()) {
            kept.push_back(std::move(text));
        }
    }
    // Checked after the await, so that whatever a cancelled capture returned is not recorded as
    // the window's real arguments.
    if (Concurrency::isCancelled()) {
        co_return std::nullopt;
    }
    AppOpenNewWindowArgs openArgs;
    // Decided before the policy's cut: a window that answered keeps saying so even when the policy keeps nothing.
    openArgs.enableArg = !kept.empty();
    openArgs.args = appTemplate->applyArgumentPolicy(kept, true);
    co_return openArgs;
}

AXWindowSnapshot WorkspaceRecorder::recordedWindow(const AXLiveWindowSnapshot& live,
                                                   const WorkspaceDisplaySnapshot& display,
                                                   const std::string& spaceUUID, bool fullScreenDesktop,
                                                   AppOpenNewWindowArgs openArgs,
                                                   std::set<Foundation::UUID>& takenUUIDs) {
    AXWindowSnapshot window = live.snapshot;
    // `insert` both tests and reserves the identifier. The first window to arrive keeps its own,
    // and a later one with the same identifier gets fresh ones until one is free. The set belongs
    // to the caller, so this holds across successive calls.
    while (!takenUUIDs.insert(window.uuid).second) {
        window.uuid = Foundation::UUID();
    }
    window.openArgs = std::move(openArgs);
    // A missing or empty live title leaves the title of the snapshot in place.
    if (live.title && !live.title->empty()) {
        window.title = live.title;
    }
    // The frame is measured against the same display that is stored with the window below, so the
    // fractions and the display belong together.
    auto frames = RecordedWindowFrame::of(live.snapshot.frame, display);
    window.frame = frames.frame;
    window.normalizedFrame = frames.normalizedFrame;
    window.display = display;
    // The desktop decides the state here: whatever flags the live window had, it is recorded as
    // full screen and as neither minimised, hidden nor floating.
    if (fullScreenDesktop) {
        window.isFullScreen = true;
        window.isMinimized = false;
        window.appHidden = false;
        window.isFloating = false;
    } else if (window.isMinimized || window.appHidden) {
        window.isFloating = false;
    } else {
        // The provider is asked only about visible windows on a regular desktop, and any answer
        // but true is recorded as not floating.
        window.isFloating = WorkspaceEnvironment::provider()->isFloating(live.windowID, spaceUUID) == true;
    }
    return window;
}

Task<std::optional<WorkspaceRecorder::Recording>>
WorkspaceRecorder::makeProfile(std::vector<WorkspaceDesktopLocation> targetSpaces, ProfileRecording recording) {
    auto self = shared_from_this();
    if (Concurrency::isCancelled()) {
        co_return std::nullopt;
    }
    if (targetSpaces.empty()) {
        Logger::debug("Workspace record skipped: no space selected");
        co_return std::nullopt;
    }
    // Targets A, B, A give a set of two against three entries and are refused. Distinct Spaces
    // also mean that one polled window can land in one binding at most, as it carries a single
    // Space.
    std::set<std::string> distinctSpaces;
    for (const auto& target : targetSpaces) {
        distinctSpaces.insert(target.spaceUUID);
    }
    if (distinctSpaces.size() < targetSpaces.size()) {
        Logger::error("Workspace record failed: the same desktop was selected more than once");
        co_return std::nullopt;
    }

    // Built once for all targets. `display` below refers into this map and is used across
    // suspensions, which is sound because the map is not changed after this line.
    auto displays = displayTable(recording.liveWindows);
    // Starts with the identifiers the caller excludes and grows with every window recorded, so it
    // must live outside the loop over the targets.
    auto takenUUIDs = recording.excludingSnapshotUUIDs;
    std::map<Foundation::UUID, CGWindowID> mappingsBySnapshotUUID;
    std::vector<WorkspaceBinding> bindings;

    for (const auto& target : targetSpaces) {
        auto found = displays.find(target.display.displayIdentifier);
        if (found == displays.end()) {
            Logger::error("Workspace record failed: display is missing", target.display.displayIdentifier);
            co_return std::nullopt;
        }
        const WorkspaceDisplaySnapshot& display = found->second;

        std::vector<AXWindowSnapshot> windows;
        // Holds only what the layout capture may refer to: windows visible on a regular desktop.
        // Minimised and hidden windows are recorded but left out of the layout.
        std::map<CGWindowID, Foundation::UUID> snapshotUUIDByWindowID;
        for (const auto& live : recording.liveWindows) {
            if (!isRecordable(live, target, display.displayIdentifier, recording.includeMinimized)) {
                continue;
            }
            auto capturing = openArgsOf(live, recording.capturesOpenArgs);
            auto openArgs = co_await std::move(capturing);
            if (!openArgs) {
                co_return std::nullopt;
            }
            auto window = recordedWindow(live, display, target.spaceUUID, target.isFullScreen, std::move(*openArgs),
                                         takenUUIDs);
            // Uses the identifier after `recordedWindow`, which may have replaced the one in the
            // poll, and reads it before the window is moved into the list.
            mappingsBySnapshotUUID[window.uuid] = live.windowID;
            if (!target.isFullScreen && !window.isMinimized && !window.appHidden) {
                snapshotUUIDByWindowID[live.windowID] = window.uuid;
            }
            windows.push_back(std::move(window));
        }

        // A full-screen Space without windows fails the whole recording, whereas an empty regular
        // desktop still gets a binding. Full-screen bindings carry no layout snapshot.
        if (target.isFullScreen) {
            if (windows.empty()) {
                Logger::warning("Workspace record failed: fullscreen space has no recordable windows",
                                target.spaceUUID);
                co_return std::nullopt;
            }
            bindings.emplace_back(Foundation::UUID(), display, std::move(windows), std::nullopt);
            continue;
        }

        // The poll's own layout error stands for this desktop's layout capture.
        std::optional<std::string> layoutSnapshot;
        try {
            // Thrown again inside the `try` so that the handlers below treat it like an error of
            // the capture itself: a cancellation ends quietly, anything else is logged, and both
            // give up the recording.
            if (recording.layoutError) {
                std::rethrow_exception(recording.layoutError);
            }
            auto capturing = WorkspaceEnvironment::provider()->captureWindowLayout(target.spaceUUID,
                                                                                   std::move(snapshotUUIDByWindowID));
            layoutSnapshot = co_await std::move(capturing);
        } catch (const Concurrency::CancellationError&) {
            co_return std::nullopt;
        } catch (...) {
            Logger::warning("Workspace layout capture failed", describedRecordingError(std::current_exception()));
            co_return std::nullopt;
        }
        // Catches a cancellation that the capture did not report by throwing.
        if (Concurrency::isCancelled()) {
            co_return std::nullopt;
        }
        bindings.emplace_back(Foundation::UUID(), display, std::move(windows), std::move(layoutSnapshot));
    }

    Recording result;
    auto& profile = result.profile;
    // An update passes the identifier of the stored profile, so the result takes its place;
    // otherwise a new one is made.
    profile.id = recording.id.value_or(Foundation::UUID());
    profile.name = std::move(recording.name);
    profile.sfsymbol = std::move(recording.sfsymbol);
    profile.symbolColor = std::move(recording.symbolColor);
    profile.shortcut = std::move(recording.shortcut);
    profile.recordedAt = Foundation::Date::now();
    profile.bindings = std::move(bindings);
    profile.displays = currentTargetDisplays();
    // These are starting values. The code that stores a new profile, the stash and the update each
    // set the restore mode again afterwards.
    profile.restoreMode = WorkspaceRestoreMode::partial;
    profile.launchMissingWindows = true;
    profile.needsRerecord = false;
    // Every target that reaches this point has added exactly one binding, in order, so the same
    // index pairs a binding with its desktop.
    for (std::size_t index = 0; index < targetSpaces.size(); ++index) {
        profile.attachRecordedBinding(profile.bindings[index].id, targetSpaces[index]);
    }
    result.mappingsBySnapshotUUID = std::move(mappingsBySnapshotUUID);
    co_return result;
}

// Resolves the identifiers to desktops and passes them on. One that cannot be located fails the
// whole request instead of being skipped, and `locations` is read by the same index as
// `spaceUUIDs`.
Task<std::optional<WorkspaceRecorder::Recording>> WorkspaceRecorder::makeProfile(std::vector<std::string> spaceUUIDs,
                                                                                 ProfileRecording recording) {
    std::vector<WorkspaceDesktopLocation> targets;
    auto locations = locateDesktops(spaceUUIDs);
    for (std::size_t index = 0; index < spaceUUIDs.size(); ++index) {
        if (!locations[index]) {
            Logger::error("Workspace record failed: target space is missing or not space", spaceUUIDs[index]);
            co_return std::nullopt;
        }
        targets.push_back(std::move(*locations[index]));
    }
    auto recordingTargets = makeProfile(std::move(targets), std::move(recording));
    auto recorded = co_await std::move(recordingTargets);
    co_return recorded;
}

} // namespace Workspace
