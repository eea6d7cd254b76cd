#pragma once

#include <cstddef>

namespace Concurrency::detail {

// Memory of the small objects a task makes and drops at every step (coroutine frames, jobs): blocks of common
// sizes are kept for reuse by the thread that lets them go.
void* allocateKept(std::size_t size);
void releaseKept(void* block, std::size_t size) noexcept;

} // namespace Concurrency::detail
