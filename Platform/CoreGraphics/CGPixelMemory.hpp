#pragma once

#include <cstddef>

namespace CoreGraphicsBridge {

// Zeroed memory for a large picture or canvas, at least `bytes` long; throws std::bad_alloc when none is left.
// A block of 2 MiB or more comes straight from the system on 2 MiB boundaries, asked to be backed by large pages:
// its pages are zeroed by the system when first touched, and a large page costs one fault where small pages cost
// 512, which is most of what a fresh picture's first frame spends.
void* allocateZeroedPixels(std::size_t bytes);
// Gives back a block from `allocateZeroedPixels` of the same `bytes`; a null block is ignored.
void freeZeroedPixels(void* data, std::size_t bytes) noexcept;

} // namespace CoreGraphicsBridge
