#pragma once

#include <functional>

// Calls its target once per frame of the animation driver while it is added and not paused. A link that is
// paused, or invalidated, costs nothing. Main thread only.
class CADisplayLink {
public:
    // What the frames are for: content that is still changing, or an ambient decoration that moves for as long as
    // it is shown (an indeterminate spinner) and leaves the machine idle meanwhile.
    enum class Kind { content, ambient };

    explicit CADisplayLink(std::function<void(CADisplayLink&)> target, Kind kind = Kind::content);
    ~CADisplayLink();
    CADisplayLink(const CADisplayLink&) = delete;
    CADisplayLink& operator=(const CADisplayLink&) = delete;

    // Starts the calls (`addToRunLoop:forMode:`).
    void addToRunLoop();
    bool isPaused() const { return paused_; }
    void setPaused(bool paused);
    // No call after this; the link cannot be added again.
    void invalidate();

    // The time of the frame being handled and of the next one, on the animation clock.
    double timestamp() const { return timestamp_; }
    double targetTimestamp() const { return timestamp_ + duration(); }
    double duration() const;
    Kind kind() const { return kind_; }

private:
    friend class CAAnimationDriver;
    void fire(double now);
    void updateRegistration();

    std::function<void(CADisplayLink&)> target_;
    Kind kind_;
    bool added_ = false;
    bool paused_ = false;
    bool invalidated_ = false;
    bool registered_ = false;
    double timestamp_ = 0;
};
