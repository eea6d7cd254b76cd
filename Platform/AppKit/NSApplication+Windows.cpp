#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSKeyCodes.hpp"
#include "Platform/AppKit/NSTargetAction.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/NSWindowRegistry.hpp"
#include "Platform/AppKit/NSWindowResponding.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>
#include <cctype>

namespace {

void postApplicationNotification(const std::string& name) {
    Foundation::Notification notification;
    notification.name = name;
    notification.object = &NSApplication::shared();
    Foundation::NotificationCenter::defaultCenter().post(notification);
}

// The menu item a key event stands for, depth first; null when none matches.
std::shared_ptr<NSMenuItem> itemForKeyEquivalent(const NSMenu& menu, const std::string& key,
                                                 NSEventModifierFlags flags) {
    for (const auto& item : menu.itemArray()) {
        if (auto submenu = item->submenu()) {
            if (auto found = itemForKeyEquivalent(*submenu, key, flags)) {
                return found;
            }
            continue;
        }
        auto equivalent = item->keyEquivalent();
        if (equivalent.empty()) {
            continue;
        }
        auto mask = item->keyEquivalentModifierMask();
        // An upper-case equivalent means Shift too.
        std::string lowered = equivalent;
        if (lowered.size() == 1 && std::isupper(static_cast<unsigned char>(lowered[0]))) {
            lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
            mask |= NSEventModifierFlagShift;
        }
        if (lowered == key && mask == flags) {
            return item;
        }
    }
    return nullptr;
}

} // namespace

bool NSApplication::isActive() const {
    auto machine = Simulator::Machine::current();
    return machine->frontmostApplication() == machine->hostPID();
}

void NSApplication::activate() {
    auto machine = Simulator::Machine::current();
    machine->activateApplication(machine->hostPID());
    synchronizeWithMachine();
}

void NSApplication::activateIgnoringOtherApps(bool) { activate(); }

void NSApplication::hide() {
    auto machine = Simulator::Machine::current();
    machine->hideApplication(machine->hostPID());
    synchronizeWithMachine();
}

void NSApplication::unhide() {
    auto machine = Simulator::Machine::current();
    machine->unhideApplication(machine->hostPID());
    synchronizeWithMachine();
}

NSApplicationActivationPolicy NSApplication::activationPolicy() const {
    auto machine = Simulator::Machine::current();
    auto process = machine->process(machine->hostPID());
    return process ? static_cast<NSApplicationActivationPolicy>(process->activationPolicy)
                   : NSApplicationActivationPolicy::prohibited;
}

bool NSApplication::setActivationPolicy(NSApplicationActivationPolicy policy) {
    auto machine = Simulator::Machine::current();
    machine->setActivationPolicy(machine->hostPID(), static_cast<Simulator::ActivationPolicy>(policy));
    return true;
}

std::shared_ptr<NSWindow> NSApplication::keyWindow() const {
    auto window = keyWindow_.lock();
    return window && window->isKeyWindow() ? window : nullptr;
}

std::shared_ptr<NSWindow> NSApplication::mainWindow() const { return mainWindow_.lock(); }

void NSApplication::setKeyWindow(const std::shared_ptr<NSWindow>& window) { keyWindow_ = window; }

void NSApplication::setMainWindow(const std::shared_ptr<NSWindow>& window) { mainWindow_ = window; }

std::vector<std::shared_ptr<NSWindow>> NSApplication::windows() const { return NSWindowRegistry::shared().windows(); }

std::shared_ptr<NSMenu> NSApplication::windowsMenu() const {
    if (!windowsMenu_) {
        return nullptr;
    }
    // The list at the end of the menu is rebuilt from the titled windows each time it is read.
    auto items = windowsMenu_->itemArray();
    for (const auto& item : items) {
        if (item->tag() == -1) {
            windowsMenu_->removeItem(item);
        }
    }
    auto all = windows();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->windowNumber() < b->windowNumber(); });
    for (const auto& window : all) {
        if (!(window->styleMask() & NSWindowStyleMaskTitled) || window->isClosed() || window->title().empty()) {
            continue;
        }
        auto item = NSMenuItem::initWithTitle(window->title(), nullptr, "");
        item->setTag(-1);
        windowsMenu_->addItem(item);
    }
    return windowsMenu_;
}

void NSApplication::setWindowsMenu(std::shared_ptr<NSMenu> menu) { windowsMenu_ = std::move(menu); }

bool NSApplication::sendAction(const std::string& selectorName, const std::shared_ptr<NSObject>& target) {
    if (target) {
        return NSTargetAction::send(sel_registerName(selectorName.c_str()), target, nullptr);
    }
    auto key = keyWindow_.lock();
    if (key && key->tryToPerform(selectorName)) {
        return true;
    }
    auto main = mainWindow_.lock();
    return main && main != key && main->tryToPerform(selectorName);
}

bool NSApplication::performKeyEquivalent(const NSEvent& event) {
    auto menu = mainMenu();
    auto flags = event.modifierFlags() & (NSEventModifierFlagCommand | NSEventModifierFlagShift |
                                          NSEventModifierFlagOption | NSEventModifierFlagControl);
    if (!menu || !(flags & (NSEventModifierFlagCommand | NSEventModifierFlagControl))) {
        return false;
    }
    auto item = itemForKeyEquivalent(*menu, event.charactersIgnoringModifiers(), flags);
    if (!item || !NSApplicationValidatesMenuItem(*item)) {
        return false;
    }
    if (item->target()) {
        return item->performAction();
    }
    // No target: the first responder chain.
    auto action = item->action();
    return action && sendAction(sel_getName(action));
}

void NSApplication::sendEvent(const std::shared_ptr<NSEvent>& event) {
    struct CurrentEventScope {
        std::shared_ptr<NSEvent>& slot;
        std::shared_ptr<NSEvent> previous;
        ~CurrentEventScope() { slot = std::move(previous); }
    } scope{currentEvent_, std::exchange(currentEvent_, event)};
    auto type = event->type();
    if (type == NSEventTypeKeyDown || type == NSEventTypeKeyUp) {
        auto target = event->window();
        if (!target) {
            target = keyWindow_.lock();
        }
        // The window the key goes to sees a key equivalent before the main menu.
        if (type == NSEventTypeKeyDown && target &&
            (event->modifierFlags() & (NSEventModifierFlagCommand | NSEventModifierFlagControl))) {
            if (auto* responding = dynamic_cast<NSWindowResponding*>(target.get());
                responding && responding->performKeyEquivalent(*event)) {
                return;
            }
        }
        if (type == NSEventTypeKeyDown && performKeyEquivalent(*event)) {
            return;
        }
        if (!target) {
            return;
        }
        // Command-` cycles through the windows that take part in cycling.
        if (type == NSEventTypeKeyDown && event->keyCode() == NSKeyCode::graveAccent &&
            (event->modifierFlags() & NSEventModifierFlagDeviceIndependentFlagsMask) == NSEventModifierFlagCommand) {
            auto all = windows();
            std::vector<std::shared_ptr<NSWindow>> cycle;
            for (const auto& window : all) {
                if (window->isVisible() && window->canBecomeKeyWindow() &&
                    !(window->collectionBehavior() & NSWindowCollectionBehaviorIgnoresCycle)) {
                    cycle.push_back(window);
                }
            }
            if (cycle.size() > 1) {
                // The window at the back of the others comes forward.
                cycle.back()->makeKeyAndOrderFront();
            }
            return;
        }
        target->sendEvent(*event);
        return;
    }
    if (auto window = event->window()) {
        window->sendEvent(*event);
    }
}

bool NSApplicationValidatesMenuItem(const NSMenuItem& item) {
    if (!item.isEnabled()) {
        return false;
    }
    if (item.target() || !item.action()) {
        return true;
    }
    auto& application = NSApplication::shared();
    for (const auto& window : {application.keyWindow(), application.mainWindow()}) {
        if (auto* responding = dynamic_cast<NSWindowResponding*>(window.get())) {
            if (auto answer = responding->validateMenuItem(item)) {
                return *answer;
            }
        }
    }
    return true;
}

void NSApplication::synchronizeWithMachine() {
    auto machine = Simulator::Machine::current();
    if (activeStateMachine_.lock() != machine) {
        activeStateMachine_ = machine;
        wasActive_.reset();
    }
    bool active = isActive();
    if (wasActive_ == active) {
        return;
    }
    bool first = !wasActive_.has_value();
    wasActive_ = active;
    if (first) {
        return;
    }
    postApplicationNotification(active ? NSApplicationDidBecomeActiveNotification
                                       : NSApplicationDidResignActiveNotification);
    for (const auto& window : windows()) {
        if (!active && window->hidesOnDeactivate() && window->isVisible()) {
            window->orderOut();
            window->hiddenForDeactivation_ = true;
        }
    }
    if (active) {
        for (const auto& window : NSWindowRegistry::shared().windows()) {
            if (window->hiddenForDeactivation_) {
                window->orderFront();
            }
        }
    }
    // The key window's state shows (its title bar, its active appearance).
    if (auto key = keyWindow_.lock()) {
        key->post(active ? NSWindowDidBecomeKeyNotification : NSWindowDidResignKeyNotification);
        key->contentStateChanged();
    }
}
