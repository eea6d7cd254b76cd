/*
 * Handles what happens when the material view enters or leaves a window. On leaving, the old
 * window gets back its saved settings, the backdrop registration is undone and the main-state
 * observers are dropped; on entering, the same things are set up for the new window and the look
 * is worked out again. A window is reconfigured just when the view hosts it, that is, when it is
 * the content view or is marked as one. `window_` carries the old window from one move to the
 * next, so the two move methods must run as a pair.
 */
#include "MaterialView/Views/NSMaterialView.hpp"

#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/NSWindow+Views.hpp"
#include "Platform/CoreGraphics/Types/CGTypes.hpp"
#include "Platform/Darwin/Loader.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

namespace MaterialView {

namespace {

using SetWindowTagsFunction = CGError (*)(CGSConnectionID, CGWindowID, std::uint64_t*, int);

// Found by name in the private framework; null when it is missing.
SetWindowTagsFunction windowTagSetter() {
    // The handle stays open, which keeps the code behind the returned function loaded. A missing
    // symbol gives null as well, so callers have one case to test.
    void* framework = Darwin::dlopen(Darwin::skyLightFrameworkPath, RTLD_LAZY);
    if (framework == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<SetWindowTagsFunction>(Darwin::dlsym(framework, "CGSSetWindowTags"));
}

bool booleanOr(const std::any& value, bool fallback) {
    // The pointer form of `any_cast` gives null instead of throwing, so an empty value or one of
    // another type, such as an integer 1, yields the fallback.
    const auto* flag = std::any_cast<bool>(&value);
    return flag ? *flag : fallback;
}

void scheduleWindowTag(const std::weak_ptr<NSWindow>& window, std::int32_t connection) {
    // Runs in a later turn of the main queue. The window is held weakly, so a pending call does
    // not keep it alive.
    Foundation::DispatchQueue::main().async(
        [window, connection] { NSMaterialView::WindowConfigurator::applyWindowTag(window, connection); });
}

} // namespace

// MARK: - Window configurator

void NSMaterialView::WindowConfigurator::configure(const std::shared_ptr<NSWindow>& window) {
    auto context = NSApplication::shared().valueForKey("contextID");
    const auto* connection = std::any_cast<std::int32_t>(&context);

    // The present settings are saved before any is changed. Configuring the same window twice
    // without a restore would save the altered values as the originals, which is why the caller
    // compares `configuredWindow` first.
    shouldAutoFlattenLayerTree = booleanOr(window->valueForKey("shouldAutoFlattenLayerTree"), true);
    canHostLayersInWindowServer = booleanOr(window->valueForKey("canHostLayersInWindowServer"), true);
    isOpaque = window->isOpaque();
    backgroundColor = window->backgroundColorOrDefault();

    window->setValueForKey("shouldAutoFlattenLayerTree", false);
    // Written as false and then true, so the second write is a change even where the setting was
    // already on.
    window->setValueForKey("canHostLayersInWindowServer", false);
    window->setValueForKey("canHostLayersInWindowServer", true);
    window->setOpaque(false);
    window->setBackgroundColor(NSColor::colorWithWhite(1.0, 0.001));
    configuredWindow = window;

    // Without a connection number there is no tag to set.
    if (connection == nullptr) {
        return;
    }
    std::weak_ptr<NSWindow> weakWindow = window;
    scheduleWindowTag(weakWindow, *connection);
    // One resize observer at a time: an earlier one would go on tagging the window it was made
    // for.
    if (observer) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*observer);
    }
    // The tag is applied again each time a live resize of this window ends.
    observer = Foundation::NotificationCenter::defaultCenter().addObserver(
        NSWindowDidEndLiveResizeNotification, window.get(),
        [weakWindow, number = *connection](const Foundation::Notification&) { scheduleWindowTag(weakWindow, number); });
}

// Expects a window that `configure` has handled, since it writes back the saved fields as they
// are. Clearing `configuredWindow` at the end allows the same window to be configured again on a
// later visit.
void NSMaterialView::WindowConfigurator::restore(const std::shared_ptr<NSWindow>& window) {
    window->setValueForKey("shouldAutoFlattenLayerTree", shouldAutoFlattenLayerTree);
    window->setValueForKey("canHostLayersInWindowServer", false);
    window->setValueForKey("canHostLayersInWindowServer", canHostLayersInWindowServer);
    window->setOpaque(isOpaque);
    window->setBackgroundColorOrDefault(backgroundColor);
    if (observer) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(*observer);
        observer.reset();
    }
    configuredWindow.reset();
}

void NSMaterialView::WindowConfigurator::applyWindowTag(const std::weak_ptr<NSWindow>& window, std::int32_t connection) {
    // The window may have closed between scheduling and this call.
    auto live = window.lock();
    if (!live) {
        return;
    }
    auto setter = windowTagSetter();
    if (setter == nullptr) {
        return;
    }
    // The function takes a non-const pointer, so it is given a local copy and the constant stays
    // untouched.
    std::uint64_t tags = windowTag;
    setter(connection, static_cast<CGWindowID>(live->windowNumber()), &tags, 64);
}

// MARK: - Moves

void NSMaterialView::viewWillMoveToWindow(NSWindow* newWindow) {
    debugLine(std::string("viewWillMove(toWindow: ") + (newWindow ? "window" : "nil") + ")");
    NSVisualEffectView::viewWillMoveToWindow(newWindow);
    // This is the window being left; `newWindow` serves the log and the superclass. A view that
    // was in no window has nothing to undo.
    auto window = window_.lock();
    if (!window) {
        return;
    }
    // Exactly the window configured during this stay is put back, whatever the view marks itself as now.
    if (configurator_.configuredWindow.lock() == window) {
        configurator_.restore(window);
    }
    if (isRegisteredWithWindow_) {
        if (window->respondsToSelector("_unregisterBackdropView:")) {
            window->_unregisterBackdropView(this);
        }
        isRegisteredWithWindow_ = false;
    }
    // Each arrival in a window adds two observers, so without this a view moved back and forth
    // would react several times to one change.
    for (const auto& token : mainStateObservers_) {
        Foundation::NotificationCenter::defaultCenter().removeObserver(token);
    }
    mainStateObservers_.clear();
    window_.reset();
}

void NSMaterialView::viewDidMoveToWindow() {
    debugLine("[MaterialView] viewDidMoveToWindow");
    NSVisualEffectView::viewDidMoveToWindow();
    auto window = nsWindow();
    // Stored before the steps below, because the appearance, the backing scale and the main-window
    // test all read it.
    window_ = window;
    bool hosting = hostsWindow(window.get());
    if (backdrop_) {
        // Set even when there is no window; the answer then rests on the content-view mark alone.
        backdrop_->setValueForKey("windowServerAware", hosting ? 1.0 : 0.0);
        backdrop_->setValueForKey("allowsSubstituteColor", hosting ? 1.0 : 0.0);
    }
    if (!window) {
        return;
    }
    if (hosting && configurator_.configuredWindow.lock() != window) {
        configurator_.configure(window);
    }
    // The flag keeps registration and removal paired, and it is set only if the window offers the
    // method.
    if (!isRegisteredWithWindow_ && window->respondsToSelector("_registerBackdropView:")) {
        window->_registerBackdropView(this);
        isRegisteredWithWindow_ = true;
    }
    auto& center = Foundation::NotificationCenter::defaultCenter();
    for (const auto& name : {NSWindowDidBecomeMainNotification, NSWindowDidResignMainNotification}) {
        mainStateObservers_.push_back(center.addObserver(
            name, window.get(), [this](const Foundation::Notification& note) { reduceTransparencyChanged(note.name); }));
    }
    // The new window may have another scale and another main state. The name passed next is used
    // for logging; whether the window really is main is asked of the window itself.
    viewDidChangeBackingProperties();
    reduceTransparencyChanged(NSWindowDidBecomeMainNotification);
}

} // namespace MaterialView
