#include "Workspace/ProfilesEditor/Views/WorkspaceLayoutMenuPresenter.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "SFSymbols/Views/SymbolViewSupport.hpp"

#include "Platform/AppKit/NSAlert.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"

#include <QMenu>
#include <QPointer>
#include <QStyleOptionMenuItem>

namespace Workspace {

namespace {

constexpr const char* destructiveActionProperty = "workspaceLayoutMenuDestructive";

// A menu whose destructive entries are drawn in red: the label, and the highlight behind it.
class WorkspaceLayoutPopUpMenu final : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenu::initStyleOption(option, action);
        if (!action || !action->property(destructiveActionProperty).toBool()) {
            return;
        }
        const QColor red = SFSymbols::symbolQColor(SwiftUI::Color::red(), SwiftUI::ColorScheme::light);
        for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
            option->palette.setColor(QPalette::Active, role, red);
            option->palette.setColor(QPalette::Inactive, role, red);
        }
        option->palette.setColor(QPalette::Highlight, red);
    }
};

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
            // Present and enabled also when no display lists a desktop: it is then empty.
            auto* submenu = new WorkspaceLayoutPopUpMenu(QString::fromStdString(entry.title), target);
            target->addMenu(submenu);
            submenu->setEnabled(entry.isEnabled);
            layoutMenuAddEntries(submenu, owner, entry.children, menu);
            break;
        }
        case WorkspaceLayoutMenuEntry::Kind::button: {
            QAction* action = target->addAction(QString::fromStdString(entry.title));
            if (!entry.symbol.empty()) {
                auto image = SwiftUI::Image::systemName(entry.symbol);
                if (entry.isDestructive) {
                    image = image.foregroundStyle({SwiftUI::Color::red()});
                }
                const QImage symbol = SFSymbols::symbolQImage(image, SwiftUI::ColorScheme::light, 13, 2);
                if (!symbol.isNull()) {
                    action->setIcon(QIcon(QPixmap::fromImage(symbol)));
                }
            }
            action->setEnabled(entry.isEnabled);
            action->setProperty(destructiveActionProperty, entry.isDestructive);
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
    auto* popUp = new WorkspaceLayoutPopUpMenu(owner);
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
