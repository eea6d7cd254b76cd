#pragma once

#include "Deskloom/Preferences/DeskloomPreferences.hpp"
#include "Platform/AppKit/NSScreen.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/Task.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "VantrelIPC/Client/VantrelClient.hpp"
#include "VantrelIPC/Protocol/VantrelLayoutState.hpp"
#include "VantrelIPC/Protocol/VantrelRestoreTarget.hpp"
#include "VantrelIPC/Protocol/VantrelRestoreWindow.hpp"
#include "VantrelIPC/Protocol/VantrelWindowIdentity.hpp"
#include "VantrelIPC/Protocol/VantrelWindowLayoutState.hpp"
#include "Workspace/Store/WorkspaceEnvironmentProvider.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Workspace {
struct WorkspaceRestorePlan;
}

namespace Deskloom {

// The application's side of the workspace engine: stage and stash settings from the user's preferences, the
// settings window and pages, toasts, and the companion's layout session around a restore. The companion is
// optional throughout: when it is absent or the link fails in a way that says so, the session turns standalone
// and the restore goes on; only a rejection inside an open companion session reaches the engine.
//
// Main thread only. Asynchronous members interleave at their companion requests and pauses; each reads the
// session afresh after it resumes.
class DeskloomWorkspaceEnvironmentProvider final
    : public Workspace::WorkspaceEnvironmentProvider,
      public std::enable_shared_from_this<DeskloomWorkspaceEnvironmentProvider> {
public:
    // The layout session of the restore now running; none when no restore holds one.
    struct RestoreSession {
        enum class Kind { vantrel, standalone };
        Kind kind = Kind::standalone;
        // Only for `vantrel`.
        Foundation::UUID sessionID;

        static RestoreSession vantrel(Foundation::UUID id) { return {Kind::vantrel, id}; }
        static RestoreSession standalone() { return {}; }
        bool isVantrel() const { return kind == Kind::vantrel; }
        // "vantrel(<UUID>)" or "standalone".
        std::string description() const;
        // A standalone session has no identifier to compare.
        friend bool operator==(const RestoreSession& a, const RestoreSession& b) {
            return a.kind == b.kind && (a.kind == Kind::standalone || a.sessionID == b.sessionID);
        }
    };

    // Puts a toast on a screen; the host's views supply it (see DeskloomToastPresenter).
    using ToastPresenter = std::function<void(const std::string& message, const std::shared_ptr<NSScreen>& screen)>;

    static constexpr Concurrency::Duration clientRequestTimeout = std::chrono::seconds(30);
    // Windows a restore has just made or moved may be listed late: one try, then up to 20 more after a pause.
    static constexpr int identityRetryCount = 20;
    static constexpr Concurrency::Duration identityRetryDelay = std::chrono::milliseconds(100);
    // The window list without desktop elements, on screen or not.
    static constexpr std::uint32_t identityWindowListOption = 16;

    // `client`: the companion link (see `makeClient`); `showSettings`: the host's settings opener;
    // `profilesPreferences`: the host's pages for the Manage Workspaces window; `toastPresenter`: where toasts go
    // (none: the message is only logged).
    static std::shared_ptr<DeskloomWorkspaceEnvironmentProvider>
    make(std::shared_ptr<VantrelIPC::VantrelClient> client, std::shared_ptr<DeskloomPreferences> preferences,
         std::function<void()> showSettings,
         std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences,
         ToastPresenter toastPresenter = {});
    // The companion's own socket with the 30 s request time-out.
    static std::shared_ptr<VantrelIPC::VantrelClient> makeClient();

    DeskloomWorkspaceEnvironmentProvider(const DeskloomWorkspaceEnvironmentProvider&) = delete;
    DeskloomWorkspaceEnvironmentProvider& operator=(const DeskloomWorkspaceEnvironmentProvider&) = delete;

    // MARK: State

    const std::shared_ptr<VantrelIPC::VantrelClient>& client() const { return client_; }
    const VantrelIPC::VantrelLayoutState& layoutState() const { return layoutState_; }
    const std::optional<RestoreSession>& restoreSession() const { return restoreSession_; }
    const std::map<std::string, VantrelIPC::VantrelRestoreTarget>& targets() const { return targets_; }
    Observation::ObservationRegistrar& observationRegistrar() const { return registrar_; }

    // MARK: Configuration and user interface

    // Read from the preferences at every call; reads are tracked, and every assignment of the preferences
    // counts as a change of both.
    Workspace::WorkspaceStageConfiguration stageConfiguration() const override;
    Workspace::WorkspaceStashConfiguration stashConfiguration() const override;
    std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences() const override {
        return profilesPreferences_;
    }
    void showSettings() override;
    // On the screen under the pointer, else the main screen, else the first; nothing without a screen.
    void showToast(const std::string& message) override;
    // The screen a toast goes to now.
    static std::shared_ptr<NSScreen> toastScreen();

    // MARK: Companion layout session

    Concurrency::Task<void> refreshLayoutState() override;
    Concurrency::Task<void> refreshLayoutState(std::set<CGWindowID> windowIDs) override;
    Concurrency::Task<void> beginLayoutRestore() override;
    Concurrency::Task<void> endLayoutRestore() override;
    Concurrency::Task<std::optional<std::string>>
    captureWindowLayout(std::string spaceUUID, std::map<CGWindowID, Foundation::UUID> snapshotUUIDByWindowID) override;

    std::optional<CGRect> logicalFrame(CGWindowID windowID, const std::string& spaceUUID) const override;
    std::optional<bool> isFloating(CGWindowID windowID, const std::string& spaceUUID) const override;
    std::optional<CGSize> filledScreenSize(const std::string& displayIdentifier) const override;
    // The captured entry of a window, only while connected and only while the number still belongs to the window
    // of the same process launch.
    std::optional<VantrelIPC::VantrelWindowLayoutState> windowLayoutState(CGWindowID windowID,
                                                                          const std::string& spaceUUID) const;

    Concurrency::Task<void> registerRestoredWindows(std::string spaceUUID, std::string displayIdentifier,
                                                    std::set<CGWindowID> windowIDs) override;
    Concurrency::Task<void> acceptRestoredWindowLayout(std::string spaceUUID, std::string displayIdentifier,
                                                       std::vector<Workspace::AXLiveWindowSnapshot> windows) override;
    Concurrency::Task<bool> isRestoredLayoutReady(std::string spaceUUID, std::string displayIdentifier) override;

    // The open companion session's identifier; nothing when standalone. Throws `invalidSession` without a session.
    std::optional<Foundation::UUID> remoteRestoreSessionID() const;
    // The failure policy for a failed companion request: returns when the failure is absorbed (standalone from
    // now on), rethrows a rejection inside a companion session, throws the cancellation error when the task is
    // cancelled or the failure is one.
    void handleOptionalLayoutFailure(const std::exception_ptr& error);
    // Forgets the session and closes the link without telling the companion.
    void resetLayoutSession();

    // MARK: Window identities

    // Window number, owner pid and the owner's start time for each number, ascending. Throws
    // `windowIdentityChanged` when some stay unidentified after every try, or the cancellation error.
    Concurrency::Task<std::vector<VantrelIPC::VantrelWindowIdentity>>
    restoreWindowIdentities(std::set<CGWindowID> windowIDs);

    // MARK: Layouts

    Concurrency::Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool> floatingByWindowID,
                                                              std::vector<Workspace::AXLiveWindowSnapshot> windows,
                                                              std::string targetSpaceUUID) override;
    Concurrency::Task<void> applyRestoredBindingLayout(const Workspace::WorkspaceRestoreResult& result,
                                                       std::vector<Workspace::AXLiveWindowSnapshot> windows,
                                                       std::string targetSpaceUUID) override;

    // MARK: Commit and the completed-restore sync

    // Commits the desktop's layout, then forgets the desktop's captured windows.
    Concurrency::Task<void> commitWindowLayout(std::string targetSpaceUUID) override;
    // The engine's notice of a restore it refused before it began: nothing to do.
    Concurrency::Task<void> restoreDidFinish(Workspace::WorkspaceRestoreOutcome outcome,
                                             std::vector<Workspace::AXLiveWindowSnapshot> windows) override;
    // After a restore that restored windows: the completed-restore sync. Never throws.
    Concurrency::Task<void> didFinishRestore(Workspace::WorkspaceRestoreOutcome outcome,
                                             std::vector<Workspace::AXLiveWindowSnapshot> windows) override;
    // Tells the companion, in a session of its own, what each changed desktop now holds. Reads and changes no
    // session state of the provider.
    Concurrency::Task<void> syncCompletedRestore(const Workspace::WorkspaceRestoreResult& result,
                                                 std::vector<Workspace::AXLiveWindowSnapshot> windows);

private:
    DeskloomWorkspaceEnvironmentProvider(std::shared_ptr<VantrelIPC::VantrelClient> client,
                                         std::shared_ptr<DeskloomPreferences> preferences,
                                         std::function<void()> showSettings,
                                         std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences,
                                         ToastPresenter toastPresenter);

    // Awaits a companion request of the session; its failure goes through the failure policy.
    Concurrency::Task<void> performOptionalLayoutRequest(Concurrency::Task<void> request);
    // Registers the desktop's target under the session and answers it.
    VantrelIPC::VantrelRestoreTarget registerTarget(const Foundation::UUID& sessionID, const std::string& spaceUUID,
                                                    const std::string& displayIdentifier);
    // The registered target of the desktop; logs and throws `invalidSession` when there is none.
    VantrelIPC::VantrelRestoreTarget requireTarget(const std::string& spaceUUID, const char* stage) const;
    // A failed capture at the start of a session: absorbed, or the session is reset and the error thrown.
    void handleBeginFailure(const std::exception_ptr& error);

    // What the log tells of a plan's window that cannot be named: the first live window with its number.
    struct MissingWindowFacts {
        std::optional<std::int32_t> pid;
        // Seconds since the reference date.
        std::optional<double> launchDate;
    };

    // The plan's restore window: the first live window with its number, which must carry a launch date.
    static std::optional<VantrelIPC::VantrelRestoreWindow>
    restoreWindow(const Workspace::WorkspaceRestorePlan& plan, const std::vector<Workspace::AXLiveWindowSnapshot>& windows);
    static MissingWindowFacts missingWindowFacts(const Workspace::WorkspaceRestorePlan& plan,
                                                 const std::vector<Workspace::AXLiveWindowSnapshot>& windows);
    VantrelIPC::VantrelRestoreWindow makeRestoreWindow(const Workspace::WorkspaceRestorePlan& plan,
                                                       const std::vector<Workspace::AXLiveWindowSnapshot>& windows,
                                                       const std::string& targetSpaceUUID) const;
    VantrelIPC::VantrelWindowIdentity makeWindowIdentity(const Workspace::AXLiveWindowSnapshot& window,
                                                         const std::string& targetSpaceUUID) const;

    std::shared_ptr<VantrelIPC::VantrelClient> client_;
    VantrelIPC::VantrelLayoutState layoutState_;
    std::optional<RestoreSession> restoreSession_;
    std::map<std::string, VantrelIPC::VantrelRestoreTarget> targets_;
    std::shared_ptr<DeskloomPreferences> preferences_;
    std::function<void()> showSettings_;
    std::shared_ptr<Workspace::WorkspaceProfilesPreferenceView> profilesPreferences_;
    ToastPresenter toastPresenter_;

    mutable Observation::ObservationRegistrar registrar_;
    // Tracking keys of the two configurations.
    const char stageConfigurationKey_ = 0;
    const char stashConfigurationKey_ = 0;
    Combine::AnyCancellable preferenceChanges_;
};

} // namespace Deskloom
