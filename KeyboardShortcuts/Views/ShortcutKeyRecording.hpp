#pragma once

#include "KeyboardShortcuts/Model/Name.hpp"
#include "Platform/AppKit/NSEvent.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace KeyboardShortcuts {

// One recorder's wait for a key: a local key-down monitor and the process-wide recording flag, which makes the
// event taps let key-downs through to it. Only one recording runs at a time: beginning one ends the other. Only
// the recording that set the flag clears it. A recording ends when it is ended, when its widget's window stops
// being key, when this program resigns active, and when it is destroyed. Main thread only.
class ShortcutKeyRecording {
public:
    // Answers the event the application goes on with (null swallows it).
    using KeyHandler = std::function<std::shared_ptr<NSEvent>(const std::shared_ptr<NSEvent>&)>;

    // `ended` is called whenever the recording ends, whatever ended it.
    ShortcutKeyRecording(QWidget& owner, std::function<void()> ended);
    ~ShortcutKeyRecording();
    ShortcutKeyRecording(const ShortcutKeyRecording&) = delete;
    ShortcutKeyRecording& operator=(const ShortcutKeyRecording&) = delete;

    void begin(KeyHandler handler);
    void end();
    bool isRecording() const { return monitor_ != nullptr; }

    // The recording that runs now, if any.
    static ShortcutKeyRecording* current();

private:
    void stopObserving();

    QWidget& owner_;
    std::function<void()> ended_;
    std::shared_ptr<NSObject> monitor_;
    std::optional<Foundation::NotificationCenter::ObserverToken> windowObserver_;
    std::optional<Foundation::NotificationCenter::ObserverToken> applicationObserver_;
};

// Calls `changed` whenever the registry announces a change of exactly this name (raw value, display name and
// default all equal). Remove the observer with the default centre's `removeObserver`.
Foundation::NotificationCenter::ObserverToken observeShortcutChanges(const Name& name, std::function<void()> changed);

} // namespace KeyboardShortcuts
