#pragma once

#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Workspace/Store/WorkspaceEnvironmentProvider.hpp"
#include "Workspace/Store/WorkspaceProfile.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class NSMenu;
class NSMenuItem;

namespace KeyboardShortcuts {
class CGEventDefaultTapHandler;
}
namespace WindowTools {
class DisplayConnectionMonitor;
}

namespace Workspace {

class WorkspaceStore;
class WorkspaceRuntime;
class WorkspaceRestoreWindowController;

// The application-facing coordinator of one profile store: restores profiles when a display they are bound to
// connects again, runs the global profile and stash shortcuts, fills the Workspace menu section, and runs the stash
// commands behind their confirmation alerts. One per store, made by `WorkspaceStore::controller()` once
// `registerFactory` ran. Main thread only; the windows it opens are reached through `WorkspaceUIHooks`.
class WorkspaceController : public std::enable_shared_from_this<WorkspaceController> {
public:
    using PrepareDisplayAutoRestore = std::function<Concurrency::Task<void>()>;
    using ConfirmPromoteStashHandler = std::function<bool(const std::string& workspaceName)>;

    // `monitor` null: the shared display monitor.
    static std::shared_ptr<WorkspaceController>
    make(const std::shared_ptr<WorkspaceStore>& store,
         std::shared_ptr<WindowTools::DisplayConnectionMonitor> monitor = nullptr);
    // Makes the store's controllers with `make(store)`.
    static void registerFactory();

    ~WorkspaceController();
    WorkspaceController(const WorkspaceController&) = delete;
    WorkspaceController& operator=(const WorkspaceController&) = delete;

    std::shared_ptr<WorkspaceStore> store() const { return store_.lock(); }
    const std::shared_ptr<WorkspaceRuntime>& runtime() const { return runtime_; }
    // The store's own provider when its configuration has one, else the process-wide one; read afresh each time.
    std::shared_ptr<WorkspaceEnvironmentProvider> environmentProvider() const;

    // Makes the restore progress overlay's controller once (through its registered hook) and keeps it.
    void prepareRestoreWindowController();
    const std::shared_ptr<WorkspaceRestoreWindowController>& restoreWindowController() const {
        return restoreWindowController_;
    }
    // Closes an open create-workspace panel.
    void closeCreateWorkspacePanel();

    // MARK: Display auto-restore

    // Watches display changes and restore completions; displays connected now are never auto-restored.
    void startDisplayAutoRestore();
    // Ends both subscriptions and forgets the display sets; a running pass finds nothing more to do.
    void stopDisplayAutoRestore();
    // Starts a pass when a pending display and every display of a profile bound to it are ready.
    void handleDisplayConnectionChange();
    // One pass: restores, in list order, the profiles whose bound display is pending and whose displays are all
    // live and ready. `readyDisplayIdentifiers` serves only while auto-restore is stopped.
    Concurrency::Task<void> restorePendingDisplayConnections(std::optional<std::set<std::string>> readyDisplayIdentifiers);
    // Awaited at the start of every pass (the host reconciles moved desktops there).
    void setPrepareDisplayAutoRestore(PrepareDisplayAutoRestore hook) { prepareDisplayAutoRestore_ = std::move(hook); }
    void updateConnectedDisplays(const std::set<std::string>& connected,
                                 const std::optional<std::set<std::string>>& newlyConnected);
    // The ids of the profiles a pass would restore, in list order.
    static std::vector<Foundation::UUID> autoRestoreCandidateIDs(const std::vector<WorkspaceProfile>& profiles,
                                                                 const std::set<std::string>& connected,
                                                                 const std::set<std::string>& pending);

    const std::set<std::string>& connectedDisplayIdentifiers() const { return connectedDisplayIdentifiers_; }
    const std::set<std::string>& pendingDisplayConnections() const { return pendingDisplayConnections_; }
    bool isDisplayAutoRestoreStarted() const { return static_cast<bool>(displayAutoRestoreSubscription_); }
    bool isDisplayAutoRestorePassRunning() const { return displayAutoRestoreTask_.has_value(); }

    // MARK: Shortcuts

    // Registers the profile shortcuts, then the stash and the resume shortcut, one handler per distinct key;
    // re-registers by itself whenever the profile list changes.
    void registerProfileShortcuts();
    // Unregisters every shortcut and stops following the profile list.
    void stopProfileShortcuts();
    const std::vector<std::shared_ptr<KeyboardShortcuts::CGEventDefaultTapHandler>>& profileShortcutHandlers() const {
        return profileShortcutHandlers_;
    }

    // MARK: Menu

    // Appends the "Workspace" section: header, create, manage, separator, one submenu per profile. Nothing without
    // a store.
    void buildWorkspaceMenu(NSMenu& menu);
    void makeCreateWorkspaceItem(NSMenu& menu);
    void makeManageWorkspacesItem(NSMenu& menu);
    // Restore, separator, Manage..., Delete...
    void addWorkspaceActionItems(const WorkspaceProfile& profile, NSMenu& submenu);
    // The profile's name (or "Untitled Workspace"), with its desktops added when other profiles share the name.
    static std::string profileMenuTitle(const WorkspaceProfile& profile, const std::map<std::string, int>& nameCounts);
    // Opens the create-workspace panel; a failure with a message is shown in an alert.
    void showCreateWorkspace();

    // MARK: Stash commands

    // Asks, then resumes the stash in a task of its own; a second request while one is under way is dropped.
    void resumeStash();
    // The task body of `resumeStash`.
    Concurrency::Task<void> resumeStashedWorkspace();
    bool isResumingStashedWorkspace() const { return isResumingStashedWorkspace_; }
    void editStashNote();
    // Closes the stash confirmation panel and the note editor.
    void closeStashNoteEditor();
    void showStashConfirmation();
    // Whether the stash may become a saved workspace; changes nothing.
    Concurrency::Task<bool> promoteStash();
    // After `promoteStash`, makes a profile of the stash (and clears it); `reveal` opens it in Manage Workspaces.
    Concurrency::Task<std::optional<WorkspaceProfile>> saveStashAsWorkspace(bool reveal);
    // Asks, then removes the stash; false when nothing was removed.
    Concurrency::Task<bool> clearStash();
    // Stands in for the "Save as Workspace?" alert.
    void setConfirmPromoteStashHandler(ConfirmPromoteStashHandler handler) {
        confirmPromoteStashHandler_ = std::move(handler);
    }

    struct Private {};
    WorkspaceController(Private, const std::shared_ptr<WorkspaceStore>& store,
                        std::shared_ptr<WindowTools::DisplayConnectionMonitor> monitor);

private:
    std::shared_ptr<WindowTools::DisplayConnectionMonitor> displayMonitor() const;
    // Shows a message through the provider (a toast in the app, an alert on its own).
    void showMessage(const std::string& message) const;

    std::weak_ptr<WorkspaceStore> store_;
    std::shared_ptr<WorkspaceRuntime> runtime_;
    std::shared_ptr<WindowTools::DisplayConnectionMonitor> displayConnectionMonitorOverride_;
    Combine::AnyCancellable profileShortcutsSubscription_;
    std::vector<std::shared_ptr<KeyboardShortcuts::CGEventDefaultTapHandler>> profileShortcutHandlers_;
    PrepareDisplayAutoRestore prepareDisplayAutoRestore_;
    Combine::AnyCancellable restoreCompletionSubscription_;
    Combine::AnyCancellable displayAutoRestoreSubscription_;
    std::optional<Concurrency::TaskHandle<void>> displayAutoRestoreTask_;
    std::set<std::string> connectedDisplayIdentifiers_;
    std::set<std::string> pendingDisplayConnections_;
    std::shared_ptr<WorkspaceRestoreWindowController> restoreWindowController_;
    bool isResumingStashedWorkspace_ = false;
    ConfirmPromoteStashHandler confirmPromoteStashHandler_;
    // A display change or a restore completion arrived while a pass ran: decide again when it ends.
    bool displayChangeDuringPass_ = false;
    // The stashed profile the running resume was asked for; a different stash after the alert is not resumed.
    std::optional<Foundation::UUID> resumeExpectedProfileID_;
};

} // namespace Workspace
