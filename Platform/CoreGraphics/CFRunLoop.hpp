#pragma once

#include "Platform/CoreGraphics/Types/CFValue.hpp"
#include "Platform/Foundation/Threading/RunLoop.hpp"

#include <functional>
#include <memory>
#include <string>

// Core Foundation's run loops, over the Foundation run loop each thread has.
using CFRunLoopRef = std::shared_ptr<Foundation::RunLoop>;
using CFRunLoopSourceRef = std::shared_ptr<Foundation::RunLoopSource>;
using CFRunLoopMode = Foundation::RunLoop::Mode;

// The same names as Foundation's modes.
inline const CFRunLoopMode kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
inline const CFRunLoopMode kCFRunLoopCommonModes = "kCFRunLoopCommonModes";

// The calling thread's loop, made on first use.
CFRunLoopRef CFRunLoopGetCurrent();
CFRunLoopRef CFRunLoopGetMain();
// Runs the current thread's loop in the default mode until it is stopped or has no source left.
void CFRunLoopRun();
void CFRunLoopStop(const CFRunLoopRef& loop);
void CFRunLoopWakeUp(const CFRunLoopRef& loop);
// Queues a block for the loop's next pass in `mode`; it runs once the loop is woken.
void CFRunLoopPerformBlock(const CFRunLoopRef& loop, const CFRunLoopMode& mode, std::function<void()> block);
void CFRunLoopAddSource(const CFRunLoopRef& loop, const CFRunLoopSourceRef& source,
                        const CFRunLoopMode& mode);
void CFRunLoopRemoveSource(const CFRunLoopRef& loop, const CFRunLoopSourceRef& source,
                           const CFRunLoopMode& mode);
bool CFRunLoopContainsSource(const CFRunLoopRef& loop, const CFRunLoopSourceRef& source,
                             const CFRunLoopMode& mode);
void CFRunLoopSourceInvalidate(const CFRunLoopSourceRef& source);
bool CFRunLoopSourceIsValid(const CFRunLoopSourceRef& source);
