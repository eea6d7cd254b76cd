#include "Workspace/Manage/Views/WorkspaceProfileToolbar.hpp"

#include "Workspace/Manage/Views/WorkspaceProfileNameEditView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include <QHBoxLayout>
#include <QPushButton>

namespace Workspace {

namespace {

// Icon only: the title stays the button's accessible name.
QPushButton* toolbarSymbolButton(std::string_view title, const char* symbolName, const char* objectName,
                                 QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setAccessibleName(QString::fromStdString(WorkspaceResourceBundle::localizedString(title)));
    button->setProperty("symbolName", symbolName);
    SwiftUI::setSymbol(*button, SwiftUI::Image::systemName(symbolName), 13);
    return button;
}

} // namespace

WorkspaceProfileToolbar::WorkspaceProfileToolbar(std::shared_ptr<WorkspaceProfilesViewModel> model,
                                                 SwiftUI::Binding<WorkspaceProfile> editingProfile, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    nameEditor_ = new WorkspaceProfileNameEditView(std::move(editingProfile), this);
    row->addWidget(nameEditor_);
    row->addStretch(1);
    reset_ = toolbarSymbolButton("Reset", "arrow.counterclockwise", "reset", this);
    save_ = toolbarSymbolButton("Save", "square.and.arrow.down", "save", this);
    save_->setDefault(false);
    row->addWidget(reset_);
    row->addWidget(save_);
    std::weak_ptr<WorkspaceProfilesViewModel> weak = model_;
    QObject::connect(reset_, &QPushButton::clicked, this, [weak] {
        Concurrency::spawn(Concurrency::MainActor::shared(), [weak]() -> Concurrency::Task<void> {
            if (auto model = weak.lock()) {
                co_await model->resetEditingProfile();
            }
        });
    });
    QObject::connect(save_, &QPushButton::clicked, this, [weak] {
        if (auto model = weak.lock()) {
            (void)model->saveEditingProfile();
        }
    });
    SFSymbols::refreshOnChange(this, [this] { refresh(); });
}

WorkspaceProfileToolbar::~WorkspaceProfileToolbar() = default;

bool WorkspaceProfileToolbar::canSaveChanges(bool hasUnsavedChanges, bool canSaveEditingProfile,
                                             bool isHandlingLeave) {
    return hasUnsavedChanges && canSaveEditingProfile && !isHandlingLeave;
}

bool WorkspaceProfileToolbar::canSaveChanges() const {
    return canSaveChanges(model_->hasUnsavedChanges(), model_->canSaveEditingProfile(), model_->isHandlingLeave());
}

void WorkspaceProfileToolbar::refresh() {
    const bool offered = canSaveChanges();
    for (auto* button : {reset_, save_}) {
        button->setVisible(offered);
        button->setEnabled(offered);
    }
    nameEditor_->reload();
}

} // namespace Workspace
