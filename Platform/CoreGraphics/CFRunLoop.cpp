/*
 * Offers run loops through C-style free functions that forward to Foundation::RunLoop and its
 * sources. Functions given a loop or source check it first: on null the actions do nothing and the
 * queries answer false.
 */
#include "Platform/CoreGraphics/CFRunLoop.hpp"

CFRunLoopRef CFRunLoopGetCurrent() {
    return Foundation::RunLoop::current();
}

CFRunLoopRef CFRunLoopGetMain() {
    return Foundation::RunLoop::main();
}

// Takes no loop: it runs the one that belongs to the calling thread.
void CFRunLoopRun() {
    Foundation::RunLoop::current()->run();
}

void CFRunLoopStop(const CFRunLoopRef& loop) {
    if (loop) {
        loop->stop();
    }
}

void CFRunLoopWakeUp(const CFRunLoopRef& loop) {
    if (loop) {
        loop->wakeUp();
    }
}

void CFRunLoopPerformBlock(const CFRunLoopRef& loop, const CFRunLoopMode& mode, std::function<void()> block) {
    // An empty block is dropped here, since calling an empty std::function would throw
    // std::bad_function_call later, inside the loop.
    if (loop && block) {
        loop->performBlock(mode, std::move(block));
    }
}

void CFRunLoopAddSource(const CFRunLoopRef& loop, const CFRunLoopSourceRef& source,
                        const CFRunLoopMode& mode) {
    if (loop && source) {
        loop->addSource(source, mode);
    }
}

void CFRunLoopRemoveSource(const CFRunLoopRef& loop, const CFRunLoopSourceRef& source,
                           const CFRunLoopMode& mode) {
    if (loop && source) {
        loop->removeSource(source, mode);
    }
}

bool CFRunLoopContainsSource(const CFRunLoopRef& loop, const CFRunLoopSourceRef& source,
                             const CFRunLoopMode& mode) {
    // Short-circuiting keeps a null loop or source from being dereferenced.
    return loop && source && loop->containsSource(source, mode);
}

void CFRunLoopSourceInvalidate(const CFRunLoopSourceRef& source) {
    if (source) {
        source->invalidate();
    }
}

bool CFRunLoopSourceIsValid(const CFRunLoopSourceRef& source) {
    return source && source->isValid();
}
