#pragma once

#include <cstddef>

namespace Foundation {

// Fills `count` bytes from the kernel's random source (small requests through a per-thread pool of its bytes).
void fillRandomBytes(void* destination, std::size_t count);

} // namespace Foundation
