#pragma once

#include "Platform/Concurrency/Clock.hpp"

#include <optional>

namespace Concurrency {

// The deadline of the earliest pending timer of the runtime, if any.
std::optional<Instant> nextTimerDeadline();

} // namespace Concurrency
