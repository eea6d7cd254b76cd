#pragma once

#include "KeyboardShortcuts/EventTaps/EventTapDecision.hpp"
#include "KeyboardShortcuts/EventTaps/TapThread.hpp"
#include "Platform/CoreGraphics/CGEventTap.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace KeyboardShortcuts {

class MouseSessionEventTapManager;

// A handler on the mouse-session tap: its action decides, on the tap's thread, what becomes of each event of
// its type. Registered from its making until its destruction.
class MouseSessionEventTapHandler {
public:
    using Decision = EventTapDecision;
    // The proxy may be absent.
    using Action = std::function<Decision(CGEventTapProxy proxy, CGEventType type, const CGEventRef& event)>;

    static std::shared_ptr<MouseSessionEventTapHandler> make(CGEventType eventType, Action action);
    ~MouseSessionEventTapHandler();
    MouseSessionEventTapHandler(const MouseSessionEventTapHandler&) = delete;
    MouseSessionEventTapHandler& operator=(const MouseSessionEventTapHandler&) = delete;

    const Foundation::UUID id;
    const CGEventType eventType;
    const Action action;

private:
    MouseSessionEventTapHandler(CGEventType eventType, Action action);
};

// The filtering tap inserted at the head of the session's stream, for mouse events: its handlers see them
// before the session's other taps. While it runs it records where the pointer was for every event another
// process (or the hardware) produced. The tap is made with the first handler and stopped with the last, on a
// thread of its own with its own run loop.
class MouseSessionEventTapManager : public std::enable_shared_from_this<MouseSessionEventTapManager> {
public:
    struct WeakHandler {
        Foundation::UUID id;
        std::weak_ptr<MouseSessionEventTapHandler> handler;
    };

    // Left and right mouse down, dragged and up, mouse moved.
    static constexpr CGEventMask eventMask = 0xFE;

    static std::shared_ptr<MouseSessionEventTapManager> shared();

    void add(const std::shared_ptr<MouseSessionEventTapHandler>& handler);
    void remove(const Foundation::UUID& id);

    bool hasTapThread() const;
    // Tap threads this manager started that have not ended yet.
    std::size_t runningTapThreadCount() const;

private:
    MouseSessionEventTapManager() = default;
    // With the lock held.
    void startTap();
    void stopTap();
    static CGEventRef tapCallback(CGEventTapProxy proxy, CGEventType type, const CGEventRef& event,
                                  void* userInfo);

    mutable std::recursive_mutex lock_;
    std::vector<WeakHandler> handlers_;
    CFMachPortRef eventTap_;
    CFRunLoopSourceRef runLoopSource_;
    CFRunLoopRef tapRunLoop_;
    std::shared_ptr<TapThread> tapThread_;
    mutable std::vector<std::shared_ptr<TapThread>> tapThreads_;
};

} // namespace KeyboardShortcuts
