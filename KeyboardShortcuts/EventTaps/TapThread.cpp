/*
 * Runs an event tap on a run loop of its own, from creation to teardown. The starting thread
 * creates the tap; the new thread then offers it to the owner through `adopt`, serves it until the
 * loop stops, and hands it back through `release`. Two locks divide the state: the owner's lock
 * covers `adopt` and `release`, while `mutex_` covers the busy, stop and ended flags that keep the
 * runtime's activity count balanced.
 */
#include "KeyboardShortcuts/EventTaps/TapThread.hpp"

#include "Platform/Concurrency/Runtime.hpp"
#include "Platform/Foundation/Threading/Thread.hpp"

#include <cstdio>

namespace KeyboardShortcuts {

using Concurrency::Runtime;

std::shared_ptr<TapThread> TapThread::start(Setup setup) {
    auto tapThread = std::shared_ptr<TapThread>(new TapThread(std::move(setup)));
    // Made here rather than on the thread: the events posted once the caller goes on reach the tap, and the
    // thread only serves it.
    tapThread->made_ = CGEventTapCreate(tapThread->setup_.location, tapThread->setup_.placement,
                                        tapThread->setup_.options, tapThread->setup_.mask,
                                        tapThread->setup_.callback, tapThread->setup_.userInfo);
    // The closure's shared pointer keeps the object alive until `run` returns, even if the caller
    // drops its own at once. `made_` could be written without the mutex because no other thread
    // had the object yet.
    auto thread = std::make_shared<Foundation::Thread>([tapThread] { tapThread->run(tapThread); });
    thread->setName(tapThread->setup_.name);
    thread->start();
    return tapThread;
}

TapThread::TapThread(Setup setup) : setup_(std::move(setup)) {
    Runtime::beginActivity();
}

TapThread::~TapThread() {
    std::lock_guard lock(mutex_);
    if (busy_) {
        Runtime::endActivity();
    }
}

void TapThread::run(const std::shared_ptr<TapThread>& self) {
    auto tap = eventTap();
    // Held until this function returns, so the `userInfo` pointer stays valid for callbacks. With
    // the owner gone, neither `setup_.lock` nor the callbacks are touched.
    auto owner = setup_.owner.lock();
    if (!owner) {
        if (tap) {
            CFMachPortInvalidate(tap);
        }
        finish();
        return;
    }
    if (!tap) {
        std::printf("%s\n", setup_.failureMessage.c_str());
        std::fflush(stdout);
        {
            std::lock_guard lock(*setup_.lock);
            setup_.release(self);
        }
        finish();
        return;
    }
    auto source = CFMachPortCreateRunLoopSource(nullptr, tap, 0);
    auto loop = CFRunLoopGetCurrent();
    {
        // Adoption and loop setup share one hold of the owner's lock, so whoever takes that lock
        // later finds either no adopted tap or one whose source is already on the loop.
        std::unique_lock lock(*setup_.lock);
        if (!setup_.adopt(self, tap, source, loop)) {
            lock.unlock();
            CFMachPortInvalidate(tap);
            finish();
            return;
        }
        CFRunLoopAddSource(loop, source, kCFRunLoopCommonModes);
        CGEventTapEnable(tap, true);
        // Idle once the loop runs: an event for the tap is served from then on.
        CFRunLoopPerformBlock(loop, kCFRunLoopCommonModes, [self] { self->markIdle(); });
    }
    tap.reset();
    source.reset();
    CFRunLoopRun();
    {
        std::lock_guard lock(*setup_.lock);
        setup_.release(self);
    }
    finish();
}

void TapThread::markIdle() {
    std::lock_guard lock(mutex_);
    // A stop requested before the loop first ran keeps the thread busy, so the activity begun in
    // the constructor carries on until `finish`.
    if (busy_ && !stopRequested_) {
        busy_ = false;
        Runtime::endActivity();
    }
}

void TapThread::requestStop() {
    std::lock_guard lock(mutex_);
    stopRequested_ = true;
    // Begins an activity only when idle: a starting thread still holds its first one, a repeated
    // call finds `busy_` set, and an ended thread has nothing left to wait for.
    if (!busy_ && !ended_) {
        busy_ = true;
        Runtime::beginActivity();
    }
}

CFMachPortRef TapThread::eventTap() const {
    std::lock_guard lock(mutex_);
    return made_;
}

void TapThread::finish() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    made_ = nullptr;
    if (busy_) {
        busy_ = false;
        Runtime::endActivity();
    }
}

bool TapThread::hasEnded() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

void stopTapLoop(const CFMachPortRef& tap, const CFRunLoopRef& loop) {
    if (loop) {
        // The block runs on the tap's thread; it does not hold the loop, which may already have ended for
        // good.
        CFRunLoopPerformBlock(loop, kCFRunLoopCommonModes, [tap] {
            if (tap) {
                CFMachPortInvalidate(tap);
            }
            CFRunLoopStop(CFRunLoopGetCurrent());
        });
        // Queuing a block does not wake a sleeping loop; without this call the stop would wait for
        // the next event.
        CFRunLoopWakeUp(loop);
    } else if (tap) {
        CFMachPortInvalidate(tap);
    }
}

} // namespace KeyboardShortcuts
