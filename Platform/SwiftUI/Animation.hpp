#pragma once

#include <functional>
#include <memory>
#include <optional>

class CADisplayLink;

// The framework's animations as data: springs, timing curves and delays on the animation clock
// (`CACurrentMediaTime`, virtual in tests), a number moving between two values along one of them, and the frames
// that draw it while it moves. Views keep a value per animated property and read it when they draw.
namespace SwiftUI {

// A spring given by the time of one undamped swing and the share of critical damping.
struct Spring {
    double response = 0.5;
    double dampingFraction = 0.86;
    double blendDuration = 0;
    friend bool operator==(const Spring&, const Spring&) = default;

    // The share of the way covered after `seconds` (0 at the start, 1 at rest; above 1 while it overshoots).
    double progress(double seconds) const;
    // From when the spring stays within a thousandth of its target.
    double settlingDuration() const;
};

// A cubic timing curve from (0, 0) to (1, 1) over a duration.
struct Curve {
    double c1x = 0.42;
    double c1y = 0;
    double c2x = 0.58;
    double c2y = 1;
    double duration = 0.25;
    friend bool operator==(const Curve&, const Curve&) = default;

    static Curve easeInOut(double duration) { return {0.42, 0, 0.58, 1, duration}; }
    static Curve easeOut(double duration) { return {0, 0, 0.58, 1, duration}; }
    static Curve linear(double duration) { return {0, 0, 1, 1, duration}; }
    static Curve timingCurve(double c1x, double c1y, double c2x, double c2y, double duration) {
        return {c1x, c1y, c2x, c2y, duration};
    }
    double progress(double seconds) const;
};

// One animation: a spring or a curve, started after a delay.
struct Timing {
    std::optional<Spring> spring;
    Curve curve;
    double delay = 0;
    friend bool operator==(const Timing&, const Timing&) = default;

    static Timing of(Spring spring, double delay = 0) { return {spring, {}, delay}; }
    static Timing of(Curve curve, double delay = 0) { return {std::nullopt, curve, delay}; }
    double progress(double secondsSinceStart) const;
    // Delay plus the time to come to rest.
    double totalDuration() const;
};

// A number moving from one value to another along a timing on the animation clock. Without a timing it is at its
// target at once.
class MotionValue {
public:
    explicit MotionValue(double value = 0) : from_(value), to_(value) {}

    // Moves toward `target` from where it is at `now`; the same target again changes nothing.
    void animate(double target, double now, std::optional<Timing> timing);
    // Stands at `value` at once.
    void jump(double value);
    double value(double now) const;
    double target() const { return to_; }
    bool isMoving(double now) const;
    const std::optional<Timing>& timing() const { return timing_; }

private:
    double from_;
    double to_;
    double start_ = 0;
    std::optional<Timing> timing_;
};

// The frames of a view's motions: while `isMoving(now)` holds, `frame` runs once a frame of the animation driver,
// and once more when the last motion has come to rest. At rest it holds a paused display link, which costs
// nothing. Main thread only.
class MotionTicker {
public:
    MotionTicker(std::function<bool(double now)> isMoving, std::function<void()> frame);
    ~MotionTicker();
    MotionTicker(const MotionTicker&) = delete;
    MotionTicker& operator=(const MotionTicker&) = delete;

    // After a motion started: runs the frames until everything rests.
    void update();
    bool isRunning() const;

private:
    void tick();

    std::function<bool(double)> isMoving_;
    std::function<void()> frame_;
    std::unique_ptr<CADisplayLink> link_;
};

} // namespace SwiftUI
