#pragma once

#include "Platform/CoreGraphics/CGEventTap.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace KeyboardShortcuts {

// The thread of one event tap: the tap is made by the starting thread (so no event posted after the start
// misses it); the thread serves it on its own run loop until stopped, then ends. It never waits for anyone, and
// nobody waits for it.
//
// Its owner guards its tap fields with one lock. The thread stores its tap there only while it is still its
// owner's thread, and clears them at its end only then, so a stop followed at once by a start never lets the
// old thread touch the new tap's fields. It counts as runtime work (virtual time waits for it) from its start
// until its loop runs, and from a stop request until it has ended; while its loop waits for events it costs
// nothing.
class TapThread {
public:
    using Adopt = std::function<bool(const std::shared_ptr<TapThread>& thread, const CFMachPortRef& tap,
                                     const CFRunLoopSourceRef& source, const CFRunLoopRef& loop)>;
    using Release = std::function<void(const std::shared_ptr<TapThread>& thread)>;

    struct Setup {
        std::string name;
        CGEventTapLocation location = kCGSessionEventTap;
        CGEventTapPlacement placement = kCGTailAppendEventTap;
        CGEventTapOptions options = kCGEventTapOptionDefault;
        CGEventMask mask = 0;
        CGEventTapCallBack callback = nullptr;
        // Handed to the callback; the owner, which the thread keeps alive while it runs.
        void* userInfo = nullptr;
        std::weak_ptr<void> owner;
        // Written to standard output when the tap cannot be made.
        std::string failureMessage;
        std::recursive_mutex* lock = nullptr;
        // With the lock held: stores the running tap unless this is no longer the owner's thread (false: the
        // tap goes and the thread ends).
        Adopt adopt;
        // With the lock held, after a failed creation or the loop's end: clears the owner's fields if this is
        // still its thread.
        Release release;
    };

    static std::shared_ptr<TapThread> start(Setup setup);
    ~TapThread();
    TapThread(const TapThread&) = delete;
    TapThread& operator=(const TapThread&) = delete;

    // The owner has stopped it (or is about to): it is busy until it ends.
    void requestStop();
    bool hasEnded() const;
    // The tap made at the start, until the thread ends (nothing when it could not be made).
    CFMachPortRef eventTap() const;

private:
    explicit TapThread(Setup setup);
    void run(const std::shared_ptr<TapThread>& self);
    void markIdle();
    void finish();

    const Setup setup_;
    mutable std::mutex mutex_;
    bool busy_ = true;
    bool stopRequested_ = false;
    bool ended_ = false;
    CFMachPortRef made_;
};

// Stops a tap from another thread, without waiting: the tap is invalidated and the loop stopped on the tap's
// own thread (or the tap invalidated here when its loop is not known yet).
void stopTapLoop(const CFMachPortRef& tap, const CFRunLoopRef& loop);

} // namespace KeyboardShortcuts
