#pragma once

#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace Foundation {

// A read-event source: watches a file descriptor and runs its event handler on its queue whenever the
// descriptor has something to read (data, a pending connection, end of file or an error). One handler runs at
// a time; the descriptor is watched again once it has returned. After `cancel()` no event handler starts, and
// the cancel handler runs once on the queue, after any event handler still in flight.
//
// Every source of the process is served by one epoll thread that sleeps in the kernel until a descriptor is
// ready. An event that arrived counts as runtime activity until its handler is queued (the queue counts it
// from then on), so virtual time does not pass a ready descriptor.
//
// The queue must outlive the source until its cancel handler has run. The descriptor stays the caller's:
// close it in the cancel handler, not before. A source watches until it is cancelled, also when the caller
// has let go of it.
//
// `DispatchSource::makeWriteSource` makes the same kind of source for the other direction: its handler runs
// whenever the descriptor can take more bytes (or has failed). The process watches each descriptor once, so a
// descriptor read by one source is written through a duplicate (`dup`) watched by another.
class DispatchSourceRead : public std::enable_shared_from_this<DispatchSourceRead> {
public:
    DispatchSourceRead(const DispatchSourceRead&) = delete;
    DispatchSourceRead& operator=(const DispatchSourceRead&) = delete;
    ~DispatchSourceRead();

    void setEventHandler(std::function<void()> handler);
    void setCancelHandler(std::function<void()> handler);
    // Lets the watching thread run an event's handler itself when the queue is idle, instead of waking a
    // thread of the queue for it. Only for handlers that are short and never block: while one runs, no other
    // source of the process is served. Set before `resume()`.
    void runShortHandlersWhereSeen() { runsWhereSeen_ = true; }
    // Starts watching; a source starts suspended. Later, undoes a `suspend()` (else does nothing).
    void resume();
    // Stops reporting events until `resume()`, without giving up the descriptor's watch: cheaper than
    // cancelling and making a new source. A handler already running finishes.
    void suspend();
    void cancel();
    bool isCancelled() const;
    int handle() const { return fileDescriptor_; }

private:
    friend struct DispatchSource;
    friend class DispatchSourceRegistry;
    DispatchSourceRead(int fileDescriptor, DispatchQueue& queue)
        : fileDescriptor_(fileDescriptor), queue_(queue) {}

    void deliverEvent();
    // Queues `job` on the source's queue, to run where it is seen when the source allows that.
    void queueJob(Concurrency::Job job);

    const int fileDescriptor_;
    DispatchQueue& queue_;
    // Guarded by the registry's lock.
    std::function<void()> eventHandler_;
    std::function<void()> cancelHandler_;
    std::uint64_t registration_ = 0;
    bool resumed_ = false;
    bool suspended_ = false;
    bool cancelled_ = false;
    bool inFlight_ = false;
    // The one-shot watch stands: its event has not been taken since it was last set.
    bool armed_ = false;
    bool watchesWrites_ = false;
    bool runsWhereSeen_ = false;
};

using DispatchSourceWrite = DispatchSourceRead;

struct DispatchSource {
    static std::shared_ptr<DispatchSourceRead> makeReadSource(int fileDescriptor, DispatchQueue& queue);
    static std::shared_ptr<DispatchSourceWrite> makeWriteSource(int fileDescriptor, DispatchQueue& queue);
};

} // namespace Foundation
