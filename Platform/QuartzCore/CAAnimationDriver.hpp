#pragma once

#include "Platform/QuartzCore/CATransaction.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CALayer;
class CADisplayLink;

// The one animation driver of the process: while a layer animates, a timed animation runs or a display link is
// active, it ticks on the main thread at the frame rate, on the runtime's continuous clock (virtual in tests).
// With nothing moving it schedules nothing at all.
class CAAnimationDriver {
public:
    static CAAnimationDriver& shared();

    // Seconds between ticks (60 per second).
    static constexpr double frameInterval = 1.0 / 60.0;

    // A layer that got an animation; it is ticked until none of its animations runs.
    void layerStartedAnimating(const std::shared_ptr<CALayer>& layer);

    // Work timed by the driver outside layers (a window's frame or alpha, an animation group): `step` gets the
    // linear progress 0…1 each tick (and 1 at the end); `done` runs once, with false when cancelled. It counts in
    // the open transactions' completions. Returns its id for `cancelTimedAnimation`.
    std::uint64_t addTimedAnimation(double duration, std::function<void(double progress)> step,
                                    std::function<void(bool finished)> done);
    void cancelTimedAnimation(std::uint64_t id);

    void addDisplayLink(CADisplayLink* link);
    void removeDisplayLink(CADisplayLink* link);

    // Whether a tick is scheduled now.
    bool isTicking() const { return tickScheduled_; }
    // Ticks run so far.
    std::uint64_t tickCount() const { return ticks_; }

private:
    CAAnimationDriver() = default;
    void scheduleTickIfNeeded();
    void tick();
    bool hasWork() const;
    // Nothing but ambient display links: the ticks are ambient timers.
    bool onlyAmbientWork() const;

    struct TimedAnimation {
        double start = 0;
        double duration = 0;
        std::function<void(double)> step;
        std::function<void(bool)> done;
        std::vector<std::shared_ptr<CATransaction::CompletionGroup>> groups;
    };

    std::vector<std::weak_ptr<CALayer>> layers_;
    std::map<std::uint64_t, TimedAnimation> timed_;
    std::vector<CADisplayLink*> displayLinks_;
    std::uint64_t nextTimedID_ = 1;
    bool tickScheduled_ = false;
    std::uint64_t ticks_ = 0;
};
