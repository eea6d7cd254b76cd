#pragma once

namespace Concurrency {

// For an event loop run inside counted work on this thread (a wait that keeps the thread's loop serving): the work
// around it stops counting while the scope lasts, and whatever the inner loop runs counts on its own, as it would at
// the top of the thread. So virtual time moves while the inner loop has nothing to do, and a wait inside it
// releases only the inner work.
class NestedWorkScope {
public:
    NestedWorkScope();
    ~NestedWorkScope();
    NestedWorkScope(const NestedWorkScope&) = delete;
    NestedWorkScope& operator=(const NestedWorkScope&) = delete;

private:
    int suspended_;
};

} // namespace Concurrency
