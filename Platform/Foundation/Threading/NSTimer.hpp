#pragma once

#include "Platform/Foundation/Threading/RunLoop.hpp"

#include <functional>
#include <memory>

// A timer scheduled on the current thread's run loop in the default mode, on the continuous clock (virtual under
// a test runtime). A one-shot timer invalidates itself once it has fired. Whoever schedules a timer keeps it: a timer
// no one holds any more never fires (so a block cannot outlive its owner).
class NSTimer : public std::enable_shared_from_this<NSTimer> {
public:
    // `scheduledTimerWithTimeInterval:repeats:block:`; intervals under 0.1 ms count as 0.1 ms, as on the platform.
    static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(double interval, bool repeats,
                                                                   std::function<void(NSTimer&)> block);

    void invalidate();
    bool isValid() const;
    double timeInterval() const { return interval_; }
    Concurrency::Instant fireDate() const;

    explicit NSTimer(double interval) : interval_(interval) {}

private:
    double interval_;
    bool repeats_ = false;
    std::shared_ptr<Foundation::RunLoopTimer> timer_;
};
