#pragma once

#include "Workspace/Store/WorkspaceEnvironmentProvider.hpp"

#include <functional>
#include <memory>
#include <string>

namespace Workspace {

// How the standalone provider puts a message in front of the user: a modal alert with the message and one button,
// answered before it returns. The host's alert presenter is installed here; without one the message is logged.
using WorkspaceAlertPresenter = std::function<void(const std::string& message, const std::string& buttonTitle)>;

// The provider the engine works with when no host has installed its own: default stage and stash settings, no
// companion, layout operations that succeed without doing anything, messages as alerts.
class DefaultWorkspaceEnvironmentProvider final : public WorkspaceEnvironmentProvider {
public:
    DefaultWorkspaceEnvironmentProvider();

    const WorkspaceStageConfiguration workspaceStageConfiguration;

    WorkspaceStageConfiguration stageConfiguration() const override { return workspaceStageConfiguration; }
    WorkspaceStashConfiguration stashConfiguration() const override { return {}; }
    std::shared_ptr<WorkspaceProfilesPreferenceView> profilesPreferences() const override { return nullptr; }
    void showSettings() override {}
    void showToast(const std::string& message) override;

    Concurrency::Task<void> refreshLayoutState() override;
    Concurrency::Task<void> beginLayoutRestore() override;
    Concurrency::Task<void> endLayoutRestore() override;
    std::optional<CGRect> logicalFrame(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<bool> isFloating(CGWindowID, const std::string&) const override { return std::nullopt; }
    std::optional<CGSize> filledScreenSize(const std::string&) const override { return std::nullopt; }
    Concurrency::Task<void> registerRestoredWindows(std::string spaceUUID, std::string displayIdentifier,
                                                    std::set<CGWindowID> windowIDs) override;
    Concurrency::Task<void> applyRestoredWindowFloatingStates(std::map<CGWindowID, bool> floatingByWindowID,
                                                              std::vector<AXLiveWindowSnapshot> windows,
                                                              std::string targetSpaceUUID) override;
    Concurrency::Task<void> applyRestoredBindingLayout(const WorkspaceRestoreResult& result,
                                                       std::vector<AXLiveWindowSnapshot> windows,
                                                       std::string targetSpaceUUID) override;
    Concurrency::Task<void> commitWindowLayout(std::string targetSpaceUUID) override;
    Concurrency::Task<void> restoreDidFinish(WorkspaceRestoreOutcome outcome,
                                             std::vector<AXLiveWindowSnapshot> windows) override;
};

// The process-wide slot holding the provider in force. Made on first use, holding a new standalone provider; the
// host writes its own once at start-up. Engine objects without a provider of their own read the slot every time,
// so a replacement counts from the next read. Main thread.
class WorkspaceEnvironment {
public:
    static std::shared_ptr<WorkspaceEnvironmentProvider> provider();
    // Nothing puts a new standalone provider in the slot.
    static void setProvider(std::shared_ptr<WorkspaceEnvironmentProvider> provider);

    // What the standalone provider shows messages with (see `WorkspaceAlertPresenter`).
    static void setAlertPresenter(WorkspaceAlertPresenter presenter);
    static WorkspaceAlertPresenter alertPresenter();
    // A message that must not pass unseen (what was not saved, what did not answer): an alert where the host
    // presents alerts, a toast otherwise.
    static void showMessage(const std::string& message);
};

} // namespace Workspace
