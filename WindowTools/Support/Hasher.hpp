#pragma once

#include <cstddef>
#include <functional>

namespace WindowTools {

// Feeds values one after another into one hash, in the order the records state.
class Hasher {
public:
    template <class T> void combine(const T& value) { mix(std::hash<T>{}(value)); }
    std::size_t finalize() const { return seed_; }

private:
    void mix(std::size_t value) { seed_ ^= value + 0x9E3779B97F4A7C15ULL + (seed_ << 6) + (seed_ >> 2); }
    std::size_t seed_ = 0;
};

} // namespace WindowTools
