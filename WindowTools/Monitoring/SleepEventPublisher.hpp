#pragma once

#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Combine/Schedulers/Scheduler.hpp"

#include <memory>

namespace WindowTools {

// Tells that the machine is going to sleep: an empty value when the system is about to sleep, the displays went
// to sleep or the screen locked, at most one per second (the first of a burst goes through at once). Never fails,
// never finishes; each subscription observes for itself.
class SleepEventPublisher final : public Combine::PublisherBase<SleepEventPublisher, Combine::Void> {
public:
    // `scheduler` runs the rate limit and delivers the values (the main run loop in this system).
    explicit SleepEventPublisher(std::shared_ptr<Combine::Scheduler> scheduler) : scheduler_(std::move(scheduler)) {}

    void receive(std::shared_ptr<Combine::Subscriber<Combine::Void>> subscriber) const override;

    const std::shared_ptr<Combine::Scheduler>& scheduler() const { return scheduler_; }

private:
    std::shared_ptr<Combine::Scheduler> scheduler_;
};

} // namespace WindowTools
