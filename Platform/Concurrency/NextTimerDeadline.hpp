#pragma once

#include "Platform/Concurrency/Clock.hpp"

#include <optional>

namespace Concurrency {

// The deadline of the earliest pending timer of the runtime that stands for work, if any (ambient timers are
// left out).
std::optional<Instant> nextTimerDeadline();

} // namespace Concurrency
