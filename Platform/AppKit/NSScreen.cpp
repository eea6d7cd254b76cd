#include "Platform/AppKit/NSScreen.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Simulator/Machine.hpp"

#include <algorithm>
#include <map>

struct NSScreenRegistry {
    std::mutex mutex;
    std::map<Simulator::DisplayID, std::shared_ptr<NSScreen>> screens;

    static NSScreenRegistry& shared() {
        static NSScreenRegistry registry;
        return registry;
    }

    static void refresh(NSScreen& screen, const Simulator::Machine& machine, const Simulator::Display& display) {
        std::lock_guard lock(screen.mutex_);
        screen.frame_ = machine.appKitRect(display.bounds);
        screen.visibleFrame_ = machine.appKitRect(display.visibleBounds());
        screen.backingScaleFactor_ = display.mode.backingScaleFactor;
        screen.localizedName_ = display.name;
        screen.safeAreaInsets_ = NSEdgeInsetsMake(display.safeAreaTopInset, 0, 0, 0);
        double scale = display.mode.backingScaleFactor;
        // Screens are listed on every look-up: the description, a tree of values, is made again only when the
        // numbers it shows changed.
        const NSScreen::Described described{display.id, display.bounds.size.width, display.bounds.size.height,
                                            scale};
        if (screen.described_ == described) {
            return;
        }
        screen.described_ = described;
        screen.deviceDescription_ = CFValue::Dictionary{
            {"NSScreenNumber", CFValue(display.id)},
            {"NSDeviceSize", CFValue(CFValue::Dictionary{{"Width", CFValue(display.bounds.size.width)},
                                                         {"Height", CFValue(display.bounds.size.height)}})},
            {"NSDeviceResolution",
             CFValue(CFValue::Dictionary{{"Width", CFValue(72.0 * scale)}, {"Height", CFValue(72.0 * scale)}})},
        };
    }

    std::vector<std::pair<Simulator::DisplayID, std::shared_ptr<NSScreen>>> current() {
        auto machine = Simulator::Machine::current();
        auto displays = machine->screens();
        std::vector<std::pair<Simulator::DisplayID, std::shared_ptr<NSScreen>>> result;
        result.reserve(displays.size());
        std::lock_guard lock(mutex);
        for (const auto& display : displays) {
            auto& screen = screens[display.id];
            if (!screen) {
                screen = std::make_shared<NSScreen>();
            }
            refresh(*screen, *machine, display);
            result.emplace_back(display.id, screen);
        }
        // Every display listed has its screen now, so more screens than displays means some display went.
        if (screens.size() != displays.size()) {
            std::erase_if(screens, [&](const auto& entry) {
                return std::none_of(displays.begin(), displays.end(),
                                    [&](const Simulator::Display& display) { return display.id == entry.first; });
            });
        }
        return result;
    }
};

std::vector<std::shared_ptr<NSScreen>> NSScreen::screens() {
    std::vector<std::shared_ptr<NSScreen>> result;
    for (auto& entry : NSScreenRegistry::shared().current()) {
        result.push_back(std::move(entry.second));
    }
    return result;
}

std::shared_ptr<NSScreen> NSScreen::mainScreen() {
    // The screen of the window that takes the keys, as on the Mac (read where windows live: the main thread).
    if (Concurrency::Runtime::isMainThread()) {
        if (auto key = NSApplication::shared().keyWindow(); key && key->isVisible()) {
            if (auto screen = key->screen()) {
                return screen;
            }
        }
    }
    // Else the screen with the active menu bar: where the person last pressed, or what came to the front.
    auto list = NSScreenRegistry::shared().current();
    if (list.empty()) {
        return nullptr;
    }
    auto active = Simulator::Machine::current()->activeMenuBarDisplay();
    for (const auto& entry : list) {
        if (entry.first == active) {
            return entry.second;
        }
    }
    return list.front().second;
}

bool NSScreen::screensHaveSeparateSpaces() {
    return Simulator::Machine::current()->settings().displaysHaveSeparateSpaces;
}

std::shared_ptr<NSScreen> NSScreen::make(CGRect frame, CGRect visibleFrame, CFValue::Dictionary deviceDescription,
                                         std::string localizedName, CGFloat backingScaleFactor) {
    auto screen = std::make_shared<NSScreen>();
    screen->frame_ = frame;
    screen->visibleFrame_ = visibleFrame;
    screen->deviceDescription_ = std::move(deviceDescription);
    screen->localizedName_ = std::move(localizedName);
    screen->backingScaleFactor_ = backingScaleFactor;
    return screen;
}

CGRect NSScreen::frame() const {
    std::lock_guard lock(mutex_);
    return frame_;
}

CGRect NSScreen::visibleFrame() const {
    std::lock_guard lock(mutex_);
    return visibleFrame_;
}

CGFloat NSScreen::backingScaleFactor() const {
    std::lock_guard lock(mutex_);
    return backingScaleFactor_;
}

std::string NSScreen::localizedName() const {
    std::lock_guard lock(mutex_);
    return localizedName_;
}

CFValue::Dictionary NSScreen::deviceDescription() const {
    std::lock_guard lock(mutex_);
    return deviceDescription_;
}

NSEdgeInsets NSScreen::safeAreaInsets() const {
    std::lock_guard lock(mutex_);
    return safeAreaInsets_;
}
