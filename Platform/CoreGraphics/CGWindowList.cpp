/*
 * Selects windows from the simulated machine and turns them into description dictionaries, or asks
 * the machine for one window's image. The list calls pace themselves as window-server calls,
 * collect the descriptions in a CFValue array and wrap it in a new reference. Finding no window
 * gives an empty array rather than null.
 */
#include "Platform/CoreGraphics/CGWindowList.hpp"

#include "Platform/Simulator/Machine.hpp"

#include <algorithm>

CFArrayRef CGWindowListCopyWindowInfo(CGWindowListOption option, CGWindowID relativeToWindow) {
    auto machine = Simulator::Machine::current();
    machine->windowServerPace().beginCall();
    auto windows = machine->windowsFrontToBack();
    constexpr CGWindowListOption relativeOptions = kCGWindowListOptionOnScreenAboveWindow |
                                                   kCGWindowListOptionOnScreenBelowWindow |
                                                   kCGWindowListOptionIncludingWindow;
    // "Including" is left out here: alone it does not restrict the list to on-screen windows.
    bool onScreenOnly = (option & (kCGWindowListOptionOnScreenOnly | kCGWindowListOptionOnScreenAboveWindow |
                                   kCGWindowListOptionOnScreenBelowWindow)) != 0;
    std::vector<Simulator::Window> selected;
    // Without both a window and a relative option the whole list is used, though "above" or
    // "below" still drops off-screen windows.
    if (relativeToWindow != kCGNullWindowID && (option & relativeOptions) != 0) {
        auto position = std::find_if(windows.begin(), windows.end(),
                                     [&](const Simulator::Window& window) { return window.id == relativeToWindow; });
        if (position == windows.end()) {
            return CFValueCreate(CFValue::Array{});
        }
        // The parts are appended as above, itself, below, which keeps the front-to-back order.
        // With windows 7, 5, 3 and 5 as the reference, above plus including gives 7, 5.
        if (option & kCGWindowListOptionOnScreenAboveWindow) {
            selected.insert(selected.end(), windows.begin(), position);
        }
        if (option & kCGWindowListOptionIncludingWindow) {
            selected.push_back(*position);
        }
        if (option & kCGWindowListOptionOnScreenBelowWindow) {
            selected.insert(selected.end(), position + 1, windows.end());
        }
    } else {
        selected = std::move(windows);
    }
    CFValue::Array list;
    for (const auto& window : selected) {
        // The window asked for by number stays in the list even when it is off screen; the
        // desktop-element test below can still drop it.
        bool isRelative = window.id == relativeToWindow && (option & kCGWindowListOptionIncludingWindow);
        if (onScreenOnly && !isRelative && !machine->isWindowOnScreen(window.id)) {
            continue;
        }
        if ((option & kCGWindowListExcludeDesktopElements) && window.level <= kCGDesktopIconWindowLevel) {
            continue;
        }
        list.emplace_back(machine->windowDescription(window));
    }
    return CFValueCreate(std::move(list));
}

CFArrayRef CGWindowListCreateDescriptionFromArray(const CFArrayRef& windowArray) {
    CFIndex count = CFArrayGetCount(windowArray);
    // A count of -1 means the argument is null or not an array; an empty array passes and gives an
    // empty list.
    if (count < 0) {
        return nullptr;
    }
    auto machine = Simulator::Machine::current();
    machine->windowServerPace().beginCall();
    CFValue::Array list;
    for (CFIndex index = 0; index < count; ++index) {
        const CFValue* element = CFArrayGetValueAtIndex(windowArray, index);
        // Elements that are not whole numbers in the 32-bit unsigned range are skipped, not
        // treated as errors.
        auto number = element ? element->uint32Value() : std::nullopt;
        if (!number) {
            continue;
        }
        if (auto window = machine->window(*number)) {
            list.emplace_back(machine->windowDescription(*window));
        }
    }
    return CFValueCreate(std::move(list));
}

CGImageRef CGWindowListCreateImage(CGRect screenBounds, CGWindowListOption listOption, CGWindowID windowID,
                                   CGWindowImageOption imageOption) {
    // Unsupported requests are turned away before the machine is asked.
    if (!CGRectIsNull(screenBounds) || listOption != kCGWindowListOptionIncludingWindow ||
        windowID == kCGNullWindowID) {
        return nullptr;
    }
    return Simulator::Machine::current()->windowListImage(windowID,
                                                           (imageOption & kCGWindowImageNominalResolution) != 0);
}
