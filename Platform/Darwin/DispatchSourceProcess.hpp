#pragma once

#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>

namespace Darwin {

// A dispatch source watching one simulated process for its exit: once resumed, its handler runs on its queue
// when the process that had the pid at that moment exits (at once for a pid that has no process). Cancelling
// stops it; no handler runs afterwards. The queue must outlive the source.
class DispatchSourceProcess : public std::enable_shared_from_this<DispatchSourceProcess> {
public:
    static std::shared_ptr<DispatchSourceProcess> makeProcessSource(pid_t pid, Foundation::DispatchQueue& queue);
    ~DispatchSourceProcess();

    void setEventHandler(std::function<void()> handler);
    // Starts watching; later calls change nothing.
    void resume();
    void cancel();
    bool isCancelled() const;
    pid_t pid() const { return pid_; }

private:
    DispatchSourceProcess(pid_t pid, Foundation::DispatchQueue& queue) : pid_(pid), queue_(&queue) {}
    void fire();

    const pid_t pid_;
    Foundation::DispatchQueue* queue_;
    mutable std::mutex mutex_;
    std::function<void()> handler_;
    bool resumed_ = false;
    bool cancelled_ = false;
    std::uint64_t watch_ = 0;
    std::weak_ptr<void> machine_;
};

} // namespace Darwin
