#include "Platform/Simulator/EffectScheduler.hpp"

#include "Platform/Concurrency/Executor.hpp"
#include "Platform/Concurrency/Runtime.hpp"

#include <map>
#include <mutex>

namespace Simulator {

struct EffectScheduler::State {
    std::mutex mutex;
    bool stopped = false;
    std::uint64_t nextToken = 1;
    // Waiting effects by token; the timer id is 0 while the timer is being armed.
    std::map<std::uint64_t, Concurrency::Runtime::TimerID> pending;
    Concurrency::SerialExecutor executor{"com.deskloom.simulator.effects"};
};

EffectScheduler::EffectScheduler() : state_(std::make_shared<State>()) {}

// Effects already queued have happened and only wait to be told, and the scheduler may go on one of their threads
// (an effect can hold the machine's last reference): they still run, and the queue keeps its executor until
// they have. Those still waiting for their time are dropped.
EffectScheduler::~EffectScheduler() {
    std::map<std::uint64_t, Concurrency::Runtime::TimerID> pending;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
        pending.swap(state_->pending);
        state_->executor.enqueue([state = state_] {});
    }
    for (const auto& entry : pending) {
        if (entry.second != 0) {
            Concurrency::Runtime::cancelTimer(entry.second);
        }
    }
}

void EffectScheduler::now(Effect effect) {
    state_->executor.enqueue(std::move(effect));
}

void EffectScheduler::after(Concurrency::Duration delay, Effect effect) {
    if (delay <= Concurrency::Duration::zero()) {
        now(std::move(effect));
        return;
    }
    std::uint64_t token;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopped) {
            return;
        }
        token = state_->nextToken++;
        state_->pending[token] = 0;
    }
    std::weak_ptr<State> weakState = state_;
    auto id = Concurrency::Runtime::scheduleTimer(
        Concurrency::ContinuousClock::now() + delay, [weakState, token, effect = std::move(effect)]() mutable {
            auto state = weakState.lock();
            if (!state) {
                return;
            }
            // Queued under the lock, so never behind the scheduler's last job.
            std::lock_guard lock(state->mutex);
            if (state->stopped || state->pending.erase(token) == 0) {
                return;
            }
            state->executor.enqueue(std::move(effect));
        });
    std::lock_guard lock(state_->mutex);
    if (auto found = state_->pending.find(token); found != state_->pending.end()) {
        found->second = id;
    }
}

std::size_t EffectScheduler::pendingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->pending.size();
}

} // namespace Simulator
