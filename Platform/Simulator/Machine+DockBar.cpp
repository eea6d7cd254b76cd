#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineAccessibility.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"

#include <algorithm>
#include <vector>

namespace Simulator {

namespace {

constexpr const char* dockBundleIdentifier = "com.apple.dock";

// The items as icons in a bar: squares a little smaller than the bar, a narrow separator, shrunk together when
// the display is too narrow for all of them, and centred.
void layOutDockBar(std::vector<Machine::DockBarIcon>& icons, const CGRect& bar) {
    constexpr double separatorShare = 0.25;
    constexpr double gapShare = 0.15;
    double units = 0;
    for (const auto& icon : icons) {
        units += (icon.subrole == "AXSeparatorDockItem" ? separatorShare : 1.0) + gapShare;
    }
    double side = bar.size.height * 0.8;
    if (units > 0) {
        side = std::min(side, bar.size.width / units);
    }
    double gap = side * gapShare;
    double x = bar.origin.x + (bar.size.width - units * side) / 2 + gap / 2;
    double y = bar.origin.y + (bar.size.height - side) / 2;
    for (auto& icon : icons) {
        double width = icon.subrole == "AXSeparatorDockItem" ? side * separatorShare : side;
        icon.frame = CGRectMake(x, y, width, side);
        x += width + gap;
    }
}

} // namespace

std::vector<Machine::DockBarIcon> Machine::dockBarIconsLocked(const CGRect& bar) {
    std::vector<DockBarIcon> icons;
    for (const auto& item : accessibilityLocked().dockItems(*this)) {
        icons.push_back(DockBarIcon{item.title, item.subrole, item.pid, item.running.value_or(false), CGRectNull});
    }
    layOutDockBar(icons, bar);
    return icons;
}

std::vector<Machine::DockBarIcon> Machine::dockBarIcons(DisplayID display) {
    std::lock_guard lock(mutex_);
    auto shown = systemWindows_.find(display);
    if (shown == systemWindows_.end()) {
        return {};
    }
    for (WindowID id : shown->second) {
        auto found = windows_.find(id);
        if (found != windows_.end() && found->second.title == "Dock" && found->second.level == kCGDockWindowLevel) {
            return dockBarIconsLocked(found->second.bounds);
        }
    }
    return {};
}

bool Machine::clickDockBar(WindowID window, CGPoint location) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(window);
        if (found == windows_.end() || found->second.title != "Dock" || found->second.level != kCGDockWindowLevel) {
            return false;
        }
        const auto* owner = findProcessLocked(found->second.owner);
        if (!owner || owner->bundleIdentifier != std::optional<std::string>(dockBundleIdentifier)) {
            return false;
        }
        auto bar = found->second.bounds;
        std::optional<PID> pressed;
        for (const auto& icon : dockBarIconsLocked(bar)) {
            if (icon.pid && CGRectContainsPoint(icon.frame, location)) {
                pressed = icon.pid;
                break;
            }
        }
        if (!pressed || !findProcessLocked(*pressed)) {
            return false;
        }
        pressDockItemLocked(*pressed, outbox);
    }
    deliver(std::move(outbox));
    return true;
}

} // namespace Simulator
