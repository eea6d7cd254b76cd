#pragma once

#include "Platform/Concurrency/Executor.hpp"

#include <vector>

namespace ConcurrencyTesting {

// Runs each job at once on the thread that hands it over, so a task that hops here has finished its hop before
// the hop returns.
class InlineExecutor final : public Concurrency::Executor {
public:
    std::string_view name() const override { return "test.inline"; }

protected:
    void schedule(Concurrency::ScheduledJob job) override { runJob(job); }
};

// Keeps every job and never runs one.
class ParkingExecutor final : public Concurrency::Executor {
public:
    std::string_view name() const override { return "test.parking"; }

protected:
    void schedule(Concurrency::ScheduledJob job) override { parked_.push_back(std::move(job)); }

private:
    std::vector<Concurrency::ScheduledJob> parked_;
};

} // namespace ConcurrencyTesting
