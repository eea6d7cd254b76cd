#pragma once

#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <memory>
#include <mutex>

namespace Utils {

// Runs only the last of a burst of actions, `delay` seconds after it was handed in, on the given queue.
class Debouncer : public std::enable_shared_from_this<Debouncer> {
public:
    static std::shared_ptr<Debouncer> make(Foundation::DispatchQueue& queue) {
        return std::shared_ptr<Debouncer>(new Debouncer(queue));
    }

    void schedule(Concurrency::UniqueFunction<void()> action, double delay);
    void cancel();

private:
    explicit Debouncer(Foundation::DispatchQueue& queue) : queue_(queue) {}
    std::shared_ptr<Foundation::DispatchWorkItem> takeIfCurrent(const std::shared_ptr<Foundation::DispatchWorkItem>& item);

    std::mutex lock_;
    std::shared_ptr<Foundation::DispatchWorkItem> workItem_;
    Foundation::DispatchQueue& queue_;
};

} // namespace Utils
