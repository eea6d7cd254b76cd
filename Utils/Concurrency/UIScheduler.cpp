/*
 * Runs an action in place on the main thread and otherwise posts it to the main queue.
 */
#include "Utils/Concurrency/UIScheduler.hpp"

#include "Platform/Foundation/Threading/DispatchQueue.hpp"

#include <cstdio>
#include <cstdlib>

namespace Utils {

std::shared_ptr<UIScheduler> UIScheduler::shared() {
    static auto scheduler = std::make_shared<UIScheduler>();
    return scheduler;
}

Concurrency::Instant UIScheduler::now() const { return Foundation::DispatchTime::now(); }

void UIScheduler::schedule(Action action) {
    // On the main thread the action runs before this returns, so it can overtake actions still
    // waiting in the queue.
    if (Foundation::Thread::isMainThread()) {
        action();
    } else {
        Foundation::DispatchQueue::main().async(std::move(action));
    }
}

Combine::AnyCancellable UIScheduler::schedule(Concurrency::Instant, Action) {
    std::fputs("Only for receive(on:)\n", stderr);
    std::abort();
}

} // namespace Utils
