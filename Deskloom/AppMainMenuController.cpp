#include "Deskloom/AppMainMenuController.hpp"

#include "Deskloom/Updates/DeskloomUpdateManager.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSApplicationDelegate.hpp"
#include "Platform/AppKit/NSMenu.hpp"
#include "Platform/AppKit/NSMenuItem.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"
#include "Platform/AppKit/NSWindowRegistry.hpp"
#include "Platform/AppKit/NSWindowTypes.hpp"
#include "Platform/Foundation/Formatting/LocalizedString.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <algorithm>
#include <mutex>

namespace Deskloom {
namespace {

void registerMenuActions() {
    static std::once_flag once;
    std::call_once(once, [] {
        NSTargetAction::addMethod<AppMainMenuController>(
            sel_registerName("openSettings"),
            [](AppMainMenuController& controller, const std::shared_ptr<NSObject>&) { controller.openSettings(); });
        NSTargetAction::addMethod<AppMainMenuController>(
            sel_registerName("checkForUpdates"),
            [](AppMainMenuController& controller, const std::shared_ptr<NSObject>&) { controller.checkForUpdates(); });
    });
}

std::shared_ptr<NSMenuItem> menuItem(const char* title, const char* action, const char* keyEquivalent,
                                     const std::shared_ptr<NSObject>& target = nullptr) {
    auto item = NSMenuItem::initWithTitle(Foundation::localizedString(title),
                                          action ? sel_registerName(action) : nullptr, keyEquivalent);
    if (target) {
        item->setTarget(target);
    }
    return item;
}

std::shared_ptr<NSMenuItem> submenuItem(const std::string& title, const std::shared_ptr<NSMenu>& submenu) {
    auto item = NSMenuItem::initWithTitle(title, nullptr, "");
    item->setSubmenu(submenu);
    return item;
}

// The window a notification is about: one of this program's windows, else one this controller holds.
std::shared_ptr<NSWindow> windowOf(const Foundation::Notification& notification,
                                   const std::set<std::shared_ptr<NSWindow>>& entered) {
    for (const auto& window : entered) {
        if (window.get() == notification.object) {
            return window;
        }
    }
    for (const auto& window : NSWindowRegistry::shared().windows()) {
        if (window.get() == notification.object) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

std::shared_ptr<AppMainMenuController> AppMainMenuController::make(std::function<void()> showSettings,
                                                                   std::shared_ptr<DeskloomUpdateManager> updates) {
    registerMenuActions();
    auto controller = std::make_shared<AppMainMenuController>(Private{}, std::move(showSettings), std::move(updates));
    std::weak_ptr<AppMainMenuController> weak = controller;
    auto& center = Foundation::NotificationCenter::defaultCenter();
    controller->subscriptions_.push_back(
        center.publisher(NSWindowDidBecomeKeyNotification).sink([weak](const Foundation::Notification& notification) {
            if (auto self = weak.lock()) {
                self->windowDidBecomeKey(notification);
            }
        }));
    controller->subscriptions_.push_back(
        center.publisher(NSWindowWillCloseNotification).sink([weak](const Foundation::Notification& notification) {
            if (auto self = weak.lock()) {
                self->windowWillClose(notification);
            }
        }));
    return controller;
}

AppMainMenuController::AppMainMenuController(Private, std::function<void()> showSettings,
                                             std::shared_ptr<DeskloomUpdateManager> updates)
    : showSettings_(std::move(showSettings)), updates_(std::move(updates)) {}

AppMainMenuController::~AppMainMenuController() = default;

bool AppMainMenuController::isOwnWindow(const std::string& identifier) {
    if (identifier.rfind(ownWindowPrefix, 0) == 0) {
        return true;
    }
    return std::find(ownWindowIdentifiers.begin(), ownWindowIdentifiers.end(), identifier) !=
           ownWindowIdentifiers.end();
}

void AppMainMenuController::windowDidBecomeKey(const Foundation::Notification& notification) {
    auto window = windowOf(notification, enteredWindows_);
    if (!window || !isOwnWindow(window->identifier())) {
        return;
    }
    enteredWindows_.insert(window);
    auto& application = NSApplication::shared();
    if (application.activationPolicy() == NSApplicationActivationPolicy::regular) {
        return;
    }
    buildMainMenu();
    application.setActivationPolicy(NSApplicationActivationPolicy::regular);
}

void AppMainMenuController::windowWillClose(const Foundation::Notification& notification) {
    auto window = windowOf(notification, enteredWindows_);
    if (!window || enteredWindows_.erase(window) == 0 || !enteredWindows_.empty()) {
        return;
    }
    auto& application = NSApplication::shared();
    application.setMainMenu(nullptr);
    application.setWindowsMenu(nullptr);
    application.setActivationPolicy(NSApplicationActivationPolicy::accessory);
}

void AppMainMenuController::buildMainMenu() {
    auto self = shared_from_this();
    auto mainMenu = NSMenu::initWithTitle("MainMenu");

    auto applicationMenu = NSMenu::initWithTitle("Deskloom");
    applicationMenu->addItem(menuItem("Check for Updates...", "checkForUpdates", "", self));
    applicationMenu->addItem(NSMenuItem::separatorItem());
    applicationMenu->addItem(menuItem("Settings...", "openSettings", ",", self));
    applicationMenu->addItem(NSMenuItem::separatorItem());
    applicationMenu->addItem(menuItem("Quit Deskloom", "terminate:", "q", NSApplicationSharedObject()));
    mainMenu->addItem(submenuItem("Deskloom", applicationMenu));

    auto editTitle = Foundation::localizedString("Edit");
    auto editMenu = NSMenu::initWithTitle(editTitle);
    editMenu->addItem(menuItem("Undo", "undo:", "z"));
    editMenu->addItem(menuItem("Redo", "redo:", "Z"));
    editMenu->addItem(NSMenuItem::separatorItem());
    editMenu->addItem(menuItem("Cut", "cut:", "x"));
    editMenu->addItem(menuItem("Copy", "copy:", "c"));
    editMenu->addItem(menuItem("Paste", "paste:", "v"));
    editMenu->addItem(menuItem("Select All", "selectAll:", "a"));
    mainMenu->addItem(submenuItem(editTitle, editMenu));

    auto windowTitle = Foundation::localizedString("Window");
    auto windowMenu = NSMenu::initWithTitle(windowTitle);
    windowMenu->addItem(menuItem("Close Window", "performClose:", "w"));
    mainMenu->addItem(submenuItem(windowTitle, windowMenu));

    auto& application = NSApplication::shared();
    application.setMainMenu(mainMenu);
    application.setWindowsMenu(windowMenu);
}

void AppMainMenuController::openSettings() {
    if (showSettings_) {
        showSettings_();
    }
}

void AppMainMenuController::checkForUpdates() {
    auto& updates = updates_ ? *updates_ : DeskloomUpdateManager::shared();
    if (const auto& updater = updates.controller()) {
        updater->checkForUpdatesWithUserInterface();
    }
}

} // namespace Deskloom
