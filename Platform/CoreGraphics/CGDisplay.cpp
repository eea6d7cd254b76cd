#include "Platform/CoreGraphics/CGDisplay.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <mutex>
#include <vector>

namespace {

std::optional<Simulator::Display> find(CGDirectDisplayID id) {
    return Simulator::Machine::current()->display(id);
}

template <class Include>
CGError copyList(std::uint32_t maxDisplays, CGDirectDisplayID* displays, std::uint32_t* count, Include include) {
    std::uint32_t written = 0;
    auto machine = Simulator::Machine::current();
    auto main = machine->primaryDisplay();
    std::vector<CGDirectDisplayID> ids;
    for (const auto& display : machine->displays()) {
        if (include(display)) {
            // The main display comes first.
            if (display.id == main) {
                ids.insert(ids.begin(), display.id);
            } else {
                ids.push_back(display.id);
            }
        }
    }
    if (displays == nullptr) {
        if (count) {
            *count = static_cast<std::uint32_t>(ids.size());
        }
        return kCGErrorSuccess;
    }
    for (CGDirectDisplayID id : ids) {
        if (written == maxDisplays) {
            break;
        }
        displays[written++] = id;
    }
    if (count) {
        *count = written;
    }
    return kCGErrorSuccess;
}

struct Registration {
    std::weak_ptr<Simulator::Machine> machine;
    CGDisplayReconfigurationCallBack callback;
    void* userInfo;
    std::uint64_t token;
};

std::mutex registrationsMutex;
std::vector<Registration> registrations;

} // namespace

CGError CGGetOnlineDisplayList(std::uint32_t maxDisplays, CGDirectDisplayID* displays, std::uint32_t* count) {
    return copyList(maxDisplays, displays, count, [](const Simulator::Display&) { return true; });
}

CGError CGGetActiveDisplayList(std::uint32_t maxDisplays, CGDirectDisplayID* displays, std::uint32_t* count) {
    return copyList(maxDisplays, displays, count, [](const Simulator::Display& display) { return display.isActive(); });
}

CGDirectDisplayID CGMainDisplayID() {
    return Simulator::Machine::current()->primaryDisplay().value_or(kCGNullDirectDisplay);
}

CGRect CGDisplayBounds(CGDirectDisplayID id) {
    auto display = find(id);
    return display ? display->bounds : CGRectZero;
}

std::size_t CGDisplayPixelsWide(CGDirectDisplayID id) {
    auto display = find(id);
    return display ? static_cast<std::size_t>(display->bounds.size.width * display->mode.backingScaleFactor) : 0;
}

std::size_t CGDisplayPixelsHigh(CGDirectDisplayID id) {
    auto display = find(id);
    return display ? static_cast<std::size_t>(display->bounds.size.height * display->mode.backingScaleFactor) : 0;
}

bool CGDisplayIsOnline(CGDirectDisplayID id) { return find(id).has_value(); }

bool CGDisplayIsActive(CGDirectDisplayID id) {
    auto display = find(id);
    return display && display->isActive();
}

bool CGDisplayIsAsleep(CGDirectDisplayID id) {
    auto display = find(id);
    return display && display->asleep;
}

bool CGDisplayIsMain(CGDirectDisplayID id) {
    return id != kCGNullDirectDisplay && Simulator::Machine::current()->primaryDisplay() == id;
}

bool CGDisplayIsBuiltin(CGDirectDisplayID id) {
    auto display = find(id);
    return display && display->builtin;
}

bool CGDisplayIsInMirrorSet(CGDirectDisplayID id) {
    auto machine = Simulator::Machine::current();
    for (const auto& display : machine->displays()) {
        if ((display.id == id && display.mirrorOf) || display.mirrorOf == id) {
            return true;
        }
    }
    return false;
}

CGDirectDisplayID CGDisplayMirrorsDisplay(CGDirectDisplayID id) {
    auto display = find(id);
    return display && display->mirrorOf ? *display->mirrorOf : kCGNullDirectDisplay;
}

std::uint32_t CGDisplayVendorNumber(CGDirectDisplayID id) {
    auto display = find(id);
    return display ? display->vendorNumber : 0;
}

std::uint32_t CGDisplayModelNumber(CGDirectDisplayID id) {
    auto display = find(id);
    return display ? display->modelNumber : 0;
}

std::uint32_t CGDisplaySerialNumber(CGDirectDisplayID id) {
    auto display = find(id);
    return display ? display->serialNumber : 0;
}

CGDisplayModeRef CGDisplayCopyDisplayMode(CGDirectDisplayID id) {
    auto display = find(id);
    if (!display) {
        return nullptr;
    }
    auto mode = std::make_shared<CGDisplayMode>();
    mode->width = static_cast<std::size_t>(display->bounds.size.width);
    mode->height = static_cast<std::size_t>(display->bounds.size.height);
    mode->pixelWidth = static_cast<std::size_t>(display->bounds.size.width * display->mode.backingScaleFactor);
    mode->pixelHeight = static_cast<std::size_t>(display->bounds.size.height * display->mode.backingScaleFactor);
    mode->refreshRate = display->mode.refreshRate;
    mode->ioFlags = display->mode.ioFlags;
    return mode;
}

std::size_t CGDisplayModeGetWidth(const CGDisplayModeRef& mode) { return mode ? mode->width : 0; }
std::size_t CGDisplayModeGetHeight(const CGDisplayModeRef& mode) { return mode ? mode->height : 0; }
std::size_t CGDisplayModeGetPixelWidth(const CGDisplayModeRef& mode) { return mode ? mode->pixelWidth : 0; }
std::size_t CGDisplayModeGetPixelHeight(const CGDisplayModeRef& mode) { return mode ? mode->pixelHeight : 0; }
double CGDisplayModeGetRefreshRate(const CGDisplayModeRef& mode) { return mode ? mode->refreshRate : 0; }
std::uint32_t CGDisplayModeGetIOFlags(const CGDisplayModeRef& mode) { return mode ? mode->ioFlags : 0; }

CFUUIDRef CGDisplayCreateUUIDFromDisplayID(CGDirectDisplayID id) {
    auto display = find(id);
    if (!display) {
        return nullptr;
    }
    return CFValueCreate(CFValue(display->uuid));
}

std::string CFUUIDCreateString(const void*, const CFUUIDRef& uuid) {
    if (!uuid) {
        return {};
    }
    const auto* text = uuid->getIf<std::string>();
    return text ? *text : std::string();
}

CGError CGDisplayRegisterReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo) {
    if (callback == nullptr) {
        return kCGErrorIllegalArgument;
    }
    auto machine = Simulator::Machine::current();
    auto token = machine->addReconfigurationCallback(
        [callback, userInfo](Simulator::DisplayID display, std::uint32_t flags) { callback(display, flags, userInfo); });
    std::lock_guard lock(registrationsMutex);
    registrations.push_back(Registration{machine, callback, userInfo, token});
    return kCGErrorSuccess;
}

CGError CGDisplayRemoveReconfigurationCallback(CGDisplayReconfigurationCallBack callback, void* userInfo) {
    std::vector<Registration> removed;
    {
        std::lock_guard lock(registrationsMutex);
        for (auto it = registrations.begin(); it != registrations.end();) {
            if (it->callback == callback && it->userInfo == userInfo) {
                removed.push_back(*it);
                it = registrations.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& registration : removed) {
        if (auto machine = registration.machine.lock()) {
            machine->removeReconfigurationCallback(registration.token);
        }
    }
    return removed.empty() ? kCGErrorIllegalArgument : kCGErrorSuccess;
}
