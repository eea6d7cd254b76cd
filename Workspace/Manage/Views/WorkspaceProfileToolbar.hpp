#pragma once

#include "Workspace/Store/WorkspaceProfile.hpp"

#include "Platform/SwiftUI/Binding.hpp"

#include <QWidget>

#include <memory>

class QPushButton;

namespace Workspace {

class WorkspaceProfileNameEditView;
class WorkspaceProfilesViewModel;

// The window's toolbar while an editable profile is shown: the name and symbol editor at the leading edge and,
// only while the changes can be saved, Reset and Save at the trailing side. It follows the model by itself.
// Main thread.
class WorkspaceProfileToolbar final : public QWidget {
public:
    WorkspaceProfileToolbar(std::shared_ptr<WorkspaceProfilesViewModel> model,
                            SwiftUI::Binding<WorkspaceProfile> editingProfile, QWidget* parent = nullptr);
    ~WorkspaceProfileToolbar() override;

    // Unsaved changes that can be saved, with no leave or discard question on screen.
    static bool canSaveChanges(bool hasUnsavedChanges, bool canSaveEditingProfile, bool isHandlingLeave);
    bool canSaveChanges() const;

    WorkspaceProfileNameEditView* nameEditor() const { return nameEditor_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* saveButton() const { return save_; }
    // The leading item holding the name editor, with its padding.
    QWidget* nameItem() const { return nameItem_; }
    // Whether the name item sits on the toolbar's shared glass background (never: it is hidden where the system
    // has one) and is followed by a toolbar spacer (where it has one) rather than an item holding a spacer.
    bool showsSharedBackground() const { return false; }
    bool followedByToolbarSpacer() const { return hasToolbarGlass_; }

private:
    void refresh();

    std::shared_ptr<WorkspaceProfilesViewModel> model_;
    bool hasToolbarGlass_;
    QWidget* nameItem_ = nullptr;
    WorkspaceProfileNameEditView* nameEditor_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Workspace
