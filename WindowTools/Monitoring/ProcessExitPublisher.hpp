#pragma once

#include "Platform/Combine/Core/PublisherBase.hpp"
#include "Platform/Combine/Core/Subscription.hpp"
#include "Platform/Darwin/DispatchSourceProcess.hpp"
#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

namespace WindowTools {

// The exit of one process, from a dispatch process source: the process id once, on `queue`, then nothing (no
// completion). The source is made on the first demand.
class ProcessExitPublisher final : public Combine::PublisherBase<ProcessExitPublisher, std::int32_t> {
public:
    ProcessExitPublisher(std::int32_t pid, Foundation::DispatchQueue& queue) : pid_(pid), queue_(&queue) {}

    void receive(std::shared_ptr<Combine::Subscriber<std::int32_t>> subscriber) const override;

    std::int32_t pid() const { return pid_; }

private:
    std::int32_t pid_;
    Foundation::DispatchQueue* queue_;
};

class ProcessExitSubscription final : public Combine::Subscription,
                                      public std::enable_shared_from_this<ProcessExitSubscription> {
public:
    ProcessExitSubscription(std::shared_ptr<Combine::Subscriber<std::int32_t>> subscriber, std::int32_t pid,
                            Foundation::DispatchQueue& queue)
        : subscriber_(std::move(subscriber)), pid_(pid), queue_(&queue) {}

    // Starts the source once; the amount is not counted.
    void request(Combine::Demand demand) override;
    void cancel() override;

private:
    void handleExit();
    // With the lock held.
    void tearDownLocked();

    std::shared_ptr<Combine::Subscriber<std::int32_t>> subscriber_;
    const std::int32_t pid_;
    Foundation::DispatchQueue* queue_;
    std::shared_ptr<Darwin::DispatchSourceProcess> source_;
    std::mutex lock_;
    bool started_ = false;
};

} // namespace WindowTools
