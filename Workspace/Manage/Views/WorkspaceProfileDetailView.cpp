#include "Workspace/Manage/Views/WorkspaceProfileDetailView.hpp"

#include "Workspace/Manage/Views/WorkspaceDetailFormView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"

#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"

#include <QMouseEvent>
#include <QVBoxLayout>

namespace Workspace {

WorkspaceProfileDetailView::WorkspaceProfileDetailView(std::shared_ptr<WorkspaceProfilesViewModel> model,
                                                       bool isEditable, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), isEditable_(isEditable) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    render();
}

WorkspaceProfileDetailView::~WorkspaceProfileDetailView() { *alive_ = false; }

void WorkspaceProfileDetailView::setToolbarPlacement(ToolbarPlacement placement) {
    toolbarPlacement_ = std::move(placement);
    if (toolbarPlacement_) {
        toolbarPlacement_(showsToolbar() ? editingBinding_ : std::nullopt);
    }
}

void WorkspaceProfileDetailView::mousePressEvent(QMouseEvent* event) {
    // A click that no control took ends text editing in the form.
    if (auto* focused = focusWidget()) {
        focused->clearFocus();
    }
    QWidget::mousePressEvent(event);
}

void WorkspaceProfileDetailView::render() {
    std::weak_ptr<bool> alive = alive_;
    std::optional<WorkspaceProfile> previousStored;
    auto editing = Observation::withObservationTracking(
        [&] {
            previousStored = model_->selectedProfile();
            return model_->editingProfile();
        },
        [this, alive] {
            // Told before the change: re-read on the next turn.
            Foundation::DispatchQueue::main().async([this, alive] {
                if (auto living = alive.lock(); living && *living) {
                    render();
                }
            });
        });
    // The stored profile changed since the last look: an unedited copy follows it.
    if (shownStored_ && previousStored != *shownStored_) {
        const auto before = *shownStored_;
        shownStored_ = previousStored;
        if (before) {
            model_->storedProfileDidChange(*before);
        } else {
            model_->reconcileSelection();
        }
        editing = model_->editingProfile();
    }
    shownStored_ = previousStored;

    const std::optional<Foundation::UUID> shownID = editing ? std::optional(editing->id) : std::nullopt;
    if (shownID != shownProfileID_) {
        shownProfileID_ = shownID;
        delete form_;
        form_ = nullptr;
        editingBinding_.reset();
        if (editing) {
            // The page captures the copy it was built with; the form is new for every profile.
            editingBinding_ = isEditable_ ? model_->profileBinding(*editing)
                                          : SwiftUI::Binding<WorkspaceProfile>::constant(*editing);
            form_ = new WorkspaceDetailFormView(*editingBinding_, model_, isEditable_, nullptr, this);
            layout()->addWidget(form_);
        }
        if (toolbarPlacement_) {
            toolbarPlacement_(showsToolbar() ? editingBinding_ : std::nullopt);
        }
    } else if (form_) {
        form_->reload();
    }
}

} // namespace Workspace
