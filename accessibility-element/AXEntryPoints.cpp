/*
 * Obtains the elements from which other Accessibility reads start, and chains them into shortcuts.
 * Window lists all go through `windows`; the paths to it differ in how they find the application:
 * directly, by pid, or by looking up a window's owner in the window list. The frontmost shortcuts
 * ask the workspace for the application first and stop with null when there is none.
 */
#include "accessibility-element/AXEntryPoints.hpp"

#include "Platform/AppKit/NSWorkspace.hpp"
#include "Platform/Accessibility/AXTrust.hpp"
#include "Platform/Accessibility/AXUIElementCalls.hpp"
#include "Platform/CoreGraphics/Types/CGWindowListKeys.hpp"
#include "Platform/Foundation/Processes/ProcessInfo.hpp"
#include "accessibility-element/AXElementAttributes.hpp"
#include "accessibility-element/CGWindowInfoHelper.hpp"

namespace AccessibilityElement {

AXUIElementRef systemWide() {
    // A function-local static is initialized under a lock, so threads racing on the first call
    // still get the same element.
    static const AXUIElementRef element = AXUIElementCreateSystemWide();
    return element;
}

AXUIElementRef application(pid_t pid) { return AXUIElementCreateApplication(pid); }

// The tag is built in place because Attributes has no constant for this name.
AXUIElementRef focusedApplication() { return value(systemWide(), ElementAttribute{"AXFocusedApplication"}); }

AXUIElementRef frontmostApplication() {
    auto frontmost = NSWorkspace::sharedWorkspace().frontmostApplication();
    return frontmost ? application(frontmost->processIdentifier()) : nullptr;
}

// The point is in screen coordinates measured from the top left.
AXUIElementRef elementAtPosition(const AXUIElementRef& application, float x, float y, AXError& error) {
    AXUIElementRef element;
    error = AXUIElementCopyElementAtPosition(application, x, y, &element);
    // The code decides: whatever the call left in `element` is dropped unless it reported success.
    return error == kAXErrorSuccess ? element : nullptr;
}

AXUIElementRef elementAtPosition(const AXUIElementRef& application, float x, float y) {
    AXError ignored = kAXErrorSuccess;
    return elementAtPosition(application, x, y, ignored);
}

std::shared_ptr<NSRunningApplication> runningApplication(const AXUIElementRef& element) {
    auto owner = pid(element);
    return owner ? NSRunningApplication::runningApplicationWithProcessIdentifier(*owner) : nullptr;
}

bool isProcessTrusted() { return AXIsProcessTrusted(); }

bool isProcessTrustedWithPrompt() {
    auto options = CFValueCreate(CFValue(CFValue::Dictionary{{kAXTrustedCheckOptionPrompt, CFValue(true)}}));
    return AXIsProcessTrustedWithOptions(options);
}

bool isSandboxed() { return Foundation::ProcessInfo::processInfo().environment().count("APP_SANDBOX_CONTAINER_ID") != 0; }

std::optional<std::vector<AXUIElementRef>> windowsOfElement(const AXUIElementRef& element) { return windows(element); }

std::optional<std::vector<AXUIElementRef>> windowsOfProcess(pid_t pid) { return windows(application(pid)); }

std::optional<std::vector<AXUIElementRef>> windowsOfWindowOwner(std::uint32_t windowNumber) {
    // The on-screen option means that the number of a minimized window finds no entry and gives
    // nothing.
    auto info = CGWindowInfoHelper::windowInfo(windowNumber, kCGWindowListOptionOnScreenOnly);
    if (!info) {
        return std::nullopt;
    }
    auto owner = info->find(kCGWindowOwnerPID);
    // The missing key is tested first because the end iterator must not be dereferenced. A Boolean
    // entry counts as no pid, so true cannot pass for pid 1.
    auto pid = owner == info->end() || owner->second.getIf<bool>() ? std::nullopt : owner->second.int32Value();
    if (!pid) {
        return std::nullopt;
    }
    return windows(application(*pid));
}

AXUIElementRef focusedWindowOf(const AXUIElementRef& application) {
    return value(application, Attributes::focusedWindow);
}

AXUIElementRef mainWindowOf(const AXUIElementRef& application) { return value(application, Attributes::mainWindow); }

AXUIElementRef focusedWindowOfFrontmostApplication() {
    auto frontmost = frontmostApplication();
    return frontmost ? focusedWindowOf(frontmost) : nullptr;
}

AXUIElementRef mainWindowOfFrontmostApplication() {
    auto frontmost = frontmostApplication();
    return frontmost ? mainWindowOf(frontmost) : nullptr;
}

} // namespace AccessibilityElement
