#pragma once

#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/SwiftUI/Color.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Recorder/WorkspaceRecordUpdateResult.hpp"
#include "Workspace/Restore/WorkspaceDesktopLocation.hpp"
#include "Workspace/Restore/WorkspaceRuntime.hpp"
#include "Workspace/Store/TargetDisplay.hpp"
#include "Workspace/Store/WorkspaceBinding.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"
#include "Workspace/Store/WorkspaceRestoreMode.hpp"
#include "Workspace/Store/WorkspaceWindowIDRegistry.hpp"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

class WorkspaceStore;

// Turns chosen desktops into a workspace profile: records new profiles, re-records saved ones in place, captures
// layouts for the create and update panel and everything a stash needs. One per store, made by the store on first
// use; it holds the store weakly, and every entry ends quietly once the store is gone. Main thread.
//
// Entries never throw: a failure is logged where it is found and the entry yields nothing (or `failed`); the
// caller decides what the user sees. Entries read the store's list again after every suspension, and the
// window-identity registry is written only after the store accepted the profile.
class WorkspaceRecorder : public std::enable_shared_from_this<WorkspaceRecorder> {
public:
    // An unsaved profile and, for each of its recorded windows, the live window it was recorded from.
    struct Recording {
        WorkspaceProfile profile;
        std::map<Foundation::UUID, CGWindowID> mappingsBySnapshotUUID;
    };
    // The panel's layouts: a recording without its profile.
    struct CapturedLayouts {
        std::vector<WorkspaceBinding> bindings;
        std::map<Foundation::UUID, CGWindowID> mappingsBySnapshotUUID;
    };

    // What one recording is asked to do besides the desktops it records.
    struct ProfileRecording {
        std::string name;
        std::optional<std::string> sfsymbol;
        std::optional<SwiftUI::Color> symbolColor;
        std::optional<KeyboardShortcuts::Shortcut> shortcut;
        // Nothing: a new identifier.
        std::optional<Foundation::UUID> id;
        // As the caller polled them.
        std::vector<AXLiveWindowSnapshot> liveWindows;
        // The layout error of the poll `liveWindows` came from (never another poll's): it fails the first
        // ordinary desktop in place of its layout capture.
        std::exception_ptr layoutError;
        // Run the templates' argument capture for each recorded window.
        bool capturesOpenArgs = false;
        // Snapshot identifiers the recorded windows must not take.
        std::set<Foundation::UUID> excludingSnapshotUUIDs;
        // Also record minimised windows and windows of hidden applications.
        bool includeMinimized = false;
    };

    static std::shared_ptr<WorkspaceRecorder> make(const std::shared_ptr<WorkspaceStore>& store);
    // Makes the store build its recorder with `make`.
    static void registerWithStore();

    // The companion window manager and this program: their windows are never recorded.
    static const std::set<std::string>& excludedBundleIdentifiers();

    const std::shared_ptr<WorkspaceRuntime>& runtime() const { return runtime_; }
    // Profiles being refreshed by `update` right now.
    const std::set<Foundation::UUID>& updatingProfileIDs() const { return updatingProfileIDs_; }

    // MARK: Recording (WorkspaceRecorder+Record.cpp)

    // The core every path shares: one layout per target, in target order, and an unsaved profile placing each on
    // its desktop. Saves nothing, writes no registry.
    Concurrency::Task<std::optional<Recording>> makeProfile(std::vector<WorkspaceDesktopLocation> targetSpaces,
                                                            ProfileRecording recording);
    // The same, resolving Space UUIDs first; nothing at the first one that does not resolve.
    Concurrency::Task<std::optional<Recording>> makeProfile(std::vector<std::string> spaceUUIDs,
                                                            ProfileRecording recording);

    // MARK: New profiles and panel layouts (WorkspaceRecorder+Profiles.cpp)

    // Records the desktops into a new profile appended to the store, or, with `replacing`, re-records that profile
    // (`restoreMode` then has no effect). Nothing when nothing was saved.
    Concurrency::Task<std::optional<WorkspaceProfile>>
    recordProfile(std::vector<std::string> spaceUUIDs, std::string name, std::optional<std::string> sfsymbol,
                  std::optional<SwiftUI::Color> symbolColor, WorkspaceRestoreMode restoreMode,
                  std::optional<Foundation::UUID> replacing = std::nullopt);
    // One desktop, always `partial`.
    Concurrency::Task<std::optional<WorkspaceProfile>>
    recordProfile(std::string spaceUUID, std::string name, std::optional<std::string> sfsymbol,
                  std::optional<SwiftUI::Color> symbolColor, std::optional<Foundation::UUID> replacing = std::nullopt);
    // The desktops as layouts, saving nothing; the registry only learns which live windows exist now.
    Concurrency::Task<std::optional<CapturedLayouts>> captureLayouts(std::vector<std::string> spaceUUIDs,
                                                                     std::set<Foundation::UUID> excludingSnapshotUUIDs);

    // The display with its regular desktops up to the last kept one and its kept full-screen desktops; nothing
    // when it keeps none.
    static std::optional<TargetDisplay> trimTargetDisplay(const TargetDisplay& display,
                                                          const std::set<Foundation::UUID>& keepingDesktopIDs);

    // MARK: Re-recording (WorkspaceRecorder+Update.cpp)

    // Re-records a saved profile in place, carrying each saved window's open arguments to the recorded window
    // that continues it. `openArgsConflictResolution`: true keeps the saved arguments where both differ, false the
    // captured ones; nothing counts the conflicts and saves nothing when there are any.
    Concurrency::Task<WorkspaceRecordUpdateResult>
    recordUpdate(std::vector<std::string> spaceUUIDs, std::string name, std::optional<std::string> sfsymbol,
                 std::optional<SwiftUI::Color> symbolColor, Foundation::UUID replacing,
                 std::optional<bool> openArgsConflictResolution);
    // Re-records the profile from the desktops the screens show now; a second call for the same profile while
    // one runs returns nothing at once.
    Concurrency::Task<std::optional<WorkspaceProfile>> update(Foundation::UUID profileID);
    // The Spaces shown on the screens that hold a visible window.
    Concurrency::Task<std::vector<std::string>> currentRecordableSpaceUUIDs();

    // MARK: Stash (WorkspaceRecorder+Stash.cpp)

    // Every listed desktop and full-screen Space holding a recordable window (minimised and hidden ones count),
    // as one unsaved profile to restore in full. `layoutError` is that of the caller's poll.
    Concurrency::Task<std::optional<Recording>> makeStashProfile(std::vector<std::string> spaceUUIDs,
                                                                 std::vector<std::string> fullScreenSpaceUUIDs,
                                                                 std::vector<AXLiveWindowSnapshot> liveWindows,
                                                                 std::exception_ptr layoutError, std::string name);

private:
    WorkspaceRecorder(const std::shared_ptr<WorkspaceStore>& store, std::shared_ptr<WorkspaceRuntime> runtime,
                      std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry);

    // The Automation permission, then one recording poll; nothing when the permission is missing.
    Concurrency::Task<std::optional<WorkspaceRuntime::RecordingPoll>> permittedPoll();
    // After a recording: names the applications that did not answer while its windows were read.
    void tellUnresponsiveApplications() const;
    // The live window's open arguments, or those its template captures now (`capture` set and a template
    // found); nothing when the task was cancelled meanwhile. The caller keeps the window alive until the
    // arguments are read.
    static Concurrency::Task<std::optional<AppOpenNewWindowArgs>>
    openArgsOf(const AXLiveWindowSnapshot& window, bool capture);
    // The live window as recorded on a desktop of `display`, taking the first free snapshot identifier. State
    // flags: a full-screen desktop's window is full screen and nothing else; elsewhere the live flags stay and
    // `isFloating` is what the provider answers for a visible window.
    static AXWindowSnapshot recordedWindow(const AXLiveWindowSnapshot& live, const WorkspaceDisplaySnapshot& display,
                                           const std::string& spaceUUID, bool fullScreenDesktop,
                                           AppOpenNewWindowArgs openArgs, std::set<Foundation::UUID>& takenUUIDs);
    // Display snapshots by identifier: the connected displays first, then those only the windows still name.
    std::map<std::string, WorkspaceDisplaySnapshot> displayTable(const std::vector<AXLiveWindowSnapshot>& liveWindows) const;

    std::weak_ptr<WorkspaceStore> store_;
    std::shared_ptr<WorkspaceRuntime> runtime_;
    std::shared_ptr<WorkspaceWindowIDRegistry> windowIDRegistry_;
    std::set<Foundation::UUID> updatingProfileIDs_;
};

} // namespace Workspace
