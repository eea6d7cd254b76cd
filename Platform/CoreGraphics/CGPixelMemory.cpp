#include "Platform/CoreGraphics/CGPixelMemory.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace CoreGraphicsBridge {

namespace {

constexpr std::size_t largePage = std::size_t{2} << 20;

std::size_t mappedBytes(std::size_t bytes) { return (bytes + largePage - 1) / largePage * largePage; }

} // namespace

void* allocateZeroedPixels(std::size_t bytes) {
    if (bytes < largePage) {
        void* data = std::calloc(bytes == 0 ? 1 : bytes, 1);
        if (data == nullptr) {
            throw std::bad_alloc();
        }
        return data;
    }
    const std::size_t length = mappedBytes(bytes);
    // Mapped with a large page's slack, then trimmed to a boundary so every large page of the block can be one.
    void* mapped = mmap(nullptr, length + largePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const auto aligned = (start + largePage - 1) / largePage * largePage;
    if (aligned > start) {
        munmap(mapped, aligned - start);
    }
    if (const std::size_t tail = start + length + largePage - (aligned + length); tail > 0) {
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    auto* data = reinterpret_cast<void*>(aligned);
    // Only advice: where the system has no large page free, small ones serve.
    madvise(data, length, MADV_HUGEPAGE);
    return data;
}

void freeZeroedPixels(void* data, std::size_t bytes) noexcept {
    if (data == nullptr) {
        return;
    }
    if (bytes < largePage) {
        std::free(data);
        return;
    }
    munmap(data, mappedBytes(bytes));
}

} // namespace CoreGraphicsBridge
