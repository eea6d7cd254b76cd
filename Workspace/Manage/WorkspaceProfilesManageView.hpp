#pragma once

#include "Workspace/Manage/AnyWorkspaceProfilesPreferenceView.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace Workspace {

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

// The root view of the Manage Workspaces panel. It keeps the model in step with the store and shows, for the
// current selection, a host page, the stash page, the profile page or the empty state. It holds the model for the
// window's life. Main thread.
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

    const std::shared_ptr<WorkspaceProfilesViewModel>& model() const { return model_; }
    const std::optional<AnyWorkspaceProfilesPreferenceView>& preferences() const { return preferences_; }
    Detail shownDetail() const { return shown_; }
    QWidget* detailView() const { return detail_; }

    // Starts the create-workspace panel for the model's store; its result reaches the model.
    void createWorkspace();

private:
    void render();
    void observe();

    std::shared_ptr<WorkspaceProfilesViewModel> model_;
    std::optional<AnyWorkspaceProfilesPreferenceView> preferences_;
    QVBoxLayout* detailLayout_ = nullptr;
    QPointer<QWidget> detail_;
    Detail shown_ = Detail::empty;
    std::optional<std::string> shownPage_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Workspace
