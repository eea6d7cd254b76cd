#include "Platform/AppKit/NSApplication.hpp"

#include <utility>

namespace {

std::mutex systemAppearanceMutex;
std::shared_ptr<NSAppearance> systemAppearance;

} // namespace

NSApplication& NSApplication::shared() {
    static NSApplication* application = new NSApplication();
    return *application;
}

std::shared_ptr<NSAppearance> NSApplication::appearance() const {
    std::lock_guard lock(mutex_);
    return appearance_;
}

void NSApplication::setAppearance(std::shared_ptr<NSAppearance> appearance) {
    std::lock_guard lock(mutex_);
    appearance_ = std::move(appearance);
}

std::shared_ptr<NSAppearance> NSApplication::effectiveAppearance() const {
    if (auto chosen = appearance()) {
        return chosen;
    }
    std::lock_guard lock(systemAppearanceMutex);
    return systemAppearance ? systemAppearance : NSAppearance::appearanceNamed(NSAppearanceNameAqua);
}

void NSApplication::setSystemAppearance(std::shared_ptr<NSAppearance> appearance) {
    std::lock_guard lock(systemAppearanceMutex);
    systemAppearance = std::move(appearance);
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
