/*
 * Runs one key recording at a time by installing a local key-down monitor and raising the
 * registry's recording flag. A static pointer names the running recording, so a new one can end
 * its predecessor first. Losing the key window or the active application leads to the same end
 * method as an explicit stop, and a non-null monitor is what marks a recording as running. A
 * separate helper filters the registry's change notifications down to one name.
 */
#include "KeyboardShortcuts/Views/ShortcutKeyRecording.hpp"

#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"
#include "Platform/AppKit/NSApplication.hpp"
#include "Platform/AppKit/NSWindow.hpp"
#include "Platform/AppKit/Views/WidgetWindowContent.hpp"

namespace KeyboardShortcuts {

namespace {

// Returns a reference so that callers can replace the pointer itself. It does not own the
// recording; end clears it, and the destructor calls end.
ShortcutKeyRecording*& runningShortcutKeyRecording() {
    static ShortcutKeyRecording* running = nullptr;
    return running;
}

} // namespace

ShortcutKeyRecording::ShortcutKeyRecording(QWidget& owner, std::function<void()> ended)
    : owner_(owner), ended_(std::move(ended)) {}

ShortcutKeyRecording::~ShortcutKeyRecording() {
    // Dropped first so that destruction ends the recording without calling back into an owner that
    // may itself be going away.
    ended_ = nullptr;
    end();
}

ShortcutKeyRecording* ShortcutKeyRecording::current() { return runningShortcutKeyRecording(); }

void ShortcutKeyRecording::begin(KeyHandler handler) {
    if (auto* other = runningShortcutKeyRecording(); other && other != this) {
        // Runs the other recording's callback and clears the flag before this one claims both.
        other->end();
    }
    if (isRecording()) {
        // Beginning again on the same object swaps the handler quietly: the old monitor and
        // observers go, but ended_ is not called.
        NSEvent::removeMonitor(std::exchange(monitor_, nullptr));
        stopObserving();
    }
    runningShortcutKeyRecording() = this;
    setRecordingShortcut(true);
    monitor_ = NSEvent::addLocalMonitorForEventsMatchingMask(NSEventMaskKeyDown, std::move(handler));
    auto& center = Foundation::NotificationCenter::defaultCenter();
    // A widget outside a window gets no window observer; its recording still ends when the
    // application resigns active.
    if (auto window = WidgetWindowContent::windowOfWidget(&owner_)) {
        windowObserver_ = center.addObserver(NSWindowDidResignKeyNotification, window.get(),
                                             [this](const Foundation::Notification&) { end(); });
    }
    applicationObserver_ = center.addObserver(NSApplicationDidResignActiveNotification, nullptr,
                                              [this](const Foundation::Notification&) { end(); });
}

void ShortcutKeyRecording::end() {
    if (!isRecording()) {
        return;
    }
    // Emptying the member before the removal means a nested call to end finds nothing running and
    // returns.
    NSEvent::removeMonitor(std::exchange(monitor_, nullptr));
    stopObserving();
    if (runningShortcutKeyRecording() == this) {
        runningShortcutKeyRecording() = nullptr;
        setRecordingShortcut(false);
    }
    // Called last, when the monitor, observers and flag are already released, so the callback may
    // begin a new recording.
    if (ended_) {
        ended_();
    }
}

Foundation::NotificationCenter::ObserverToken observeShortcutChanges(const Name& name, std::function<void()> changed) {
    return Foundation::NotificationCenter::defaultCenter().addObserver(
        shortcutByNameDidChange, nullptr,
        [name, changed = std::move(changed)](const Foundation::Notification& notification) {
            // A notification without a Name under this key is ignored.
            const auto* changedName = notification.objectForKey<Name>("name");
            if (changedName && *changedName == name) {
                changed();
            }
        });
}

void ShortcutKeyRecording::stopObserving() {
    auto& center = Foundation::NotificationCenter::defaultCenter();
    if (windowObserver_) {
        center.removeObserver(*std::exchange(windowObserver_, std::nullopt));
    }
    if (applicationObserver_) {
        center.removeObserver(*std::exchange(applicationObserver_, std::nullopt));
    }
}

} // namespace KeyboardShortcuts
