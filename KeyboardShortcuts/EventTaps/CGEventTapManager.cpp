/*
 * Keeps the lists of handlers and runs the two event taps they need. Adding or removing a handler
 * recomputes the wanted event types and then starts, stops or restarts a tap thread where that is
 * needed. Waking or unlocking restarts both taps, and a changed shortcut empties the cache that
 * key-down matching reads. The lists, the cache and both tap slots are shared between threads
 * under lock_; pruneReleasedHandlers, updateTaps, startTap, stopTap and cachedShortcut rely on the
 * caller to hold it.
 */
#include "KeyboardShortcuts/EventTaps/CGEventTapManager.hpp"

#include "KeyboardShortcuts/EventTaps/CGEventDefaultTapHandler.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventListenTapHandler.hpp"
#include "KeyboardShortcuts/EventTaps/CGEventShortcutHandler.hpp"
#include "KeyboardShortcuts/Registry/ShortcutRegistry.hpp"
#include "Platform/AppKit/NSWorkspaceNotifications.hpp"
#include "Platform/Combine/Schedulers/ExecutorScheduler.hpp"
#include "Platform/Foundation/Notifications/NotificationCenter.hpp"

#include <algorithm>

namespace KeyboardShortcuts {

namespace {

template <class Handler> void prune(std::vector<CGEventTapManager::HandlerWeakRef<Handler>>& registry) {
    std::erase_if(registry, [](const auto& entry) { return entry.handler.expired(); });
}

template <class Handler>
void removeID(std::vector<CGEventTapManager::HandlerWeakRef<Handler>>& registry,
              const CGEventTapManager::ListenerID& id) {
    std::erase_if(registry, [&id](const auto& entry) { return entry.id == id; });
}

template <class Handler>
CGEventMask maskOf(const std::vector<CGEventTapManager::HandlerWeakRef<Handler>>& registry) {
    CGEventMask mask = 0;
    for (const auto& entry : registry) {
        // Each event type is one bit: key-down is type 10 and key-up 11, so handlers for both give
        // 0x400 | 0x800 = 0xC00. An empty registry gives 0, which updateTaps takes as no handlers.
        mask |= CGEventMaskBit(entry.id.eventType);
    }
    return mask;
}

} // namespace

std::shared_ptr<CGEventTapManager> CGEventTapManager::shared() {
    // Made on first use and kept for the life of the process.
    static auto* instance = [] {
        // Subscribing has to wait until a shared_ptr owns the manager: in the constructor
        // weak_from_this would be empty and the sinks would do nothing.
        auto* manager = new std::shared_ptr<CGEventTapManager>(new CGEventTapManager());
        (*manager)->subscribeToNotifications();
        return manager;
    }();
    return *instance;
}

CGEventTapManager::CGEventTapManager()
    : listenOnlyHandlerQueue_(std::make_unique<Foundation::DispatchQueue>(
          "com.vantrel.CGEventTap.listenOnly.handlers", Foundation::QualityOfService::userInteractive)) {
}

// Never happens for the shared instance; the threads are left to end on their own.
CGEventTapManager::~CGEventTapManager() = default;

void CGEventTapManager::subscribeToNotifications() {
    std::weak_ptr<CGEventTapManager> weak = weak_from_this();
    auto& workspace = Foundation::NotificationCenter::workspaceCenter();
    auto wakes = workspace.publisher(NSWorkspaceDidWakeNotification)
                     .merge(workspace.publisher(NSWorkspaceScreensDidWakeNotification),
                            workspace.publisher(NSWorkspaceSessionDidBecomeActiveNotification),
                            Foundation::NotificationCenter::distributedCenter().publisher(
                                screenIsUnlockedNotification));
    auto mainActor = Combine::ExecutorScheduler::mainActor();
    // Each notification restarts the one-second wait, so a burst causes one restart of the taps:
    // with notifications at 0, 0.3 and 0.8 s it comes at about 1.8 s.
    notificationCancellables_.push_back(
        wakes.debounce(Concurrency::seconds(1), mainActor).receiveOn(mainActor).sink([weak](const auto&) {
            if (auto manager = weak.lock()) {
                manager->restartTaps();
            }
        }));
    // No debounce here: until the cache is cleared, key-downs are matched against the old
    // shortcut.
    notificationCancellables_.push_back(Foundation::NotificationCenter::defaultCenter()
                                            .publisher(shortcutByNameDidChange)
                                            .sink([weak](const Foundation::Notification& notification) {
                                                if (auto manager = weak.lock()) {
                                                    manager->shortcutDidChange(notification);
                                                }
                                            }));
}

// MARK: - Registries

void CGEventTapManager::addShortcutHandler(const std::shared_ptr<CGEventShortcutHandler>& handler) {
    std::lock_guard lock(lock_);
    shortcutHandlers_.push_back({handler->listenerID, handler});
    // Read the name's shortcut afresh.
    shortcutCache_.erase(handler->shortcutName);
    updateTaps();
}

void CGEventTapManager::addDefaultTapHandler(const std::shared_ptr<CGEventDefaultTapHandler>& handler) {
    std::lock_guard lock(lock_);
    defaultTapHandlers_.push_back({handler->listenerID, handler});
    updateTaps();
}

void CGEventTapManager::addListenHandler(const std::shared_ptr<CGEventListenTapHandler>& handler) {
    std::lock_guard lock(lock_);
    listenHandlers_.push_back({handler->listenerID, handler});
    updateTaps();
}

void CGEventTapManager::removeHandler(const ListenerID& id) {
    std::lock_guard lock(lock_);
    // The ID does not say which list it belongs to, so all three are tried; a list without it
    // stays as it is.
    removeID(shortcutHandlers_, id);
    removeID(defaultTapHandlers_, id);
    removeID(listenHandlers_, id);
    updateTaps();
}

std::vector<Shortcut> CGEventTapManager::activeShortcuts() {
    auto manager = shared();
    std::vector<Shortcut> shortcuts;
    std::lock_guard lock(manager->lock_);
    for (const auto& entry : manager->shortcutHandlers_) {
        auto handler = entry.handler.lock();
        if (!handler || isDisabled(handler->shortcutName)) {
            continue;
        }
        if (const auto& shortcut = manager->cachedShortcut(handler->shortcutName)) {
            shortcuts.push_back(*shortcut);
        }
    }
    for (const auto& entry : manager->defaultTapHandlers_) {
        auto handler = entry.handler.lock();
        // Left out are handlers for other event types, those that run before shortcuts and those
        // made without a shortcut, such as the publisher's.
        if (handler && handler->listenerID.eventType == kCGEventKeyDown &&
            handler->priority == CGEventDefaultTapHandler::Priority::normal && handler->shortcut) {
            shortcuts.push_back(*handler->shortcut);
        }
    }
    return shortcuts;
}

// MARK: - Taps

void CGEventTapManager::pruneReleasedHandlers() {
    prune(shortcutHandlers_);
    prune(defaultTapHandlers_);
    prune(listenHandlers_);
}

void CGEventTapManager::updateTaps() {
    // Done first so that the event types of released handlers don't count toward the masks.
    pruneReleasedHandlers();
    auto wanted = maskOf(defaultTapHandlers_);
    if (!shortcutHandlers_.empty()) {
        wanted |= CGEventMaskBit(kCGEventKeyDown);
    }
    // The base types are added only when some handler wants the tap; on their own they would keep
    // it running with nothing to serve.
    if (wanted != 0) {
        wanted |= defaultTapBaseMask;
    }
    auto listening = maskOf(listenHandlers_);
    if (listening != 0) {
        listening |= listenOnlyBaseMask;
    }
    // A running tap's mask only grows: handlers that went leave their types in it.
    for (auto [tap, mask, listenOnly] :
         {std::tuple{&defaultTap_, wanted, false}, std::tuple{&listenOnlyTap_, listening, true}}) {
        if (mask == 0) {
            stopTap(*tap);
        } else if (!tap->tapThread) {
            startTap(*tap, listenOnly, mask);
        } else if ((tap->tapMask | mask) != tap->tapMask) {
            // A tap's mask is fixed when it is created, so more types need a new tap. Base types
            // aside, 0x400 running and 0x800 wanted gives 0xC00 and a restart; with 0x400 alone
            // wanted later, 0xC00 | 0x400 is still 0xC00 and the tap is left alone.
            auto grown = tap->tapMask | mask;
            stopTap(*tap);
            startTap(*tap, listenOnly, grown);
        }
    }
}

void CGEventTapManager::startTap(Tap& tap, bool listenOnly, CGEventMask mask) {
    TapThread::Setup setup;
    setup.name = listenOnly ? "com.vantrel.CGEventTap.listenOnly" : "com.vantrel.CGEventTap.default";
    setup.location = listenOnly ? kCGAnnotatedSessionEventTap : kCGSessionEventTap;
    setup.placement = kCGTailAppendEventTap;
    setup.options = listenOnly ? kCGEventTapOptionListenOnly : kCGEventTapOptionDefault;
    setup.mask = mask;
    setup.callback =
        listenOnly ? &CGEventTapManager::listenOnlyTapCallback : &CGEventTapManager::defaultTapCallback;
    setup.userInfo = this;
    setup.owner = weak_from_this();
    setup.failureMessage =
        listenOnly ? "Failed to create listen-only event tap" : "Failed to create default event tap";
    setup.lock = &lock_;
    // `tap` is captured by reference and may be used after this method returns, so it must be one
    // of the manager's own slots. A thread that has since been replaced is refused and can't
    // overwrite the new tap's port and run loop.
    setup.adopt = [&tap](const std::shared_ptr<TapThread>& thread, const CFMachPortRef& eventTap,
                         const CFRunLoopSourceRef& source, const CFRunLoopRef& loop) {
        if (tap.tapThread != thread) {
            return false;
        }
        tap.eventTap = eventTap;
        tap.runLoopSource = source;
        tap.tapRunLoop = loop;
        return true;
    };
    // The same test here lets a replaced thread end late without clearing the newer tap's slot.
    setup.release = [&tap](const std::shared_ptr<TapThread>& thread) {
        if (tap.tapThread == thread) {
            tap = Tap{};
        }
    };
    tap.tapMask = mask;
    tap.tapThread = TapThread::start(std::move(setup));
    tap.eventTap = tap.tapThread->eventTap();
    // Ended threads are dropped at each start, which keeps the list short; stopped ones that are
    // still winding down stay in it.
    std::erase_if(tapThreads_, [](const auto& thread) { return thread->hasEnded(); });
    tapThreads_.push_back(tap.tapThread);
}

void CGEventTapManager::stopTap(Tap& tap) {
    // The slot is emptied first, so the old thread no longer matches it in adopt or release, and
    // the steps below work on the copies.
    auto stopped = std::exchange(tap, Tap{});
    if (stopped.tapThread) {
        stopped.tapThread->requestStop();
    }
    // Off at once: a tap started in its place already gets the events, and one event must not reach both.
    if (stopped.eventTap) {
        CGEventTapEnable(stopped.eventTap, false);
    }
    stopTapLoop(stopped.eventTap, stopped.tapRunLoop);
}

void CGEventTapManager::restartTaps() {
    std::lock_guard lock(lock_);
    // With both slots empty, updateTaps works from the present handlers alone, so types left by
    // departed handlers drop out of the masks.
    stopTap(defaultTap_);
    stopTap(listenOnlyTap_);
    updateTaps();
}

CGEventMask CGEventTapManager::defaultTapMask() const {
    std::lock_guard lock(lock_);
    // The whole mask the tap was started with: it includes the base types and may include types
    // whose handlers have gone.
    return defaultTap_.tapMask;
}

CGEventMask CGEventTapManager::listenOnlyTapMask() const {
    std::lock_guard lock(lock_);
    return listenOnlyTap_.tapMask;
}

bool CGEventTapManager::hasDefaultTapThread() const {
    std::lock_guard lock(lock_);
    // False as soon as stopTap has emptied the slot, even if the old thread is still ending.
    return defaultTap_.tapThread != nullptr;
}

bool CGEventTapManager::hasListenOnlyTapThread() const {
    std::lock_guard lock(lock_);
    return listenOnlyTap_.tapThread != nullptr;
}

std::size_t CGEventTapManager::runningTapThreadCount() const {
    std::lock_guard lock(lock_);
    // Stopped threads count until they have ended, so the result can exceed two for a while after
    // a restart.
    return static_cast<std::size_t>(std::count_if(tapThreads_.begin(), tapThreads_.end(),
                                                  [](const auto& thread) { return !thread->hasEnded(); }));
}

const std::optional<Shortcut>& CGEventTapManager::cachedShortcut(const Name& name) {
    auto cached = shortcutCache_.find(name);
    if (cached == shortcutCache_.end()) {
        // A name without a shortcut is cached as an empty optional too, which saves a lookup on
        // each key-down. The returned reference points into the cache and must not be used once
        // lock_ is released.
        cached = shortcutCache_.emplace(name, storedShortcut(name)).first;
    }
    return cached->second;
}

void CGEventTapManager::shortcutDidChange(const Foundation::Notification&) {
    // The registry's notification carries the name in its user info, never as its object: every change
    // empties the whole cache.
    std::lock_guard lock(lock_);
    shortcutCache_.clear();
}

} // namespace KeyboardShortcuts
