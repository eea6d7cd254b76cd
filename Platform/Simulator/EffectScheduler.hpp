#pragma once

#include "Platform/Concurrency/Clock.hpp"
#include "Platform/Concurrency/UniqueFunction.hpp"

#include <memory>

namespace Simulator {

// Runs the machine's effects one at a time, in order, on a serial executor: at once, or after a delay on the
// runtime's continuous clock (virtual in tests). Effects still waiting for their time when the scheduler goes are
// dropped, those already due still run; nothing polls while nothing is due.
class EffectScheduler {
public:
    using Effect = Concurrency::UniqueFunction<void()>;

    EffectScheduler();
    ~EffectScheduler();
    EffectScheduler(const EffectScheduler&) = delete;
    EffectScheduler& operator=(const EffectScheduler&) = delete;

    void now(Effect effect);
    void after(Concurrency::Duration delay, Effect effect);
    // Effects waiting for their time.
    std::size_t pendingCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace Simulator
