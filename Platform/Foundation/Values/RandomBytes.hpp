#pragma once

#include <cstddef>

namespace Foundation {

// Fills `count` bytes from the kernel's random source.
void fillRandomBytes(void* destination, std::size_t count);

} // namespace Foundation
