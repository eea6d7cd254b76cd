#pragma once

#include <cstdint>

enum class NSHapticFeedbackPattern : std::int64_t { generic = 0, alignment = 1, levelChange = 2 };
enum class NSHapticFeedbackPerformanceTime : std::uint64_t { defaultTime = 0, now = 1, drawCompleted = 2 };

// What performs haptic feedback: the trackpad of the current simulated Mac, which records every request.
class NSHapticFeedbackPerformer {
public:
    virtual ~NSHapticFeedbackPerformer() = default;
    virtual void performFeedbackPattern(NSHapticFeedbackPattern pattern,
                                        NSHapticFeedbackPerformanceTime performanceTime) = 0;
};

class NSHapticFeedbackManager {
public:
    static NSHapticFeedbackPerformer& defaultPerformer();
};
