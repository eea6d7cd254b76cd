#pragma once

#include "Platform/Combine/Schedulers/Scheduler.hpp"

namespace Utils {

// Delivers publisher values on the main thread, at once when the caller is already there. Only for `receiveOn`:
// scheduling after a time is a programming error.
class UIScheduler final : public Combine::Scheduler {
public:
    static std::shared_ptr<UIScheduler> shared();

    Concurrency::Instant now() const override;
    void schedule(Action action) override;
    Combine::AnyCancellable schedule(Concurrency::Instant deadline, Action action) override;
};

} // namespace Utils
