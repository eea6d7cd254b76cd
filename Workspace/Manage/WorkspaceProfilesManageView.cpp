#include "Workspace/Manage/WorkspaceProfilesManageView.hpp"

#include "Workspace/Manage/Views/WorkspaceProfileDetailView.hpp"
#include "Workspace/Manage/Views/WorkspaceProfileToolbar.hpp"
#include "Workspace/Manage/Views/WorkspaceProfilesSidebar.hpp"
#include "Workspace/Manage/Views/WorkspaceStashedDetailView.hpp"
#include "Workspace/Manage/WorkspaceProfilesSidebarActions.hpp"
#include "Workspace/ProfilesEditor/WorkspaceProfilesViewModel.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"
#include "Workspace/StashViews/StashProminentButton.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/AppKit/Views/NSVisualEffectView.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Observation/ObservationRegistrar.hpp"
#include "Platform/SwiftUI/Views/Environment.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "WindowTools/Monitoring/ScreenSpaceStateObserver.hpp"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace Workspace {

namespace {

// At least 720 x 758, and more when what it shows needs more: a minimum set outright would win over the content's
// and cut it at the window's edge.
class DetailColumn final : public QWidget {
public:
    using QWidget::QWidget;

    QSize minimumSizeHint() const override { return QWidget::minimumSizeHint().expandedTo(least); }
    QSize sizeHint() const override { return least.expandedTo(minimumSizeHint()); }

private:
    static constexpr QSize least{720, 758};
};

// The split view's divider between the sidebar and the detail column: a one-point hairline in the appearance's
// separator tone, over the sidebar's trailing edge (it takes no width from either column).
class ColumnDivider final : public QWidget {
public:
    explicit ColumnDivider(QWidget* sidebar) : QWidget(sidebar) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        sidebar->installEventFilter(this);
        SwiftUI::onColorSchemeChange(*this, [this](SwiftUI::ColorScheme) { update(); });
        place();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) {
            place();
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), SwiftUI::contentColor(SwiftUI::environment(*this).colorScheme, 0.1));
    }

private:
    void place() {
        const QWidget* sidebar = parentWidget();
        setGeometry(sidebar->width() - 1, 0, 1, sidebar->height());
        raise();
    }
};

} // namespace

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
    // The callout font, secondary.
    QFont callout = subtitle->font();
    callout.setPixelSize(12);
    subtitle->setFont(callout);
    SwiftUI::followEnvironment(*subtitle, [subtitle](const SwiftUI::EnvironmentValues& environment) {
        QPalette palette = subtitle->palette();
        palette.setColor(QPalette::WindowText,
                         SFSymbols::symbolQColor(SwiftUI::Color::secondary(), environment.colorScheme));
        subtitle->setPalette(palette);
    });
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    column->addLayout(texts);
    // Bordered prominent at the large size, in the accent colour, with its "plus".
    auto* button =
        new StashProminentButton(QString::fromStdString(WorkspaceResourceBundle::localizedString("Create Workspace")),
                                 StashProminentButton::ControlSize::large, stack);
    button->setTint(SwiftUI::Color::accentColor());
    button->setSymbolName("plus", 13, SwiftUI::FontWeight::regular);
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
    // As wide as there is room for, up to 390 points, centred: its wrapped subtitle keeps to that width.
    stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* centred = new QHBoxLayout();
    centred->addStretch(1);
    centred->addWidget(stack, 1000);
    centred->addStretch(1);
    outer->addStretch();
    outer->addLayout(centred);
    outer->addStretch();
}

namespace {

std::vector<Foundation::UUID> manageProfileIDs(const std::vector<WorkspaceProfile>& profiles) {
    std::vector<Foundation::UUID> ids;
    ids.reserve(profiles.size());
    for (const auto& profile : profiles) {
        ids.push_back(profile.id);
    }
    return ids;
}

std::optional<Foundation::UUID> manageStashProfileID(const std::optional<StashedWorkspace>& stash) {
    return stash ? std::optional(stash->profile.id) : std::nullopt;
}

} // namespace

// Out of line: the toolbar's type is complete only here.
WorkspaceProfileToolbar* WorkspaceProfilesManageView::toolbar() const { return toolbar_; }

WorkspaceProfilesManageView::WorkspaceProfilesManageView(std::shared_ptr<WorkspaceProfilesViewModel> model,
                                                         std::optional<AnyWorkspaceProfilesPreferenceView> preferences,
                                                         QWidget* parent)
    : QWidget(parent), model_(std::move(model)), preferences_(std::move(preferences)),
      actions_(std::make_shared<WorkspaceProfilesSidebarActions>(model_)) {
    auto* split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);

    std::weak_ptr<WorkspaceProfilesViewModel> weak = model_;
    WorkspaceProfilesSidebar::Profiles profiles(
        [weak] {
            auto model = weak.lock();
            return model ? model->store()->profiles() : std::vector<WorkspaceProfile>();
        },
        [weak](std::vector<WorkspaceProfile> list) {
            if (auto model = weak.lock()) {
                model->store()->setProfiles(std::move(list), true);
            }
        });
    // While a host page or the stash is selected no profile row is.
    WorkspaceProfilesSidebar::SelectedProfileID selection(
        [weak]() -> std::optional<Foundation::UUID> {
            auto model = weak.lock();
            if (!model || model->selectedPreferenceID() || model->isStashSelected()) {
                return std::nullopt;
            }
            return model->selectedProfileID();
        },
        [weak](std::optional<Foundation::UUID> profileID) {
            Concurrency::spawn(Concurrency::MainActor::shared(), [weak, profileID]() -> Concurrency::Task<void> {
                if (auto model = weak.lock()) {
                    co_await model->requestSelectProfile(profileID);
                }
            });
        });
    std::unique_ptr<QWidget> footer;
    if (preferences_ && preferences_->footer) {
        AnyWorkspaceProfilesPreferenceView::PageSelection pages(
            [weak]() -> std::optional<AnyWorkspaceProfilesPreferenceView::Page> {
                auto model = weak.lock();
                return model ? model->selectedPreferenceID() : std::nullopt;
            },
            [weak](std::optional<AnyWorkspaceProfilesPreferenceView::Page> page) {
                Concurrency::spawn(Concurrency::MainActor::shared(), [weak, page]() -> Concurrency::Task<void> {
                    if (auto model = weak.lock()) {
                        co_await model->requestSelectPreference(page);
                    }
                });
            });
        footer = (*preferences_->footer)(std::move(pages));
    }
    sidebar_ = new WorkspaceProfilesSidebar(std::move(profiles), std::move(selection), std::nullopt, false, actions_,
                                            std::move(footer), this);
    sidebar_->setMinimumWidth(230);
    sidebar_->setMaximumWidth(400);
    // The sidebar column lies on the sidebar's material, up under the title bar, whose close, minimise and zoom
    // buttons keep the band over it to themselves.
    auto* sidebarMaterial = new NSVisualEffectView(this);
    sidebarMaterial->setObjectName("sidebarMaterial");
    sidebarMaterial->setMaterial(NSVisualEffectMaterial::sidebar);
    sidebarMaterial->setBlendingMode(NSVisualEffectBlendingMode::behindWindow);
    sidebarMaterial_ = sidebarMaterial;
    auto* sidebarColumn = new QVBoxLayout(sidebarMaterial);
    sidebarColumn->setContentsMargins(0, static_cast<int>(NSWindowTitleBarHeight), 0, 0);
    sidebar_->setParent(sidebarMaterial);
    sidebarColumn->addWidget(sidebar_);
    split->addWidget(sidebarMaterial);
    columnDivider_ = new ColumnDivider(sidebarMaterial);
    columnDivider_->setObjectName("columnDivider");

    auto* column = new DetailColumn(this);
    column->setObjectName("detailColumn");
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    toolbarLayout_ = new QVBoxLayout();
    toolbarLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout->addLayout(toolbarLayout_);
    detailLayout_ = new QVBoxLayout();
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout->addLayout(detailLayout_, 1);
    split->addWidget(column, 1);

    // On appear: the selection, then what the store holds from now on.
    model_->reconcileSelection();
    seenProfileIDs_ = manageProfileIDs(model_->store()->profiles());
    seenStashProfileID_ = manageStashProfileID(model_->store()->stashedWorkspace());
    update();
    observe();
    subscribe();
}

WorkspaceProfilesManageView::~WorkspaceProfilesManageView() {
    *alive_ = false;
    subscriptions_.clear();
    for (const auto& alert : {errorAlert_, deleteAlert_}) {
        if (alert && alert->isShown()) {
            alert->respond(NSModalResponseAbort);
        }
    }
}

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

std::string WorkspaceProfilesManageView::deleteMessage(bool isEditedProfile, bool hasUnsavedChanges) {
    if (isEditedProfile && hasUnsavedChanges) {
        return WorkspaceResourceBundle::localizedString(
            "This profile and its unsaved changes will be deleted. This cannot be undone.");
    }
    return WorkspaceResourceBundle::localizedString("This cannot be undone.");
}

void WorkspaceProfilesManageView::createWorkspace() { actions_->createWorkspace(); }

void WorkspaceProfilesManageView::update() {
    const auto& store = model_->store();
    sidebar_->reload(store->stashedWorkspace(), model_->isStashSelected() && !model_->selectedPreferenceID());
    render();
    presentErrorAlert();
    presentDeleteAlert();
}

void WorkspaceProfilesManageView::render() {
    const auto& page = model_->selectedPreferenceID();
    bool hasStash = model_->store()->stashedWorkspace().has_value();
    bool hasProfiles = !model_->store()->profiles().empty();
    auto detail = detailFor(page.has_value(), preferences_.has_value(), model_->isStashSelected(), hasStash,
                            model_->editingProfile().has_value());
    // The profile page follows the model by itself; the other pages are made again for what they show.
    if (detail_ && detail == shown_ && (detail == Detail::profile || detail == Detail::stash)) {
        return;
    }
    if (detail_ && detail == shown_ && detail == Detail::preference && shownPage_ == page) {
        return;
    }
    // The empty state's extra actions depend on whether any profile is stored.
    if (detail_ && detail == shown_ && detail == Detail::empty && shownPage_ == std::optional<std::string>(hasProfiles ? "profiles" : "none")) {
        return;
    }
    placeToolbar(false);
    delete detail_.data();
    QWidget* view = nullptr;
    switch (detail) {
    case Detail::preference:
        view = preferences_->detail(*page).release();
        break;
    case Detail::stash: {
        auto* page = new WorkspaceStashedDetailView(model_);
        QPointer<WorkspaceProfilesManageView> weak(this);
        // The page owns its toolbar; the window only shows it above the page.
        page->setToolbarPlacement([weak](WorkspaceStashedToolbar* toolbar) {
            if (weak && toolbar) {
                weak->toolbarLayout_->addWidget(toolbar);
            }
        });
        view = page;
        break;
    }
    case Detail::profile: {
        auto* page = new WorkspaceProfileDetailView(model_, true);
        QPointer<WorkspaceProfilesManageView> weak(this);
        page->setToolbarPlacement([weak](std::optional<SwiftUI::Binding<WorkspaceProfile>> editing) {
            if (!weak) {
                return;
            }
            weak->placeToolbar(false);
            if (editing) {
                weak->toolbar_ = new WorkspaceProfileToolbar(weak->model_, *editing, weak);
                weak->toolbarLayout_->addWidget(weak->toolbar_);
            }
        });
        view = page;
        break;
    }
    case Detail::empty: {
        std::unique_ptr<QWidget> extra;
        if (preferences_ && !hasProfiles) {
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
    shownPage_ = detail == Detail::empty ? std::optional<std::string>(hasProfiles ? "profiles" : "none") : page;
    applyTitleVisibility();
}

void WorkspaceProfilesManageView::applyTitleVisibility() {
    auto window = model_->presentingWindow();
    if (!window) {
        return;
    }
    auto visibility = shown_ == Detail::profile || shown_ == Detail::stash ? NSWindowTitleVisibility::hidden
                                                                          : NSWindowTitleVisibility::visible;
    if (window->titleVisibility() != visibility) {
        window->setTitleVisibility(visibility);
    }
}

void WorkspaceProfilesManageView::placeToolbar(bool show) {
    if (!show) {
        delete toolbar_.data();
    }
}

void WorkspaceProfilesManageView::keepSelectionInStep() {
    const auto& store = model_->store();
    auto ids = manageProfileIDs(store->profiles());
    auto stashID = manageStashProfileID(store->stashedWorkspace());
    if (ids != seenProfileIDs_ || stashID != seenStashProfileID_) {
        seenProfileIDs_ = std::move(ids);
        seenStashProfileID_ = stashID;
        model_->reconcileSelection();
    }
}

void WorkspaceProfilesManageView::observe() {
    std::weak_ptr<bool> alive = alive_;
    QPointer<WorkspaceProfilesManageView> self(this);
    Observation::withObservationTracking(
        [this] {
            (void)model_->selectedPreferenceID();
            (void)model_->selectedProfileID();
            (void)model_->isStashSelected();
            (void)model_->editingProfile();
            (void)model_->errorMessage();
            (void)model_->pendingDeleteProfileID();
            (void)model_->isHandlingLeave();
            (void)model_->store()->stashedWorkspace();
            (void)model_->store()->profiles();
        },
        [self] {
            // Told before the change: look once it has been made.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self) {
                        self->keepSelectionInStep();
                        self->update();
                        self->observe();
                    }
                },
                Qt::QueuedConnection);
        });
}

void WorkspaceProfilesManageView::subscribe() {
    std::weak_ptr<WorkspaceProfilesViewModel> weak = model_;
    auto refresh = [weak] {
        if (auto model = weak.lock()) {
            model->refreshAvailableSpaces();
        }
    };
    auto main = Combine::ExecutorScheduler::mainActor();
    // Only settled desktops are worth reading; the snapshot current now is no change.
    subscriptions_.push_back(WindowTools::ScreenSpaceStateObserver::shared()
                                 ->snapshotPublisher()
                                 .dropFirst()
                                 .filter([](const WindowTools::ScreenSpaceSnapshot& snapshot) {
                                     return snapshot.isSettled();
                                 })
                                 .receiveOn(main)
                                 .sink([refresh](const WindowTools::ScreenSpaceSnapshot&) { refresh(); }));
    auto& center = Foundation::NotificationCenter::defaultCenter();
    // A display reconfiguration settles before it is read.
    subscriptions_.push_back(center.publisher(NSApplicationDidChangeScreenParametersNotification)
                                 .delay(Concurrency::seconds(1), main)
                                 .sink([refresh](const Foundation::Notification&) { refresh(); }));
    subscriptions_.push_back(center.publisher(NSApplicationDidBecomeActiveNotification)
                                 .sink([refresh](const Foundation::Notification&) { refresh(); }));
}

void WorkspaceProfilesManageView::presentErrorAlert() {
    const auto& message = model_->errorMessage();
    if (errorAlert_) {
        if (!message) {
            errorAlert_->respond(NSAlertFirstButtonReturn);
        } else {
            errorAlert_->setInformativeText(*message);
        }
        return;
    }
    if (!message) {
        return;
    }
    auto alert = NSAlert::make();
    alert->setAlertStyle(NSAlertStyle::warning);
    alert->setMessageText(WorkspaceResourceBundle::localizedString("Workspace Error"));
    // Shown as it comes.
    alert->setInformativeText(*message);
    alert->addButtonWithTitle(WorkspaceResourceBundle::localizedString("OK"));
    errorAlert_ = alert;
    std::weak_ptr<WorkspaceProfilesViewModel> weak = model_;
    QPointer<WorkspaceProfilesManageView> self(this);
    auto window = model_->presentingWindow();
    Concurrency::spawn(Concurrency::MainActor::shared(), [alert, window, weak, self]() -> Concurrency::Task<void> {
        (void)co_await alert->beginSheetModalForWindow(window);
        if (self && self->errorAlert_ == alert) {
            self->errorAlert_.reset();
        }
        // Any answer dismisses it, and a dismissed alert clears the message.
        if (auto model = weak.lock()) {
            model->setErrorMessage(std::nullopt);
        }
    });
}

void WorkspaceProfilesManageView::presentDeleteAlert() {
    const auto pending = model_->pendingDeleteProfile();
    if (deleteAlert_) {
        if (!pending || pending->id != deleteAlertProfileID_) {
            deleteAlert_->respond(NSAlertSecondButtonReturn);
        }
        return;
    }
    // A pending delete of a profile that is gone presents nothing.
    if (!pending) {
        return;
    }
    const auto& editing = model_->editingProfile();
    auto alert = NSAlert::make();
    alert->setAlertStyle(NSAlertStyle::warning);
    alert->setMessageText(WorkspaceResourceBundle::localizedString("Delete profile?"));
    alert->setInformativeText(
        deleteMessage(editing && editing->id == pending->id, model_->hasUnsavedChanges()));
    auto remove = alert->addButtonWithTitle(WorkspaceResourceBundle::localizedFormat("Delete \"%@\"", {pending->name}));
    remove->setHasDestructiveAction(true);
    alert->addButtonWithTitle(WorkspaceResourceBundle::localizedString("Cancel"));
    deleteAlert_ = alert;
    deleteAlertProfileID_ = pending->id;
    std::weak_ptr<WorkspaceProfilesViewModel> weak = model_;
    QPointer<WorkspaceProfilesManageView> self(this);
    auto window = model_->presentingWindow();
    const auto profileID = pending->id;
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [alert, window, weak, self, profileID]() -> Concurrency::Task<void> {
                           auto response = co_await alert->beginSheetModalForWindow(window);
                           if (self && self->deleteAlert_ == alert) {
                               self->deleteAlert_.reset();
                               self->deleteAlertProfileID_.reset();
                           }
                           auto model = weak.lock();
                           if (!model || model->pendingDeleteProfileID() != profileID) {
                               co_return;
                           }
                           if (response == NSAlertFirstButtonReturn) {
                               model->confirmPendingDelete(profileID);
                           } else {
                               model->cancelPendingDelete();
                           }
                       });
}

} // namespace Workspace
