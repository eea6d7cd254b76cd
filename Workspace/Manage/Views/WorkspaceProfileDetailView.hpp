#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Binding.hpp"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace Workspace {

class WorkspaceDetailFormView;
class WorkspaceProfilesViewModel;

// The right-hand side of the Manage Workspaces window while a profile is selected: the model's editing copy in the
// detail form, every write through the page's binding one undoable edit of the model, and the profile toolbar handed
// to the window. While the copy is unedited, a change of the stored profile replaces it; unsaved edits are never
// overwritten. Shows nothing while the model has no editing copy. Main thread.
class WorkspaceProfileDetailView final : public QWidget {
public:
    // Puts the profile toolbar into the window, built over the page's editing binding, or takes it out (none). The
    // window around the page installs it; the page calls it whenever what it shows changes.
    using ToolbarPlacement = std::function<void(std::optional<SwiftUI::Binding<WorkspaceProfile>> editingProfile)>;

    WorkspaceProfileDetailView(std::shared_ptr<WorkspaceProfilesViewModel> model, bool isEditable,
                               QWidget* parent = nullptr);
    ~WorkspaceProfileDetailView() override;

    const std::shared_ptr<WorkspaceProfilesViewModel>& model() const { return model_; }
    bool isEditable() const { return isEditable_; }
    // Called at once with what the page shows now, then on every change.
    void setToolbarPlacement(ToolbarPlacement placement);

    // The form of the shown profile; null while the model has no editing copy.
    WorkspaceDetailFormView* form() const { return form_; }
    // The binding the form and the toolbar write through; none while nothing is shown.
    const std::optional<SwiftUI::Binding<WorkspaceProfile>>& editingBinding() const { return editingBinding_; }
    // Whether the window shows the profile toolbar.
    bool showsToolbar() const { return isEditable_ && editingBinding_.has_value(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void render();

    std::shared_ptr<WorkspaceProfilesViewModel> model_;
    bool isEditable_ = true;
    ToolbarPlacement toolbarPlacement_;
    // A child of the page, replaced when the shown profile changes.
    WorkspaceDetailFormView* form_ = nullptr;
    std::optional<SwiftUI::Binding<WorkspaceProfile>> editingBinding_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Workspace
