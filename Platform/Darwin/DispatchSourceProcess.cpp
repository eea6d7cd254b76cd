/*
 * Turns the exit of a simulated process into one handler call on a dispatch queue. Resuming
 * registers a watch with the current machine; its callback queues a block, and the block looks up
 * the handler when it runs. The mutex guards the handler, flags and watch, and is not held while
 * calling the machine or the handler.
 */
#include "Platform/Darwin/DispatchSourceProcess.hpp"

#include "Platform/Simulator/Machine.hpp"

namespace Darwin {

std::shared_ptr<DispatchSourceProcess> DispatchSourceProcess::makeProcessSource(pid_t pid,
                                                                                Foundation::DispatchQueue& queue) {
    // The constructor is private, which rules out make_shared; shared ownership is needed for
    // weak_from_this.
    return std::shared_ptr<DispatchSourceProcess>(new DispatchSourceProcess(pid, queue));
}

DispatchSourceProcess::~DispatchSourceProcess() {
    cancel();
}

void DispatchSourceProcess::setEventHandler(std::function<void()> handler) {
    // Declared before the lock so that the old handler is destroyed after unlocking; its captures
    // may call back into this source.
    std::function<void()> previous;
    std::lock_guard lock(mutex_);
    previous = std::exchange(handler_, std::move(handler));
}

void DispatchSourceProcess::resume() {
    auto machine = Simulator::Machine::current();
    {
        std::lock_guard lock(mutex_);
        if (resumed_ || cancelled_) {
            return;
        }
        resumed_ = true;
        machine_ = machine;
    }
    std::weak_ptr<DispatchSourceProcess> weak = weak_from_this();
    auto token = machine->watchExit(pid_, [weak] {
        if (auto source = weak.lock()) {
            source->fire();
        }
    });
    std::lock_guard lock(mutex_);
    watch_ = token;
}

void DispatchSourceProcess::fire() {
    queue_->async([weak = weak_from_this()] {
        auto source = weak.lock();
        if (!source) {
            return;
        }
        std::function<void()> handler;
        {
            std::lock_guard lock(source->mutex_);
            // Checked when the block runs, so cancelling also stops an exit already queued.
            if (source->cancelled_) {
                return;
            }
            handler = source->handler_;
        }
        if (handler) {
            handler();
        }
    });
}

void DispatchSourceProcess::cancel() {
    std::shared_ptr<void> machine;
    std::uint64_t watch;
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) {
            return;
        }
        cancelled_ = true;
        // Null if the source was never resumed or the machine is gone; then there is no watch to
        // take back.
        machine = machine_.lock();
        watch = watch_;
        handler = std::move(handler_);
    }
    if (machine && watch != 0) {
        std::static_pointer_cast<Simulator::Machine>(machine)->cancelExitWatch(watch);
    }
}

bool DispatchSourceProcess::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

} // namespace Darwin
