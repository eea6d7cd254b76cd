#include "Workspace/Manage/Views/WorkspaceProfileToolbar.hpp"

#include "Workspace/Manage/Views/WorkspaceProfileNameEditView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Workspace/StashViews/StashProminentButton.hpp"

#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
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
    : QWidget(parent), model_(std::move(model)),
      hasToolbarGlass_(Foundation::ProcessInfo::processInfo().isOperatingSystemAtLeast({26, 0, 0})) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 12, 0);
    // The name item: 12 points before it, and after it too on systems whose toolbar items share no background;
    // on those that give items a shared glass background it has none, and a toolbar spacer follows it.
    nameItem_ = new QWidget(this);
    nameItem_->setObjectName("nameItem");
    auto* nameRow = new QHBoxLayout(nameItem_);
    nameRow->setContentsMargins(12, 0, hasToolbarGlass_ ? 0 : 12, 0);
    nameEditor_ = new WorkspaceProfileNameEditView(std::move(editingProfile), nameItem_);
    nameRow->addWidget(nameEditor_);
    row->addWidget(nameItem_);
    row->addStretch(1);
    reset_ = toolbarSymbolButton("Reset", "arrow.counterclockwise", "reset", this);
    // Bordered prominent: the white symbol on the accent colour.
    auto* save = new StashProminentButton(QString(), StashProminentButton::ControlSize::regular, this);
    save->setObjectName("save");
    save->setAccessibleName(QString::fromStdString(WorkspaceResourceBundle::localizedString("Save")));
    save->setProperty("symbolName", "square.and.arrow.down");
    save->setTint(SwiftUI::Color::accentColor());
    save->setSymbolName("square.and.arrow.down", 13, SwiftUI::FontWeight::regular);
    save_ = save;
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
