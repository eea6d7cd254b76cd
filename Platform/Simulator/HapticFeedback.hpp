#pragma once

#include "Platform/Simulator/RecentLog.hpp"

#include <cstdint>
#include <mutex>
#include <vector>

namespace Simulator {

// The trackpad's haptic engine: every feedback asked of it, for tests to read back.
class HapticFeedback {
public:
    // The platform's pattern and moment numbers, as asked.
    struct Request {
        std::int64_t pattern = 0;
        std::uint64_t performanceTime = 0;
        friend bool operator==(const Request&, const Request&) = default;
    };

    void perform(Request request) {
        std::lock_guard lock(mutex_);
        log_.append(request);
    }
    // The latest 1024, oldest first.
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return log_.entries();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        log_.clear();
    }

private:
    mutable std::mutex mutex_;
    RecentLog<Request, 1024> log_;
};

} // namespace Simulator
