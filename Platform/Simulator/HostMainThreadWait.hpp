#pragma once

#include "Platform/Concurrency/Clock.hpp"

#include <functional>

namespace Simulator {

// How the program's main thread waits on the machine (an Apple event for the person's answer to a consent prompt)
// while the screens it draws go on drawing and taking input: the program's host runs its event loop meanwhile, as a
// modal prompt does. `wait` returns true once `done` holds, false once the deadline has passed on the runtime's
// clock (or the program ends); `wake`, from any thread, has a wait in progress look at `done` again. Without a host
// (tests that drive the main actor themselves) the main thread cannot wait so.
struct HostMainThreadWait {
    std::function<bool(const std::function<bool()>& done, Concurrency::Instant deadline)> wait;
    std::function<void()> wake;
};

// The host installs its wait (and removes it with an empty one) on the main thread.
void setHostMainThreadWait(HostMainThreadWait wait);
// The installed wait, when there is one; the main thread only.
std::function<bool(const std::function<bool()>& done, Concurrency::Instant deadline)> hostMainThreadWait();
void wakeHostMainThreadWait();

} // namespace Simulator
