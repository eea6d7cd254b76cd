#pragma once

namespace Concurrency::detail {

// Marks the next job that starts running on the calling thread: the end of its activity goes through
// `endActivityFiringDue`. For a loop between its jobs (a pool thread, the main loop a test drives).
void fireDueAfterNextJob() noexcept;

// Ends one unit of runtime activity, like `Runtime::endActivity`. When it was the last unit on the virtual
// clock, the timers then due fire on the calling thread, as the timer thread would fire them, instead of waking
// that thread to do it. Only for a thread that holds no lock and runs nothing else at that point.
void endActivityFiringDue() noexcept;

} // namespace Concurrency::detail
