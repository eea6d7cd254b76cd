#include "Workspace/Manage/Views/WorkspaceSidebarRowContextMenus.hpp"

#include "Workspace/Resources/WorkspaceResourceBundle.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/Concurrency/MainActor.hpp"
#include "Utils/AppKit/NSMenuItem+Handler.hpp"

#include <QEvent>
#include <QMouseEvent>

#include <string>

namespace Workspace {

namespace {

std::shared_ptr<NSMenuItem> handlerItem(std::string_view title, std::string symbolName, std::function<void()> action) {
    auto item = Utils::initWithHandler(WorkspaceResourceBundle::localizedString(title), "",
                                       [action = std::move(action)](const std::shared_ptr<NSObject>&) {
                                           if (action) {
                                               action();
                                           }
                                       });
    item->setImageName(std::move(symbolName));
    return item;
}

} // namespace

WorkspaceRowContextMenuView::WorkspaceRowContextMenuView(QWidget* row) : NSView(row) {
    setAttribute(Qt::WA_TranslucentBackground);
    setGeometry(row->rect());
    row->installEventFilter(this);
    raise();
}

WorkspaceRowContextMenuView::~WorkspaceRowContextMenuView() {
    if (lastMenu_) {
        lastMenu_->cancelTracking();
    }
}

bool WorkspaceRowContextMenuView::takesEvent(const NSEvent* event) {
    if (!event) {
        return false;
    }
    if (event->type() == NSEventTypeRightMouseDown) {
        return true;
    }
    return event->type() == NSEventTypeLeftMouseDown && (event->modifierFlags() & NSEventModifierFlagControl);
}

void WorkspaceRowContextMenuView::mousePressEvent(QMouseEvent* event) {
    auto current = NSApplication::shared().currentEvent();
    if (!takesEvent(current.get())) {
        // The row beneath takes it.
        event->ignore();
        return;
    }
    event->accept();
    if (lastMenu_ && lastMenu_->isTracking()) {
        return;
    }
    lastMenu_ = menuForEvent(*current);
    if (!lastMenu_) {
        return;
    }
    Concurrency::spawn(Concurrency::MainActor::shared(), [menu = lastMenu_]() -> Concurrency::Task<void> {
        (void)co_await menu->popUpMenuAtScreenLocation(NSEvent::mouseLocation());
    });
}

bool WorkspaceRowContextMenuView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        raise();
    }
    return NSView::eventFilter(watched, event);
}

std::shared_ptr<NSMenu> WorkspaceProfileRowContextMenu::MenuView::menuForEvent(const NSEvent&) {
    if (configuration.select) {
        configuration.select();
    }
    auto menu = NSMenu::initWithTitle("");
    menu->setAutoenablesItems(false);
    menu->addItem(handlerItem("Delete profile...", "trash", configuration.deleteWorkspace));
    return menu;
}

std::shared_ptr<NSMenu> WorkspaceStashedRowContextMenu::MenuView::menuForEvent(const NSEvent&) {
    auto actions = configuration.actions;
    if (!actions) {
        return nullptr;
    }
    // The menu shows without waiting for the selection, which may ask about unsaved edits first.
    Concurrency::spawn(Concurrency::MainActor::shared(),
                       [actions]() -> Concurrency::Task<void> { co_await actions->selectStash(); });
    auto menu = NSMenu::initWithTitle("");
    menu->setAutoenablesItems(false);
    menu->addItem(handlerItem("Resume Stashed Workspace", "arrow.uturn.backward", [actions] { actions->resumeStash(); }));
    menu->addItem(handlerItem("Save as Workspace", "square.and.arrow.down.on.square",
                              [actions] { actions->saveStashAsWorkspace(); }));
    menu->addItem(NSMenuItem::separatorItem());
    menu->addItem(handlerItem("Clear Stash", "trash", [actions] { actions->clearStash(); }));
    return menu;
}

} // namespace Workspace
