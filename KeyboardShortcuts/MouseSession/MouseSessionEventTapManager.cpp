/*
 * Runs one event tap on a thread of its own and passes mouse events through the registered
 * handlers. Making a handler registers it and starts the tap if none is running; destroying the
 * last one stops it. The manager holds handlers weakly, so whoever keeps the handler decides how
 * long it acts. A recursive lock guards the handler list and the tap's handles, but the actions
 * run without it.
 */
#include "KeyboardShortcuts/MouseSession/MouseSessionEventTapManager.hpp"

#include "KeyboardShortcuts/MouseSession/CGEventPhysicalMouseLocation.hpp"

#include <algorithm>

namespace KeyboardShortcuts {

// MARK: - Handlers

MouseSessionEventTapHandler::MouseSessionEventTapHandler(CGEventType eventType, Action action)
    : eventType(eventType), action(std::move(action)) {
}

std::shared_ptr<MouseSessionEventTapHandler> MouseSessionEventTapHandler::make(CGEventType eventType,
                                                                               Action action) {
    auto handler = std::shared_ptr<MouseSessionEventTapHandler>(
        new MouseSessionEventTapHandler(eventType, std::move(action)));
    // Registration cannot happen in the constructor, because the manager stores a weak pointer and
    // needs the finished shared pointer for it.
    MouseSessionEventTapManager::shared()->add(handler);
    return handler;
}

MouseSessionEventTapHandler::~MouseSessionEventTapHandler() {
    // Weak pointers to this handler have expired by now, so the manager has to find the entry by
    // id.
    MouseSessionEventTapManager::shared()->remove(id);
}

// MARK: - Manager

std::shared_ptr<MouseSessionEventTapManager> MouseSessionEventTapManager::shared() {
    // Made on first use and kept for the life of the process.
    static auto* instance =
        new std::shared_ptr<MouseSessionEventTapManager>(new MouseSessionEventTapManager());
    return *instance;
}

void MouseSessionEventTapManager::add(const std::shared_ptr<MouseSessionEventTapHandler>& handler) {
    std::lock_guard lock(lock_);
    std::erase_if(handlers_, [](const WeakHandler& entry) { return entry.handler.expired(); });
    handlers_.push_back({handler->id, handler});
    // The thread is null again after a stop or a release, so a later handler starts a fresh tap.
    if (!tapThread_) {
        startTap();
    }
}

void MouseSessionEventTapManager::remove(const Foundation::UUID& id) {
    std::lock_guard lock(lock_);
    // Expired entries go as well, so a handler still being destroyed on another thread does not
    // keep the tap running.
    std::erase_if(handlers_,
                  [&id](const WeakHandler& entry) { return entry.id == id || entry.handler.expired(); });
    if (handlers_.empty()) {
        stopTap();
    }
}

void MouseSessionEventTapManager::startTap() {
    TapThread::Setup setup;
    setup.name = "com.vantrel.MouseSessionEventTap";
    setup.location = kCGSessionEventTap;
    setup.placement = kCGHeadInsertEventTap;
    setup.options = kCGEventTapOptionDefault;
    setup.mask = eventMask;
    setup.callback = &MouseSessionEventTapManager::tapCallback;
    setup.userInfo = this;
    setup.owner = weak_from_this();
    setup.failureMessage = "Failed to create mouse session event tap";
    setup.lock = &lock_;
    setup.adopt = [this](const std::shared_ptr<TapThread>& thread, const CFMachPortRef& tap,
                         const CFRunLoopSourceRef& source, const CFRunLoopRef& loop) {
        // A thread stopped or replaced before its tap was ready is no longer the current one. It
        // is refused, so it cannot put its handles over those of its successor.
        if (tapThread_ != thread) {
            return false;
        }
        eventTap_ = tap;
        runLoopSource_ = source;
        tapRunLoop_ = loop;
        return true;
    };
    setup.release = [this](const std::shared_ptr<TapThread>& thread) {
        // The same check lets an old thread end late without clearing a newer tap's handles.
        if (tapThread_ == thread) {
            eventTap_ = nullptr;
            runLoopSource_ = nullptr;
            tapRunLoop_ = nullptr;
            tapThread_ = nullptr;
        }
    };
    tapThread_ = TapThread::start(std::move(setup));
    std::erase_if(tapThreads_, [](const auto& thread) { return thread->hasEnded(); });
    tapThreads_.push_back(tapThread_);
}

void MouseSessionEventTapManager::stopTap() {
    // The fields are emptied before the stop, so late calls from this thread to adopt or release
    // no longer match and change nothing.
    auto tap = std::exchange(eventTap_, nullptr);
    auto loop = std::exchange(tapRunLoop_, nullptr);
    runLoopSource_ = nullptr;
    if (auto thread = std::exchange(tapThread_, nullptr)) {
        // A thread that has not handed over its tap yet leaves both handles null here, so the
        // thread itself has to be told.
        thread->requestStop();
    }
    stopTapLoop(tap, loop);
}

bool MouseSessionEventTapManager::hasTapThread() const {
    std::lock_guard lock(lock_);
    return tapThread_ != nullptr;
}

std::size_t MouseSessionEventTapManager::runningTapThreadCount() const {
    std::lock_guard lock(lock_);
    return static_cast<std::size_t>(std::count_if(tapThreads_.begin(), tapThreads_.end(),
                                                  [](const auto& thread) { return !thread->hasEnded(); }));
}

CGEventRef MouseSessionEventTapManager::tapCallback(CGEventTapProxy proxy, CGEventType type,
                                                    const CGEventRef& event, void* userInfo) {
    auto* manager = static_cast<MouseSessionEventTapManager*>(userInfo);
    if (!manager) {
        return event;
    }
    // The system sends these two types when it has switched the tap off. They are no mouse events,
    // so the tap is enabled again and no handler is asked.
    if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
        CFMachPortRef tap;
        {
            std::lock_guard lock(manager->lock_);
            tap = manager->eventTap_;
        }
        if (tap) {
            CGEventTapEnable(tap, true);
        }
        return event;
    }
    // Recorded before the handlers run, so the location counts even if one of them drops the
    // event.
    CGEventPhysicalMouseLocation::record(event);
    // Strong references keep each handler alive through its action, and with the lock released
    // other threads can register or remove handlers meanwhile. If the last outside owner lets go
    // during this time, the handler is destroyed on this thread when the list goes, and its
    // destructor calls remove.
    std::vector<std::shared_ptr<MouseSessionEventTapHandler>> handlers;
    {
        std::lock_guard lock(manager->lock_);
        for (const auto& entry : manager->handlers_) {
            if (auto handler = entry.handler.lock()) {
                handlers.push_back(std::move(handler));
            }
        }
    }
    auto current = event;
    for (const auto& handler : handlers) {
        if (handler->eventType != type) {
            continue;
        }
        // Handlers run in registration order on the same variable, so a later one gets the event
        // as the earlier ones left it. If the second of three drops it, the third is not called.
        if (!handler->action(proxy, type, current).apply(current)) {
            return nullptr;
        }
    }
    return current;
}

} // namespace KeyboardShortcuts
