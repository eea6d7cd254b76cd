#include "Platform/AppKit/NSApplication.hpp"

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
