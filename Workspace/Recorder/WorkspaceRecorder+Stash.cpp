/*
 * Builds a profile covering both regular and full-screen Spaces from windows the caller has
 * already polled, and returns it without storing it. The regular desktops go through `makeProfile`
 * together; the full-screen bindings are then built here and appended, adding to the same
 * identifier mappings. Trimming the displays and choosing the focused window come last, because
 * they need all bindings and mappings in place.
 */
#include "Workspace/Recorder/WorkspaceRecorder.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include <algorithm>

namespace Workspace {

using Concurrency::Task;

namespace {

constexpr const char* stashSymbolName = "tray.full.fill";

// A window the stash keeps on that Space: placed, of the Space's kind, and of no excluded application. Minimised
// windows and those of hidden applications count.
bool isStashRecordable(const AXLiveWindowSnapshot& live, const std::string& spaceUUID, bool fullScreen) {
    return live.spaceUUID && *live.spaceUUID == spaceUUID && !live.snapshot.display.displayIdentifier.empty() &&
           isValidWindowFrame(live.snapshot.frame) && live.snapshot.isFullScreen == fullScreen &&
           !WorkspaceRecorder::excludedBundleIdentifiers().contains(live.snapshot.bundleIdentifier());
}

// Keeps the order of the input and drops Spaces with nothing to record. A full-screen Space that
// gets through therefore has at least one matching window, which the code building its binding
// relies on.
std::vector<std::string> spacesHoldingRecordableWindows(const std::vector<std::string>& spaceUUIDs,
                                                        const std::vector<AXLiveWindowSnapshot>& liveWindows,
                                                        bool fullScreen) {
    std::vector<std::string> selected;
    for (const auto& spaceUUID : spaceUUIDs) {
        if (std::any_of(liveWindows.begin(), liveWindows.end(), [&](const AXLiveWindowSnapshot& live) {
                return isStashRecordable(live, spaceUUID, fullScreen);
            })) {
            selected.push_back(spaceUUID);
        }
    }
    return selected;
}

// Every regular desktop stays (a restore counts them), full-screen desktops only when a layout is bound to them.
std::vector<TargetDisplay> stashTargetDisplays(const WorkspaceProfile& profile) {
    std::set<Foundation::UUID> bound;
    for (const auto& relationship : profile.bindingRelationships) {
        bound.insert(relationship.desktopID);
    }
    std::vector<TargetDisplay> displays;
    for (const auto& display : profile.displays) {
        if (display.display.displayIdentifier.empty()) {
            continue;
        }
        // Starts from all regular desktops and appends the bound full-screen ones. A display with
        // three regular and two full-screen desktops, one of them bound, ends up with four.
        TargetDisplay trimmed{display.display, display.regularDesktops()};
        for (const auto& desktop : display.fullScreenDesktops()) {
            if (bound.contains(desktop.id)) {
                trimmed.desktops.push_back(desktop);
            }
        }
        // A display left without desktops is dropped.
        if (!trimmed.desktops.empty()) {
            displays.push_back(std::move(trimmed));
        }
    }
    return displays;
}

} // namespace

Task<std::optional<WorkspaceRecorder::Recording>>
WorkspaceRecorder::makeStashProfile(std::vector<std::string> spaceUUIDs, std::vector<std::string> fullScreenSpaceUUIDs,
                                    std::vector<AXLiveWindowSnapshot> liveWindows, std::exception_ptr layoutError,
                                    std::string name) {
    auto self = shared_from_this();
    if (store_.expired()) {
        co_return std::nullopt;
    }
    auto desktops = spacesHoldingRecordableWindows(spaceUUIDs, liveWindows, false);
    auto fullScreenSpaces = spacesHoldingRecordableWindows(fullScreenSpaceUUIDs, liveWindows, true);

    Recording result;
    if (!desktops.empty()) {
        ProfileRecording request;
        request.name = name;
        request.sfsymbol = stashSymbolName;
        request.liveWindows = liveWindows;
        request.layoutError = layoutError;
        request.capturesOpenArgs = true;
        // Has to agree with `isStashRecordable`, which counts minimised and hidden windows.
        // Otherwise a desktop chosen for its minimised windows alone would be recorded empty.
        request.includeMinimized = true;
        auto recording = makeProfile(std::move(desktops), std::move(request));
        auto recorded = co_await std::move(recording);
        // A failure here gives up the full-screen Spaces as well, so the stash is either whole or
        // absent.
        if (!recorded) {
            co_return std::nullopt;
        }
        result = std::move(*recorded);
    } else if (!fullScreenSpaces.empty()) {
        // `makeProfile` does not run when there are only full-screen Spaces, so the name, date,
        // displays and symbol are filled in here.
        auto& profile = result.profile;
        profile.name = name;
        profile.recordedAt = Foundation::Date::now();
        profile.displays = currentTargetDisplays();
        profile.sfsymbol = stashSymbolName;
    } else {
        co_return std::nullopt;
    }
    auto& profile = result.profile;

    if (!fullScreenSpaces.empty()) {
        auto displays = displayTable(liveWindows);
        // Seeded with the windows of the regular bindings, so a full-screen window with an
        // identifier already in use gets a new one and cannot overwrite that window's entry in the
        // mappings.
        std::set<Foundation::UUID> usedUUIDs;
        for (const auto& window : profile.allWindows()) {
            usedUUIDs.insert(window.uuid);
        }
        for (const auto& spaceUUID : fullScreenSpaces) {
            const WorkspaceDisplaySnapshot* display = nullptr;
            std::vector<AXWindowSnapshot> records;
            for (const auto& live : liveWindows) {
                if (!isStashRecordable(live, spaceUUID, true)) {
                    continue;
                }
                // The Space's display is its first window's; windows reported on another display stay out.
                if (display == nullptr) {
                    // The lookup cannot miss: `displayTable` takes in the display of every live
                    // window with a non-empty identifier, and `isStashRecordable` has just
                    // required one. The pointer stays valid because the table is not changed.
                    display = &displays.at(live.snapshot.display.displayIdentifier);
                } else if (live.snapshot.display.displayIdentifier != display->displayIdentifier) {
                    continue;
                }
                auto capturing = openArgsOf(live, true);
                auto openArgs = co_await std::move(capturing);
                if (!openArgs) {
                    co_return std::nullopt;
                }
                auto record = recordedWindow(live, *display, spaceUUID, true, std::move(*openArgs), usedUUIDs);
                result.mappingsBySnapshotUUID[record.uuid] = live.windowID;
                records.push_back(std::move(record));
            }
            // `display` is set by now, since each Space in the list was selected for having a
            // matching window in this same poll.
            WorkspaceBinding binding(Foundation::UUID(), *display, std::move(records), std::nullopt);
            // Read before the binding is moved into the profile, as the assignment below needs it.
            auto bindingID = binding.id;
            profile.bindings.push_back(std::move(binding));
            if (auto desktop = profile.addFullScreenDesktop(*display)) {
                profile.assign(bindingID, desktop->id);
            }
        }
    }

    profile.restoreMode = WorkspaceRestoreMode::full;
    profile.restoreOnDisplayConnection = std::nullopt;
    // Must come after the assignments above, because full-screen desktops without a bound layout
    // are removed here.
    profile.displays = stashTargetDisplays(profile);

    // The focus goes to the front recorded window on a Space a screen shows.
    auto shownSpaces = runtime_->currentSpaceUUIDs();
    std::set<std::string> visibleSpaces(shownSpaces.begin(), shownSpaces.end());
    std::map<CGWindowID, Foundation::UUID> snapshotUUIDByWindowID;
    // Turns the mappings round, from live window ID to snapshot identifier, so that the poll can
    // be walked in its own order.
    for (const auto& [snapshotUUID, windowID] : result.mappingsBySnapshotUUID) {
        snapshotUUIDByWindowID.try_emplace(windowID, snapshotUUID);
    }
    // The first match in the order of the poll wins. Windows that were not recorded are passed
    // over, and if none matches, the focus is left as it was.
    for (const auto& live : liveWindows) {
        if (live.snapshot.isMinimized || live.snapshot.appHidden || !live.spaceUUID ||
            !visibleSpaces.contains(*live.spaceUUID)) {
            continue;
        }
        if (auto found = snapshotUUIDByWindowID.find(live.windowID); found != snapshotUUIDByWindowID.end()) {
            profile.focusWindowID = found->second;
            break;
        }
    }
    co_return result;
}

} // namespace Workspace
