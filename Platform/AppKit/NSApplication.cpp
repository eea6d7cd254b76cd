#include "Platform/AppKit/NSApplication.hpp"

#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <utility>

namespace {

void postEffectiveAppearanceChange() {
    Foundation::NotificationCenter::defaultCenter().post(NSApplicationEffectiveAppearanceDidChangeNotification,
                                                         &NSApplication::shared());
}

} // namespace

NSApplication& NSApplication::shared() {
    static NSApplication* application = [] {
        auto* made = new NSApplication();
        // The system tells every program of a new light or dark setting; the windows then take it.
        Foundation::NotificationCenter::distributedCenter().addObserver(
            AppleInterfaceThemeChangedNotification, nullptr,
            [](const Foundation::Notification&) { postEffectiveAppearanceChange(); });
        return made;
    }();
    return *application;
}

std::shared_ptr<NSAppearance> NSApplication::appearance() const {
    std::lock_guard lock(mutex_);
    return appearance_;
}

void NSApplication::setAppearance(std::shared_ptr<NSAppearance> appearance) {
    {
        std::lock_guard lock(mutex_);
        appearance_ = std::move(appearance);
    }
    postEffectiveAppearanceChange();
}

std::shared_ptr<NSAppearance> NSApplication::effectiveAppearance() const {
    if (auto chosen = appearance()) {
        return chosen;
    }
    bool dark = Simulator::Machine::current()->appearance() == Simulator::Machine::Appearance::dark;
    return NSAppearance::appearanceNamed(dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua);
}

void NSApplication::setSystemAppearance(std::shared_ptr<NSAppearance> appearance) {
    bool dark = appearance && appearance->bestMatchFromAppearancesWithNames(
                                  {NSAppearanceNameAqua, NSAppearanceNameDarkAqua}) == NSAppearanceNameDarkAqua;
    Simulator::Machine::current()->setAppearance(dark ? Simulator::Machine::Appearance::dark
                                                      : Simulator::Machine::Appearance::light);
}

std::shared_ptr<NSMenu> NSApplication::mainMenu() const {
    std::lock_guard lock(mutex_);
    return mainMenu_;
}

void NSApplication::setMainMenu(std::shared_ptr<NSMenu> menu) {
    std::shared_ptr<NSMenu> previous; // released after the lock
    std::lock_guard lock(mutex_);
    previous = std::exchange(mainMenu_, std::move(menu));
}
