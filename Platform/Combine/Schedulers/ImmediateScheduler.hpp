#pragma once

#include "Platform/Combine/Schedulers/Scheduler.hpp"

#include <memory>

namespace Combine {

// Runs every action at once on the calling thread. It does not wait: an action scheduled for later runs at once
// too, so time-based operators on it pass values straight through.
class ImmediateScheduler final : public Scheduler {
public:
    static std::shared_ptr<ImmediateScheduler> shared();

    Concurrency::Instant now() const override;
    void schedule(Action action) override;
    AnyCancellable schedule(Concurrency::Instant deadline, Action action) override;
};

} // namespace Combine
