#pragma once

#include "Workspace/Manage/AnyWorkspaceProfilesPreferenceView.hpp"

#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NSAlert;
class QVBoxLayout;

namespace Workspace {

class WorkspaceProfileToolbar;
class WorkspaceProfilesSidebar;
class WorkspaceProfilesSidebarActions;
class WorkspaceProfilesViewModel;

// Shown when there is nothing to show: "No Workspaces", a "Create Workspace" button and, below it, the host's
// extra actions when given.
class WorkspaceProfilesEmptyState final : public QWidget {
public:
    WorkspaceProfilesEmptyState(std::function<void()> createWorkspace, std::unique_ptr<QWidget> additionalActions,
                                QWidget* parent = nullptr);

    QWidget* additionalActions() const { return additionalActions_; }

private:
    QPointer<QWidget> additionalActions_;
};

// The root view of the Manage Workspaces panel: the sidebar beside the detail column, which shows, for the current
// selection, a host page, the stash page, the profile page (with the profile toolbar above it) or the empty state.
// It keeps the model in step with the store and the displays, and owns the window's error alert and delete
// confirmation. It holds the model for the window's life. Main thread.
class WorkspaceProfilesManageView final : public QWidget {
public:
    enum class Detail { preference, stash, profile, empty };

    WorkspaceProfilesManageView(std::shared_ptr<WorkspaceProfilesViewModel> model,
                                std::optional<AnyWorkspaceProfilesPreferenceView> preferences,
                                QWidget* parent = nullptr);
    ~WorkspaceProfilesManageView() override;

    // Which page the detail column shows, in this order of precedence.
    static Detail detailFor(bool preferenceSelected, bool hasPreferences, bool stashSelected, bool hasStash,
                            bool hasEditingProfile);
    // The delete confirmation's message: the longer one when the profile being deleted carries unsaved edits.
    static std::string deleteMessage(bool isEditedProfile, bool hasUnsavedChanges);

    const std::shared_ptr<WorkspaceProfilesViewModel>& model() const { return model_; }
    const std::optional<AnyWorkspaceProfilesPreferenceView>& preferences() const { return preferences_; }
    Detail shownDetail() const { return shown_; }
    QWidget* detailView() const { return detail_; }
    WorkspaceProfilesSidebar* sidebar() const { return sidebar_; }
    // The sidebar column's material, and the divider between the two columns.
    QWidget* sidebarMaterial() const { return sidebarMaterial_; }
    QWidget* columnDivider() const { return columnDivider_; }
    // Null while no editable profile is shown.
    WorkspaceProfileToolbar* toolbar() const;
    // The alerts on screen now, or null.
    const std::shared_ptr<NSAlert>& errorAlert() const { return errorAlert_; }
    const std::shared_ptr<NSAlert>& deleteAlert() const { return deleteAlert_; }

    // Starts the create-workspace panel for the model's store; its result reaches the model.
    void createWorkspace();

    // The profile and stash pages show their own title in the toolbar: the model's presenting window hides its
    // title beside them. Called on each page change, and by whoever made the window once it is the model's.
    void applyTitleVisibility();

private:
    void update();
    void render();
    void observe();
    void subscribe();
    void keepSelectionInStep();
    void presentErrorAlert();
    void presentDeleteAlert();
    void placeToolbar(bool show);

    std::shared_ptr<WorkspaceProfilesViewModel> model_;
    std::optional<AnyWorkspaceProfilesPreferenceView> preferences_;
    std::shared_ptr<WorkspaceProfilesSidebarActions> actions_;
    WorkspaceProfilesSidebar* sidebar_ = nullptr;
    QWidget* sidebarMaterial_ = nullptr;
    QWidget* columnDivider_ = nullptr;
    QVBoxLayout* detailLayout_ = nullptr;
    QVBoxLayout* toolbarLayout_ = nullptr;
    QPointer<QWidget> detail_;
    QPointer<WorkspaceProfileToolbar> toolbar_;
    Detail shown_ = Detail::empty;
    std::optional<std::string> shownPage_;
    // What the store held at the last look: a change of either reconciles the selection.
    std::vector<Foundation::UUID> seenProfileIDs_;
    std::optional<Foundation::UUID> seenStashProfileID_;
    std::shared_ptr<NSAlert> errorAlert_;
    std::shared_ptr<NSAlert> deleteAlert_;
    std::optional<Foundation::UUID> deleteAlertProfileID_;
    std::vector<Combine::AnyCancellable> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Workspace
