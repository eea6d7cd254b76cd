#pragma once

#include "Platform/Concurrency/Task.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Capture/AXLiveWindowSnapshot.hpp"
#include "Workspace/Restore/WorkspaceRestoreOutcome.hpp"
#include "Workspace/Stage/WorkspaceStageConfiguration.hpp"
#include "Workspace/Stash/WorkspaceStashConfiguration.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Workspace {

class WorkspaceProfilesPreferenceView;
struct WorkspaceRestoreResult;

// Everything the workspace engine needs of its host: the host's stage and stash settings, its settings window and
// preference pages, its way of telling the user something, and the companion window manager's layout session
// around a restore. Used on the main thread; asynchronous members may fail by throwing.
class WorkspaceEnvironmentProvider {
public:
    virtual ~WorkspaceEnvironmentProvider() = default;

    virtual WorkspaceStageConfiguration stageConfiguration() const = 0;
    virtual WorkspaceStashConfiguration stashConfiguration() const = 0;
    // Extra pages for the Manage Workspaces window; nothing when the host adds none.
    virtual std::shared_ptr<WorkspaceProfilesPreferenceView> profilesPreferences() const = 0;
    virtual void showSettings() = 0;
    // A short message for the user.
    virtual void showToast(const std::string& message) = 0;

    // Drops the companion layout state the host holds and reads it again.
    virtual Concurrency::Task<void> refreshLayoutState() = 0;
    // The same, asking the companion for these windows only. By default the whole state is read again.
    virtual Concurrency::Task<void> refreshLayoutState(std::set<CGWindowID> windowIDs);
    // Before a restore: takes the companion's layout state and opens a layout session. A restore that called it
    // calls `endLayoutRestore` on every way out.
    virtual Concurrency::Task<void> beginLayoutRestore() = 0;
    virtual Concurrency::Task<void> endLayoutRestore() = 0;
    // The companion's layout of a desktop being recorded; the map tells which recorded window each live window
    // became. Nothing by default.
    virtual Concurrency::Task<std::optional<std::string>>
    captureWindowLayout(std::string spaceUUID, std::map<CGWindowID, Foundation::UUID> snapshotUUIDByWindowID);

    virtual std::optional<CGRect> logicalFrame(CGWindowID windowID, const std::string& spaceUUID) const = 0;
    virtual std::optional<bool> isFloating(CGWindowID windowID, const std::string& spaceUUID) const = 0;
    virtual std::optional<CGSize> filledScreenSize(const std::string& displayIdentifier) const = 0;

    // Hands the companion a desktop's restored windows by number.
    virtual Concurrency::Task<void> registerRestoredWindows(std::string spaceUUID, std::string displayIdentifier,
                                                            std::set<CGWindowID> windowIDs) = 0;
    // The same as live windows. By default their numbers go to `registerRestoredWindows`.
    virtual Concurrency::Task<void> acceptRestoredWindowLayout(std::string spaceUUID, std::string displayIdentifier,
                                                               std::vector<AXLiveWindowSnapshot> windows);
    // Whether the companion's layout for the desktop is ready; true by default.
    virtual Concurrency::Task<bool> isRestoredLayoutReady(std::string spaceUUID, std::string displayIdentifier);
    virtual Concurrency::Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool> floatingByWindowID,
                                                                      std::vector<AXLiveWindowSnapshot> windows,
                                                                      std::string targetSpaceUUID) = 0;
    // `result` is the desktop's restore result and outlives the call.
    virtual Concurrency::Task<void> applyRestoredBindingLayout(const WorkspaceRestoreResult& result,
                                                               std::vector<AXLiveWindowSnapshot> windows,
                                                               std::string targetSpaceUUID) = 0;
    virtual Concurrency::Task<void> commitWindowLayout(std::string targetSpaceUUID) = 0;
    // The second notice of a finished restore, with the same arguments as `didFinishRestore`.
    virtual Concurrency::Task<void> restoreDidFinish(WorkspaceRestoreOutcome outcome,
                                                     std::vector<AXLiveWindowSnapshot> windows) = 0;
    // A finished restore, once per restore. By default it passes to `restoreDidFinish`.
    virtual Concurrency::Task<void> didFinishRestore(WorkspaceRestoreOutcome outcome,
                                                     std::vector<AXLiveWindowSnapshot> windows);
};

} // namespace Workspace
