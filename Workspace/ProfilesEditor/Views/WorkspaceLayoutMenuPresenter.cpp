#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutMenuPresenter.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"

#include <QMenu>
#include <QPointer>

namespace Workspace {

namespace {

// Kept while it is shown.
std::shared_ptr<NSAlert>& layoutMenuDeleteAlertSlot() {
    static std::shared_ptr<NSAlert> alert;
    return alert;
}

void layoutMenuAskDelete(QWidget* owner, const std::shared_ptr<WorkspaceLayoutContextMenu>& menu) {
    auto alert = NSAlert::make();
    alert->setMessageText(menu->deleteConfirmationTitle());
    alert->setInformativeText(menu->deleteConfirmationMessage());
    alert->addButtonWithTitle(WorkspaceResourceBundle::localizedString("Cancel"));
    alert->addButtonWithTitle(WorkspaceResourceBundle::localizedString("Delete"))->setHasDestructiveAction(true);
    layoutMenuDeleteAlertSlot() = alert;
    alert->beginSheetModalForWindow(WidgetWindowContent::windowOfWidget(owner), [menu, weakAlert = std::weak_ptr<NSAlert>(alert)](NSModalResponse response) {
        if (layoutMenuDeleteAlertSlot() == weakAlert.lock()) {
            layoutMenuDeleteAlertSlot().reset();
        }
        if (response == NSAlertSecondButtonReturn) {
            menu->confirmPendingDelete();
        }
        menu->dismissDeleteConfirmation();
    });
}

void layoutMenuAddEntries(QMenu* target, QWidget* owner, const std::vector<WorkspaceLayoutMenuEntry>& entries,
                          const std::shared_ptr<WorkspaceLayoutContextMenu>& menu) {
    for (const auto& entry : entries) {
        switch (entry.kind) {
        case WorkspaceLayoutMenuEntry::Kind::divider:
            target->addSeparator();
            break;
        case WorkspaceLayoutMenuEntry::Kind::sectionHeader:
            target->addSection(QString::fromStdString(entry.title));
            break;
        case WorkspaceLayoutMenuEntry::Kind::submenu: {
            QMenu* submenu = target->addMenu(QString::fromStdString(entry.title));
            submenu->setEnabled(entry.isEnabled && !entry.children.empty());
            layoutMenuAddEntries(submenu, owner, entry.children, menu);
            break;
        }
        case WorkspaceLayoutMenuEntry::Kind::button: {
            QAction* action = target->addAction(QString::fromStdString(entry.title));
            if (!entry.symbol.empty()) {
                const QImage symbol =
                    SFSymbols::symbolQImage(SwiftUI::Image::systemName(entry.symbol), SwiftUI::ColorScheme::light, 13, 2);
                if (!symbol.isNull()) {
                    action->setIcon(QIcon(QPixmap::fromImage(symbol)));
                }
            }
            action->setEnabled(entry.isEnabled);
            QPointer<QWidget> guardedOwner(owner);
            auto run = entry.action;
            QObject::connect(action, &QAction::triggered, [guardedOwner, run, menu] {
                if (run) {
                    run();
                }
                if (menu->isDeleteConfirmationPresented() && guardedOwner) {
                    layoutMenuAskDelete(guardedOwner, menu);
                }
            });
            break;
        }
        }
    }
}

} // namespace

QMenu* WorkspaceLayoutMenuPresenter::makeMenu(QWidget* owner, const std::shared_ptr<WorkspaceLayoutContextMenu>& menu) {
    auto* popUp = new QMenu(owner);
    popUp->setAttribute(Qt::WA_DeleteOnClose);
    layoutMenuAddEntries(popUp, owner, menu->entries(), menu);
    return popUp;
}

QMenu* WorkspaceLayoutMenuPresenter::popUp(QWidget* owner, const std::shared_ptr<WorkspaceLayoutContextMenu>& menu,
                                           QPoint globalPosition) {
    QMenu* popUp = makeMenu(owner, menu);
    popUp->popup(globalPosition);
    return popUp;
}

std::shared_ptr<NSAlert> WorkspaceLayoutMenuPresenter::deleteAlert() {
    const auto& alert = layoutMenuDeleteAlertSlot();
    return alert && alert->isShown() ? alert : nullptr;
}

} // namespace Workspace
