#pragma once

#include "KeyboardShortcuts/EventTaps/TapThread.hpp"
#include "KeyboardShortcuts/Model/Name.hpp"
#include "KeyboardShortcuts/Model/Shortcut.hpp"
#include "Platform/Combine/Core/AnyCancellable.hpp"
#include "Platform/CoreGraphics/CGEventTap.hpp"
#include "Platform/Foundation/Notifications/Notification.hpp"
#include "Platform/Foundation/Objects/NSObject.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"
#include "Platform/Foundation/Values/UUID.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace KeyboardShortcuts {

class CGEventShortcutHandler;
class CGEventDefaultTapHandler;
class CGEventListenTapHandler;

// The process's one owner of the event taps for shortcuts and observers. It holds three registries of weakly
// held handlers and keeps two taps to match: the default tap (filtering, at session level), whose handlers
// may pass, replace or drop events and through which named shortcuts are matched against key-downs, and the
// listen-only tap (at annotated-session level), whose handlers only observe, on a serial queue of their own.
// Each tap runs on a thread with its own run loop; a tap is made with the first handler that needs it,
// widened (never narrowed) when a handler needs another event type, stopped with its last handler, and both
// are made afresh after the machine wakes or the session is unlocked.
class CGEventTapManager : public NSObject, public std::enable_shared_from_this<CGEventTapManager> {
public:
    struct ListenerID {
        Foundation::UUID uuid;
        CGEventType eventType = kCGEventNull;
        friend bool operator==(const ListenerID&, const ListenerID&) = default;
    };
    template <class Handler> struct HandlerWeakRef {
        ListenerID id;
        std::weak_ptr<Handler> handler;
    };

    // Key down, left mouse down, dragged and up, scroll wheel: always on the default tap while it exists.
    static constexpr CGEventMask defaultTapBaseMask = 0x400446;
    // Key down, mouse moved, left and right mouse down and up, left mouse dragged.
    static constexpr CGEventMask listenOnlyBaseMask = 0x47E;

    static std::shared_ptr<CGEventTapManager> shared();
    ~CGEventTapManager() override;

    // Any thread.
    void addShortcutHandler(const std::shared_ptr<CGEventShortcutHandler>& handler);
    void addDefaultTapHandler(const std::shared_ptr<CGEventDefaultTapHandler>& handler);
    void addListenHandler(const std::shared_ptr<CGEventListenTapHandler>& handler);
    void removeHandler(const ListenerID& id);

    // The shortcuts bound now: the enabled named shortcuts, then the shortcuts of the key-down default-tap
    // handlers of normal priority.
    static std::vector<Shortcut> activeShortcuts();

    // The masks the taps were made with (0 while there is none).
    CGEventMask defaultTapMask() const;
    CGEventMask listenOnlyTapMask() const;
    bool hasDefaultTapThread() const;
    bool hasListenOnlyTapThread() const;
    // Tap threads this manager started that have not ended yet.
    std::size_t runningTapThreadCount() const;

    // Both taps stopped and made again for the handlers registered (what a wake does).
    void restartTaps();

private:
    struct Tap {
        CFMachPortRef eventTap;
        CFRunLoopSourceRef runLoopSource;
        CFRunLoopRef tapRunLoop;
        std::shared_ptr<TapThread> tapThread;
        CGEventMask tapMask = 0;
    };

    CGEventTapManager();
    void subscribeToNotifications();

    // With the lock held.
    void updateTaps();
    void pruneReleasedHandlers();
    void startTap(Tap& tap, bool listenOnly, CGEventMask mask);
    void stopTap(Tap& tap);

    static CGEventRef defaultTapCallback(CGEventTapProxy proxy, CGEventType type, const CGEventRef& event,
                                         void* userInfo);
    static CGEventRef listenOnlyTapCallback(CGEventTapProxy proxy, CGEventType type, const CGEventRef& event,
                                            void* userInfo);
    // Re-enables the tap the system turned off.
    void reenable(const Tap& tap);
    CGEventRef handleDefaultTapEvent(CGEventType type, const CGEventRef& event);
    // With the lock held: the name's stored shortcut as last read (read and kept on a miss, none included).
    const std::optional<Shortcut>& cachedShortcut(const Name& name);
    std::vector<std::function<void()>>
    matchingShortcutActions(const CGEventRef& event,
                            const std::vector<std::shared_ptr<CGEventShortcutHandler>>& handlers);
    void deliverListenOnlyEvent(CGEventType type, const CGEventRef& event);
    void shortcutDidChange(const Foundation::Notification& notification);

    std::vector<HandlerWeakRef<CGEventShortcutHandler>> shortcutHandlers_;
    std::vector<HandlerWeakRef<CGEventDefaultTapHandler>> defaultTapHandlers_;
    std::vector<HandlerWeakRef<CGEventListenTapHandler>> listenHandlers_;
    Tap defaultTap_;
    Tap listenOnlyTap_;
    mutable std::recursive_mutex lock_;
    std::unique_ptr<Foundation::DispatchQueue> listenOnlyHandlerQueue_;
    std::unordered_map<Name, std::optional<Shortcut>> shortcutCache_;
    std::vector<Combine::AnyCancellable> notificationCancellables_;
    // Every tap thread started, until seen to have ended.
    mutable std::vector<std::shared_ptr<TapThread>> tapThreads_;
};

} // namespace KeyboardShortcuts

template <> struct std::hash<KeyboardShortcuts::CGEventTapManager::ListenerID> {
    std::size_t operator()(const KeyboardShortcuts::CGEventTapManager::ListenerID& id) const noexcept {
        return std::hash<Foundation::UUID>{}(id.uuid) ^ (std::hash<std::uint32_t>{}(id.eventType) << 1);
    }
};
