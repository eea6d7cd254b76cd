#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Foundation/Values/UUID.hpp"
#include "Platform/Simulator/Machine.hpp"
#include "Platform/Simulator/MachineOutbox.hpp"

#include <algorithm>
#include <shared_mutex>

namespace Simulator {

namespace {

// A display's UUID follows from its make and serial number, as a Mac makes one: the same display has the same UUID
// on every connection and every start. One that another connected display has already takes in the display number.
std::string hardwareDisplayUUID(const Display& display, const std::vector<Display>& connected) {
    auto make = [&](std::uint32_t distinction) {
        Foundation::UUID::Bytes bytes{};
        std::uint32_t parts[] = {display.vendorNumber, display.modelNumber, display.serialNumber, distinction};
        for (std::size_t part = 0; part < 4; ++part) {
            for (std::size_t byte = 0; byte < 4; ++byte) {
                bytes[part * 4 + byte] = static_cast<std::uint8_t>(parts[part] >> (24 - 8 * byte));
            }
        }
        return Foundation::UUID(bytes).uuidString();
    };
    auto uuid = make(0);
    if (std::any_of(connected.begin(), connected.end(), [&](const Display& other) { return other.uuid == uuid; })) {
        uuid = make(display.id);
    }
    return uuid;
}

} // namespace

DisplayID Machine::connectDisplayNow(const DisplaySpec& spec) {
    Outbox outbox;
    DisplayID id;
    {
        std::lock_guard lock(mutex_);
        id = spec.id.value_or(nextDisplayID_);
        if (id == kCGNullDirectDisplay ||
            std::any_of(displays_.begin(), displays_.end(), [&](const Display& d) { return d.id == id; })) {
            throw MachineError("display number in use: " + std::to_string(id));
        }
        nextDisplayID_ = std::max(nextDisplayID_, id + 1);
        reconfigureLocked(id, kCGDisplayBeginConfigurationFlag, outbox);

        Display display;
        display.id = id;
        display.name = spec.name;
        display.bounds = CGRectStandardize(spec.bounds);
        display.mode = spec.mode;
        display.menuBarHeight = spec.menuBarHeight;
        display.safeAreaTopInset = spec.safeAreaTopInset;
        display.dockBottom = spec.dockBottom;
        display.builtin = spec.builtin;
        display.vendorNumber = spec.vendorNumber;
        display.modelNumber = spec.modelNumber;
        display.serialNumber = spec.serialNumber != 0 ? spec.serialNumber : id;
        display.uuid = spec.uuid && !spec.uuid->empty() ? *spec.uuid : hardwareDisplayUUID(display, displays_);
        displays_.push_back(display);
        // Every display keeps at least one ordinary desktop; a display that shares the primary's has none.
        if (spaceOwnerLocked(id) == id) {
            for (int i = 0; i < std::max(1, spec.spaceCount); ++i) {
                addSpaceLocked(id, SpaceSpec{});
            }
        }
        createSystemWindowsLocked(id);
        if (!activeMenuBarDisplay_) {
            activeMenuBarDisplay_ = id;
        }
    }
    deliver(std::move(outbox));
    finishReconfigurationLater({{id, kCGDisplayAddFlag | kCGDisplayEnabledFlag | kCGDisplayDesktopShapeChangedFlag}});
    return id;
}

void Machine::disconnectDisplayNow(DisplayID id) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        displayLocked(id);
        if (displays_.size() == 1) {
            throw MachineError("the last display cannot be disconnected");
        }
        reconfigureLocked(id, kCGDisplayBeginConfigurationFlag, outbox);
        removeDisplayLocked(id);
    }
    deliver(std::move(outbox));
    finishReconfigurationLater({{id, kCGDisplayRemoveFlag | kCGDisplayDisabledFlag | kCGDisplayDesktopShapeChangedFlag}});
}

void Machine::removeDisplayLocked(DisplayID id) {
    bool wasPrimary = primaryDisplayLocked() == id;
    auto found = std::find_if(displays_.begin(), displays_.end(), [&](const Display& d) { return d.id == id; });
    Display removed = *found;
    displays_.erase(found);
    for (WindowID window : systemWindows_[id]) {
        removeWindowLocked(window);
    }
    systemWindows_.erase(id);

    if (wasPrimary) {
        // Another display becomes the primary one: the global origin moves to its corner.
        auto next = std::find_if(displays_.begin(), displays_.end(), [](const Display& d) { return !d.mirrorOf; });
        if (next == displays_.end()) {
            next = displays_.begin();
        }
        double dx = -next->bounds.origin.x;
        double dy = -next->bounds.origin.y;
        for (auto& display : displays_) {
            display.bounds = CGRectOffset(display.bounds, dx, dy);
        }
        for (auto& entry : windows_) {
            entry.second.bounds = CGRectOffset(entry.second.bounds, dx, dy);
        }
        removed.bounds = CGRectOffset(removed.bounds, dx, dy);
    }
    auto primary = primaryDisplayLocked();
    // The display's desktops go; their windows land on the primary display's current desktop, inside its frame.
    if (!removed.spaces.empty() && primary) {
        auto& target = displayLocked(*spaceOwnerLocked(*primary));
        const auto& targetBounds = displayLocked(*primary).bounds;
        for (SpaceID space : removed.spaces) {
            for (auto& entry : windows_) {
                auto& window = entry.second;
                if (window.spaces.erase(space) == 0) {
                    continue;
                }
                window.spaces.insert(target.currentSpace);
                double x = std::clamp(window.bounds.origin.x - removed.bounds.origin.x + targetBounds.origin.x,
                                      targetBounds.origin.x,
                                      std::max(targetBounds.origin.x, CGRectGetMaxX(targetBounds) - window.bounds.size.width));
                double y = std::clamp(window.bounds.origin.y - removed.bounds.origin.y + targetBounds.origin.y,
                                      targetBounds.origin.y,
                                      std::max(targetBounds.origin.y, CGRectGetMaxY(targetBounds) - window.bounds.size.height));
                window.bounds.origin = CGPointMake(x, y);
            }
            spaces_.erase(space);
        }
    }
    if (activeMenuBarDisplay_ == id) {
        activeMenuBarDisplay_ = primary;
    }
    for (auto& display : displays_) {
        if (display.mirrorOf == id) {
            display.mirrorOf.reset();
        }
    }
}

void Machine::setDisplayBoundsNow(DisplayID id, const CGRect& bounds) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        auto& display = displayLocked(id);
        reconfigureLocked(id, kCGDisplayBeginConfigurationFlag, outbox);
        display.bounds = CGRectStandardize(bounds);
    }
    deliver(std::move(outbox));
    finishReconfigurationLater({{id, kCGDisplayMovedFlag | kCGDisplayDesktopShapeChangedFlag}});
}

void Machine::setDisplayModeNow(DisplayID id, const DisplayMode& mode) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        auto& display = displayLocked(id);
        reconfigureLocked(id, kCGDisplayBeginConfigurationFlag, outbox);
        display.mode = mode;
    }
    deliver(std::move(outbox));
    finishReconfigurationLater({{id, kCGDisplaySetModeFlag}});
}

void Machine::setDisplayMirroring(DisplayID id, std::optional<DisplayID> mirrorOf) {
    Outbox outbox;
    {
        std::lock_guard lock(mutex_);
        auto& display = displayLocked(id);
        if (mirrorOf) {
            displayLocked(*mirrorOf);
        }
        reconfigureLocked(id, kCGDisplayBeginConfigurationFlag, outbox);
        auto& mirror = displayLocked(id);
        if (mirrorOf && !mirror.mirrorOf) {
            // A mirror shows another display's desktops: its own go, their windows with them to the source.
            auto& source = displayLocked(*spaceOwnerLocked(*mirrorOf));
            for (SpaceID space : mirror.spaces) {
                moveWindowsOffSpaceLocked(space, source.currentSpace);
                spaces_.erase(space);
            }
            mirror.spaces.clear();
            mirror.currentSpace = 0;
        } else if (!mirrorOf && display.mirrorOf && spaceOwnerLocked(id) == id) {
            display.mirrorOf.reset();
            addSpaceLocked(id, SpaceSpec{});
        }
        displayLocked(id).mirrorOf = mirrorOf;
    }
    deliver(std::move(outbox));
    finishReconfigurationLater({{id, mirrorOf ? kCGDisplayMirrorFlag : kCGDisplayUnMirrorFlag}});
}

void Machine::setDisplayDock(DisplayID id, double bottom, double left, double right) {
    std::lock_guard lock(mutex_);
    auto& display = displayLocked(id);
    display.dockBottom = bottom;
    display.dockLeft = left;
    display.dockRight = right;
}

void Machine::reconfigureLocked(DisplayID display, std::uint32_t flags, Outbox& outbox) {
    outbox.reconfigurations.emplace_back(display, flags);
}

void Machine::finishReconfigurationLater(std::vector<std::pair<DisplayID, std::uint32_t>> changes) {
    Concurrency::Duration delay;
    {
        std::lock_guard lock(mutex_);
        if (suppressed_) {
            return;
        }
        delay = settings_.reconfigurationDelay;
    }
    effects_.after(delay, [weak = weak_from_this(), changes = std::move(changes)]() mutable {
        auto machine = weak.lock();
        if (!machine) {
            return;
        }
        Outbox outbox;
        outbox.reconfigurations = std::move(changes);
        outbox.standard(NSApplicationDidChangeScreenParametersNotification);
        machine->deliver(std::move(outbox));
    });
}

void Machine::createSystemWindowsLocked(DisplayID id) {
    for (const auto& entry : processes_) {
        if (entry.second.bundleIdentifier == std::optional<std::string>("com.apple.dock")) {
            createDockWindowsLocked(id, entry.first);
        } else if (entry.second.name == "WindowServer") {
            const auto& display = displayLocked(id);
            WindowSpec menuBar;
            menuBar.title = "Menubar";
            menuBar.bounds = CGRectMake(display.bounds.origin.x, display.bounds.origin.y, display.bounds.size.width,
                                        display.menuBarHeight);
            menuBar.level = kCGMainMenuWindowLevel;
            menuBar.onAllSpaces = true;
            systemWindows_[id].push_back(createWindowLocked(entry.first, menuBar));
        }
    }
}

void Machine::createDockWindowsLocked(DisplayID id, PID dock) {
    const auto& display = displayLocked(id);
    auto& windows = systemWindows_[id];
    WindowSpec picture;
    picture.title = "Wallpaper-" + displayIdentifier(display);
    picture.bounds = display.bounds;
    picture.level = kCGDesktopWindowLevel;
    picture.onAllSpaces = true;
    picture.atBack = true;
    windows.push_back(createWindowLocked(dock, picture));
    if (display.dockBottom > 0) {
        WindowSpec bar;
        bar.title = "Dock";
        bar.bounds = CGRectMake(display.bounds.origin.x, CGRectGetMaxY(display.bounds) - display.dockBottom,
                                display.bounds.size.width, display.dockBottom);
        bar.level = kCGDockWindowLevel;
        bar.onAllSpaces = true;
        windows.push_back(createWindowLocked(dock, bar));
    }
}

std::vector<Display> Machine::displays() const {
    std::lock_guard lock(mutex_);
    return displays_;
}

std::optional<Display> Machine::display(DisplayID id) const {
    std::shared_lock lock(mutex_);
    for (const auto& display : displays_) {
        if (display.id == id) {
            return display;
        }
    }
    return std::nullopt;
}

std::optional<DisplayID> Machine::primaryDisplay() const {
    std::lock_guard lock(mutex_);
    return primaryDisplayLocked();
}

std::vector<Display> Machine::screens() const {
    std::shared_lock lock(mutex_);
    std::vector<Display> result;
    auto primary = primaryDisplayLocked();
    for (const auto& display : displays_) {
        if (display.mirrorOf) {
            continue;
        }
        if (display.id == primary) {
            result.insert(result.begin(), display);
        } else {
            result.push_back(display);
        }
    }
    return result;
}

std::optional<DisplayID> Machine::activeMenuBarDisplay() const {
    std::lock_guard lock(mutex_);
    if (!settings_.displaysHaveSeparateSpaces) {
        return primaryDisplayLocked();
    }
    return activeMenuBarDisplay_ ? activeMenuBarDisplay_ : primaryDisplayLocked();
}

void Machine::setActiveMenuBarDisplay(DisplayID id) {
    std::lock_guard lock(mutex_);
    displayLocked(id);
    activeMenuBarDisplay_ = id;
}

void Machine::notePointerPress(CGPoint location) {
    std::lock_guard lock(mutex_);
    for (const auto& display : displays_) {
        if (!display.mirrorOf && CGRectContainsPoint(display.bounds, location)) {
            if (activeMenuBarDisplay_ != display.id) {
                activeMenuBarDisplay_ = display.id;
                noteChangeLocked();
            }
            return;
        }
    }
}

std::string Machine::displayIdentifier(const Display& display) { return display.uuid; }

std::optional<DisplayID> Machine::displayForIdentifier(const std::string& identifier) const {
    std::lock_guard lock(mutex_);
    for (const auto& display : displays_) {
        if (displayIdentifier(display) == identifier) {
            return display.id;
        }
    }
    return std::nullopt;
}

CGRect Machine::appKitRect(const CGRect& rect) const {
    std::shared_lock lock(mutex_);
    double height = primaryHeightLocked();
    return CGRectMake(rect.origin.x, height - rect.origin.y - rect.size.height, rect.size.width, rect.size.height);
}

CGRect Machine::windowServerRect(const CGRect& rect) const {
    return appKitRect(rect);
}

std::uint64_t Machine::addReconfigurationCallback(ReconfigurationCallback callback) {
    std::lock_guard lock(mutex_);
    auto token = nextToken_++;
    reconfigurationCallbacks_.emplace(token, std::move(callback));
    return token;
}

void Machine::removeReconfigurationCallback(std::uint64_t token) {
    ReconfigurationCallback removed;
    std::lock_guard lock(mutex_);
    if (auto found = reconfigurationCallbacks_.find(token); found != reconfigurationCallbacks_.end()) {
        removed = std::move(found->second);
        reconfigurationCallbacks_.erase(found);
    }
}

// MARK: - Lookups with the lock held

Display& Machine::displayLocked(DisplayID id) {
    for (auto& display : displays_) {
        if (display.id == id) {
            return display;
        }
    }
    throw MachineError("no display " + std::to_string(id));
}

const Display& Machine::displayLocked(DisplayID id) const {
    return const_cast<Machine*>(this)->displayLocked(id);
}

std::optional<DisplayID> Machine::primaryDisplayLocked() const {
    const Display* fallback = nullptr;
    for (const auto& display : displays_) {
        if (display.mirrorOf) {
            continue;
        }
        if (display.bounds.origin.x == 0 && display.bounds.origin.y == 0) {
            return display.id;
        }
        if (!fallback) {
            fallback = &display;
        }
    }
    if (fallback) {
        return fallback->id;
    }
    return displays_.empty() ? std::nullopt : std::optional<DisplayID>(displays_.front().id);
}

double Machine::primaryHeightLocked() const {
    auto primary = primaryDisplayLocked();
    return primary ? displayLocked(*primary).bounds.size.height : 0;
}

bool Machine::onSomeDisplayLocked(const CGRect& rect) const {
    return std::any_of(displays_.begin(), displays_.end(), [&](const Display& display) {
        return !CGRectIsNull(CGRectIntersection(display.bounds, rect));
    });
}

std::optional<DisplayID> Machine::displayForRectLocked(const CGRect& rect) const {
    std::optional<DisplayID> best;
    double bestArea = 0;
    for (const auto& display : displays_) {
        if (display.mirrorOf) {
            continue;
        }
        auto overlap = CGRectIntersection(display.bounds, rect);
        if (CGRectIsNull(overlap)) {
            continue;
        }
        double area = overlap.size.width * overlap.size.height;
        if (!best || area > bestArea) {
            best = display.id;
            bestArea = area;
        }
    }
    return best ? best : primaryDisplayLocked();
}

} // namespace Simulator
