#include "Workspace/StageRail/WorkspaceStageContextMenuView.hpp"

#include "Workspace/Controller/WorkspaceController.hpp"
#include "Workspace/Controller/WorkspaceUIHooks.hpp"
#include "Workspace/Resources/WorkspaceResourceBundle.hpp"
#include "Workspace/Stage/WorkspacePreviewWindowController.hpp"
#include "Workspace/Store/WorkspaceStore.hpp"

#include "Utils/AppKit/NSMenuItem+Handler.hpp"

#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/Concurrency/MainActor.hpp"

#include <QEvent>
#include <QMouseEvent>
#include <QPointer>

namespace Workspace {

namespace {

std::weak_ptr<WorkspacePreviewWindowController>& stageMenuTestController() {
    static std::weak_ptr<WorkspacePreviewWindowController> controller;
    return controller;
}

} // namespace

void WorkspaceStageContextMenuView::setRailControllerForTesting(std::shared_ptr<WorkspacePreviewWindowController> controller) {
    stageMenuTestController() = controller;
}

std::shared_ptr<WorkspacePreviewWindowController> WorkspaceStageContextMenuView::railController() {
    if (auto controller = stageMenuTestController().lock()) {
        return controller;
    }
    return WorkspacePreviewWindowController::shared();
}

// Holds the rail while the menu is open.
class WorkspaceStageContextMenuView::Delegate final : public NSMenuDelegate {
public:
    explicit Delegate(Foundation::UUID key) : key_(key) {}
    void menuWillOpen(NSMenu&) override { railController()->holdVisibility(key_); }
    void menuDidClose(NSMenu&) override { railController()->releaseVisibilityHold(key_); }

private:
    Foundation::UUID key_;
};

WorkspaceStageContextMenuView::WorkspaceStageContextMenuView(std::vector<Entry> entries, QWidget* card)
    : QWidget(card), visibilityKey_(), menu_(NSMenu::initWithTitle("")),
      delegate_(std::make_shared<Delegate>(visibilityKey_)) {
    setAttribute(Qt::WA_TranslucentBackground);
    menu_->setAutoenablesItems(false);
    menu_->setDelegate(delegate_);
    for (auto& entry : entries) {
        if (entry.title.empty()) {
            menu_->addItem(NSMenuItem::separatorItem());
            continue;
        }
        auto item = Utils::initWithHandler(entry.title, "", [action = std::move(entry.action)](const std::shared_ptr<NSObject>&) {
            if (action) {
                action();
            }
        });
        item->setImageName(entry.symbolName);
        menu_->addItem(item);
    }
    setGeometry(card->rect());
    card->installEventFilter(this);
    raise();
}

WorkspaceStageContextMenuView::~WorkspaceStageContextMenuView() {
    menu_->cancelTracking();
    railController()->releaseVisibilityHold(visibilityKey_);
}

bool WorkspaceStageContextMenuView::opensMenu(Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // Control is Qt's meta modifier here.
    return button == Qt::RightButton || (button == Qt::LeftButton && (modifiers & Qt::MetaModifier));
}

void WorkspaceStageContextMenuView::mousePressEvent(QMouseEvent* event) {
    if (!opensMenu(event->button(), event->modifiers())) {
        // The card beneath takes it.
        event->ignore();
        return;
    }
    event->accept();
    openMenu();
}

bool WorkspaceStageContextMenuView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceStageContextMenuView::openMenu() {
    if (menu_->isTracking()) {
        return;
    }
    auto menu = menu_;
    Concurrency::spawn(Concurrency::MainActor::shared(), [menu]() -> Concurrency::Task<void> {
        (void)co_await menu->popUpMenuAtScreenLocation(NSEvent::mouseLocation());
    });
}

WorkspaceStageProfileContextMenu::WorkspaceStageProfileContextMenu(std::shared_ptr<WorkspaceStore> store,
                                                                   Foundation::UUID profileID, QWidget* card)
    : WorkspaceStageContextMenuView(
          {{WorkspaceResourceBundle::localizedString("Edit profile..."), "gearshape",
            [profileID] { WorkspaceUIHooks::showProfile(profileID); }},
           {},
           {WorkspaceResourceBundle::localizedString("Delete profile..."), "trash",
            [store, profileID] { WorkspaceUIHooks::deleteProfile(store, profileID); }}},
          card) {}

WorkspaceStageStashContextMenu::WorkspaceStageStashContextMenu(std::shared_ptr<WorkspaceStore> store, QWidget* card)
    : WorkspaceStageContextMenuView(
          {{WorkspaceResourceBundle::localizedString("View Stash Details…"), "rectangle.3.group",
            [store] { WorkspaceUIHooks::showStash(store); }},
           {WorkspaceResourceBundle::localizedString("Edit Note…"), "note.text",
            [store] {
                if (auto controller = store ? store->controller() : nullptr) {
                    controller->editStashNote();
                }
            }},
           {},
           {WorkspaceResourceBundle::localizedString("Clear Stash"), "trash",
            [store] {
                auto controller = store ? store->controller() : nullptr;
                if (!controller) {
                    return;
                }
                Concurrency::spawn(Concurrency::MainActor::shared(), [controller]() -> Concurrency::Task<void> {
                    (void)co_await controller->clearStash();
                });
            }}},
          card) {}

} // namespace Workspace
