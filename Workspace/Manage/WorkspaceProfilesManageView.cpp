#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"

#include "Workspace/CreateFlow/Views/WorkspaceCUController.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileDetailView.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Workspace {

WorkspaceProfilesEmptyState::WorkspaceProfilesEmptyState(std::function<void()> createWorkspace,
                                                         std::unique_ptr<QWidget> additionalActions, QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    auto* stack = new QWidget(this);
    stack->setMaximumWidth(390);
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(18);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    auto* title = new QLabel(QString::fromStdString(WorkspaceResourceBundle::localizedString("No Workspaces")), stack);
    title->setObjectName("title");
    QFont bold = title->font();
    bold.setPointSizeF(17);
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(
        QString::fromStdString(
            WorkspaceResourceBundle::localizedString("Create a workspace from the currently visible Space.")),
        stack);
    subtitle->setObjectName("subtitle");
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    column->addLayout(texts);
    auto* button =
        new QPushButton(QString::fromStdString(WorkspaceResourceBundle::localizedString("Create Workspace")), stack);
    button->setObjectName("createWorkspace");
    QObject::connect(button, &QPushButton::clicked, stack, [createWorkspace = std::move(createWorkspace)] {
        if (createWorkspace) {
            createWorkspace();
        }
    });
    column->addWidget(button, 0, Qt::AlignHCenter);
    if (additionalActions) {
        additionalActions_ = additionalActions.release();
        additionalActions_->setParent(stack);
        column->addWidget(additionalActions_, 0, Qt::AlignHCenter);
    }
    outer->addStretch();
    outer->addWidget(stack, 0, Qt::AlignHCenter);
    outer->addStretch();
}

WorkspaceProfilesManageView::WorkspaceProfilesManageView(std::shared_ptr<WorkspaceProfilesViewModel> model,
                                                         std::optional<AnyWorkspaceProfilesPreferenceView> preferences,
                                                         QWidget* parent)
    : QWidget(parent), model_(std::move(model)), preferences_(std::move(preferences)) {
    detailLayout_ = new QVBoxLayout(this);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    setMinimumSize(230 + 720, 758);
    model_->reconcileSelection();
    render();
    observe();
}

WorkspaceProfilesManageView::~WorkspaceProfilesManageView() { *alive_ = false; }

WorkspaceProfilesManageView::Detail WorkspaceProfilesManageView::detailFor(bool preferenceSelected, bool hasPreferences,
                                                                           bool stashSelected, bool hasStash,
                                                                           bool hasEditingProfile) {
    if (preferenceSelected && hasPreferences) {
        return Detail::preference;
    }
    if (stashSelected && hasStash) {
        return Detail::stash;
    }
    if (hasEditingProfile) {
        return Detail::profile;
    }
    return Detail::empty;
}

void WorkspaceProfilesManageView::createWorkspace() {
    std::weak_ptr<WorkspaceProfilesViewModel> weak = model_;
    WorkspaceCUController::shared()->presentCreateWorkspacePanel(model_->store(), [weak](WorkspaceCUResult result) {
        if (auto model = weak.lock()) {
            model->handleCUResult(result);
        }
    });
}

void WorkspaceProfilesManageView::render() {
    const auto& page = model_->selectedPreferenceID();
    bool hasStash = model_->store()->stashedWorkspace().has_value();
    auto detail = detailFor(page.has_value(), preferences_.has_value(), model_->isStashSelected(), hasStash,
                            model_->editingProfile().has_value());
    // The profile page follows the model by itself; the other pages are made again for what they show.
    if (detail_ && detail == shown_ && (detail == Detail::profile || detail == Detail::stash) ) {
        return;
    }
    if (detail_ && detail == shown_ && detail == Detail::preference && shownPage_ == page) {
        return;
    }
    delete detail_.data();
    QWidget* view = nullptr;
    switch (detail) {
    case Detail::preference:
        view = preferences_->detail(*page).release();
        break;
    case Detail::stash:
        // The stash page comes with its own view; until then an empty column.
        view = new QWidget();
        break;
    case Detail::profile:
        view = new WorkspaceProfileDetailView(model_, true);
        break;
    case Detail::empty: {
        std::unique_ptr<QWidget> extra;
        if (preferences_ && model_->store()->profiles().empty()) {
            extra = preferences_->emptyStateActions(model_->store());
        }
        view = new WorkspaceProfilesEmptyState([this] { createWorkspace(); }, std::move(extra));
        break;
    }
    }
    if (!view) {
        view = new QWidget();
    }
    view->setParent(this);
    detailLayout_->addWidget(view);
    view->show();
    detail_ = view;
    shown_ = detail;
    shownPage_ = page;
}

void WorkspaceProfilesManageView::observe() {
    std::weak_ptr<bool> alive = alive_;
    Observation::withObservationTracking(
        [this] {
            (void)model_->selectedPreferenceID();
            (void)model_->isStashSelected();
            (void)model_->editingProfile().has_value();
            (void)model_->store()->stashedWorkspace();
            (void)model_->store()->profiles();
        },
        [this, alive] {
            Foundation::DispatchQueue::main().async([this, alive] {
                if (alive.lock() && *alive.lock()) {
                    render();
                    observe();
                }
            });
        });
}

} // namespace Workspace
