#pragma once

#include <chrono>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

namespace Concurrency {

using Duration = std::chrono::nanoseconds;

// Seconds as the platform's `TimeInterval` counts them. Non-finite values saturate.
constexpr Duration seconds(double value) {
    if (value != value) {
        return Duration::zero();
    }
    constexpr double limit = static_cast<double>(std::numeric_limits<Duration::rep>::max()) / 1e9;
    if (value >= limit) {
        return Duration::max();
    }
    if (value <= -limit) {
        return Duration::min();
    }
    return Duration(static_cast<Duration::rep>(value * 1e9));
}
constexpr Duration milliseconds(std::int64_t value) { return std::chrono::milliseconds(value); }
constexpr double toSeconds(Duration d) { return static_cast<double>(d.count()) / 1e9; }

// A point on the continuous clock: monotonic, counts through sleep, never set back.
struct Instant {
    Duration sinceOrigin{0};

    friend constexpr auto operator<=>(Instant, Instant) = default;
    friend constexpr Instant operator+(Instant a, Duration d) { return Instant{saturatingAdd(a.sinceOrigin, d)}; }
    friend constexpr Instant operator-(Instant a, Duration d) { return Instant{a.sinceOrigin - d}; }
    friend constexpr Duration operator-(Instant a, Instant b) { return a.sinceOrigin - b.sinceOrigin; }
    Instant& operator+=(Duration d) { return *this = *this + d; }

    static constexpr Instant distantFuture() { return Instant{Duration::max()}; }

private:
    static constexpr Duration saturatingAdd(Duration a, Duration b) {
        if (b > Duration::zero() && a > Duration::max() - b) {
            return Duration::max();
        }
        return a + b;
    }
};

// The continuous clock every wait goes through. Under a test runtime it is virtual.
struct ContinuousClock {
    static Instant now();
};

// Calendar time. Under a virtual runtime it advances with the virtual continuous clock from a fixed start.
struct WallClock {
    using TimePoint = std::chrono::system_clock::time_point;
    static TimePoint now();
    // Seconds since 1970-01-01 00:00 UTC.
    static double nowUnixSeconds();
};

} // namespace Concurrency
